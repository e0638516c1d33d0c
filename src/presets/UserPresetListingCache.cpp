#include "presets/UserPresetListingCache.h"

#include <set>

JUCE_IMPLEMENT_SINGLETON (UserPresetListingCache)

UserPresetListingCache::UserPresetListingCache()
    : UserPresetListingCache (Limits {})
{
}

UserPresetListingCache::UserPresetListingCache (Limits limitsToUse)
    : juce::Thread ("UserPresetListing")
    , limits (limitsToUse)
{
    idle.signal();
}

UserPresetListingCache::~UserPresetListingCache()
{
    // The reader looks at its exit flag between files, so it ends within one file's read.
    signalThreadShouldExit();
    notify();
    stopThread (-1);
    clearSingletonInstance();
}

void UserPresetListingCache::useFolder (const juce::File& folder)
{
    if (recordsFolder != folder)
    {
        records.clear();
        recordsFolder = folder;
        ++generation;
    }
}

void UserPresetListingCache::keepOnly (const std::vector<UserPresetStore::PresetFile>& present)
{
    std::set<juce::String> names;
    for (const auto& item : present)
        names.insert (item.name);

    for (auto it = records.begin(); it != records.end();)
    {
        if (names.count (it->first) == 0)
        {
            it = records.erase (it);
            ++generation;
        }
        else
        {
            ++it;
        }
    }
}

void UserPresetListingCache::store (const juce::String& name, Record record)
{
    records[name] = std::move (record);
    ++generation;
}

void UserPresetListingCache::request (const juce::File& folder)
{
    {
        const juce::ScopedLock sl (lock);
        requestedFolder = folder;
        requested = true;
        idle.reset();
    }

    if (! isThreadRunning())
        startThread (juce::Thread::Priority::low);
    notify();
}

void UserPresetListingCache::prefetch() { request (UserPresetStore::getUserPresetDirectory()); }

bool UserPresetListingCache::waitUntilIdle (int timeoutMs) { return idle.wait (timeoutMs); }

void UserPresetListingCache::run()
{
    while (! threadShouldExit())
    {
        juce::File folder;
        {
            const juce::ScopedLock sl (lock);
            if (requested)
            {
                folder = requestedFolder;
                requested = false;
                busy = true;
            }
            else
            {
                busy = false;
                idle.signal();
            }
        }

        if (folder == juce::File())
        {
            wait (-1);
            continue;
        }

        readInBackground (folder);
    }
}

void UserPresetListingCache::readInBackground (const juce::File& folder)
{
    const auto found = UserPresetStore::findPresetFiles (folder);

    for (const auto& item : found.files)
    {
        if (threadShouldExit())
            return;

        {
            const juce::ScopedLock sl (lock);
            if (recordsFolder != folder && recordsFolder != juce::File())
                return; // the folder moved on; the next request reads the new one
            useFolder (folder);
            const auto known = records.find (item.name);
            if (known != records.end() && known->second.stamp == item.stamp)
                continue;
        }

        // Read without the lock: the message thread keeps listing meanwhile.
        Record record { item.stamp, item.stamp.regular ? UserPresetStore::readEntry (item.file) : std::nullopt };

        const juce::ScopedLock sl (lock);
        if (recordsFolder == folder)
            store (item.name, std::move (record));
    }

    const juce::ScopedLock sl (lock);
    if (recordsFolder == folder)
        keepOnly (found.files);
}

UserPresetListingCache::Listing UserPresetListingCache::list()
{
    Listing listing;

    juce::String ignoredError;
    if (! UserPresetStore::ensureDirectoryExists (ignoredError))
        return listing;

    // A folder of up to synchronousScanFiles files is stamped here; a larger one
    // lists the files the background reader knows.
    const auto folder = UserPresetStore::getUserPresetDirectory();
    const auto found = UserPresetStore::findPresetFiles (folder, (size_t) limits.synchronousScanFiles);

    std::vector<const UserPresetStore::PresetFile*> toRead;
    juce::uint64 builtFrom = 0;
    {
        const juce::ScopedLock sl (lock);
        useFolder (folder);

        bool unchanged = true;
        size_t known = 0;
        std::vector<const Record*> present;
        present.reserve (found.files.size());

        for (const auto& item : found.files)
        {
            const auto record = records.find (item.name);
            if (record == records.end())
            {
                unchanged = false;
                toRead.push_back (&item);
                continue;
            }

            ++known;
            present.push_back (&record->second);
            // A changed file lists as it was last read until it is read again.
            if (found.stamped && record->second.stamp != item.stamp)
            {
                unchanged = false;
                toRead.push_back (&item);
            }
        }

        if (known != records.size())
        {
            unchanged = false;
            if (found.stamped)
                keepOnly (found.files);
        }

        if (unchanged && lastListingValid && lastListingGeneration == generation)
        {
            listing.entries = lastListing;
        }
        else
        {
            for (const auto* record : present)
                if (record->entry)
                    listing.entries.add (*record->entry);
            lastListingValid = false;
        }

        builtFrom = generation;
        listing.complete = toRead.empty();
    }

    if (found.stamped && ! toRead.empty())
    {
        // New or changed files are read here while they fit into the budget.
        auto budget = limits.synchronousReadBytes;
        listing.complete = true;
        for (const auto* item : toRead)
        {
            if (item->stamp.regular && item->stamp.size > budget)
            {
                listing.complete = false;
                continue;
            }

            budget -= item->stamp.size;
            Record record { item->stamp, item->stamp.regular ? UserPresetStore::readEntry (item->file) : std::nullopt };

            const auto& name = item->name;
            listing.entries.removeIf ([&name] (const UserPresetStore::UserPresetEntry& e)
                                      { return e.file.getFileName() == name; });
            if (record.entry)
                listing.entries.add (*record.entry);

            const juce::ScopedLock sl (lock);
            if (recordsFolder == folder)
                store (name, std::move (record));
        }
    }

    if (! listing.complete || ! found.stamped)
        request (folder);

    if (! lastListingValid || lastListingGeneration != builtFrom || ! toRead.empty())
    {
        UserPresetStore::sortEntries (listing.entries);
        const juce::ScopedLock sl (lock);
        lastListing = listing.entries;
        lastListingGeneration = builtFrom;
        lastListingValid = toRead.empty();
    }
    return listing;
}
