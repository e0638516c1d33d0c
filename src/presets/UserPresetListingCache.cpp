#include "presets/UserPresetListingCache.h"

#include <algorithm>
#include <atomic>

JUCE_IMPLEMENT_SINGLETON (UserPresetListingCache)

namespace
{
// New files a listing of a folder too large to stamp reads itself, at most.
constexpr size_t kUnstampedNewFilesToRead = 16;

juce::uint64 nextListingVersion()
{
    static std::atomic<juce::uint64> counter { 0 };
    return ++counter;
}

std::unordered_set<juce::String> namesOf (const std::vector<UserPresetStore::PresetFile>& files)
{
    std::unordered_set<juce::String> names;
    names.reserve (files.size());
    for (const auto& item : files)
        names.insert (item.name);
    return names;
}
} // namespace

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

void UserPresetListingCache::keepOnly (const std::unordered_set<juce::String>& present)
{
    for (auto it = records.begin(); it != records.end();)
    {
        if (present.count (it->first) == 0)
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

    // The files to read are picked under one hold of the lock rather than one
    // per file, so that the message thread, listing meanwhile, rarely waits.
    std::vector<const UserPresetStore::PresetFile*> toRead;
    {
        const juce::ScopedLock sl (lock);
        if (recordsFolder != folder && recordsFolder != juce::File())
            return; // the folder moved on; the next request reads the new one
        useFolder (folder);
        for (const auto& item : found.files)
        {
            const auto known = records.find (item.name);
            if (known == records.end() || known->second.stamp != item.stamp)
                toRead.push_back (&item);
        }
    }

    for (const auto* item : toRead)
    {
        if (threadShouldExit())
            return;

        // Read without the lock: the message thread keeps listing meanwhile.
        Record record { item->stamp, item->stamp.regular ? UserPresetStore::readEntry (item->file) : std::nullopt };

        const juce::ScopedLock sl (lock);
        if (recordsFolder != folder)
            return; // the folder moved on; the next request reads the new one
        // A file the message thread has read meanwhile in the same state is kept
        // as it is, so that the listing is not built again for nothing.
        const auto known = records.find (item->name);
        if (known == records.end() || known->second.stamp != item->stamp)
            store (item->name, std::move (record));
    }

    const auto present = namesOf (found.files);
    const juce::ScopedLock sl (lock);
    if (recordsFolder == folder)
        keepOnly (present);
}

UserPresetListingCache::Listing UserPresetListingCache::list()
{
    Listing listing;

    juce::String ignoredError;
    if (! UserPresetStore::ensureDirectoryExists (ignoredError))
        return listing;

    // A folder of up to synchronousScanFiles files is stamped here; a larger one
    // lists the files the background reader knows. A large folder's names are
    // read again only when the folder's own stamp changed (adding, removing or
    // renaming a file changes it), and only a stamp that was already older than
    // the coarsest step of a file system's clock when the names were read is
    // trusted, so that two changes within one step are never taken for one.
    const auto folder = UserPresetStore::getUserPresetDirectory();
    const auto readAt = juce::Time::getCurrentTime();
    const auto folderStamp = UserPresetStore::stampFolder (folder);
    const auto namesKnown = lastFoundValid && ! lastFoundStamped && lastFolderStampTrusted && lastFoundFolder == folder
                            && folderStamp && *folderStamp == lastFolderStamp;

    UserPresetStore::PresetFiles found;
    if (! namesKnown)
        found = UserPresetStore::findPresetFiles (folder, (size_t) limits.synchronousScanFiles);
    const auto& files = namesKnown ? lastFound : found.files;
    const auto stamped = ! namesKnown && found.stamped;

    const auto sameFilesAsLastTime =
        namesKnown
        || (lastFoundValid && lastFoundFolder == folder && stamped == lastFoundStamped
            && std::equal (files.begin(), files.end(), lastFound.begin(), lastFound.end(),
                           [] (const UserPresetStore::PresetFile& a, const UserPresetStore::PresetFile& b)
                           { return a.stamp == b.stamp && a.name == b.name; }));

    std::vector<const UserPresetStore::PresetFile*> toRead;
    juce::uint64 builtFrom = 0;
    {
        const juce::ScopedLock sl (lock);
        useFolder (folder);

        if (sameFilesAsLastTime && generation == lastFoundGeneration && lastListingValid
            && lastListingGeneration == generation)
        {
            // The files and the records are as they were for the last listing.
            listing.entries = lastListing;
            listing.version = lastListingVersion;
        }
        else
        {
            bool unchanged = true;
            size_t known = 0;
            std::vector<const Record*> present;
            present.reserve (files.size());

            for (const auto& item : files)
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
                if (stamped && record->second.stamp != item.stamp)
                {
                    unchanged = false;
                    toRead.push_back (&item);
                }
            }

            if (known != records.size())
            {
                unchanged = false;
                if (stamped)
                    keepOnly (namesOf (files));
            }

            if (unchanged && lastListingValid && lastListingGeneration == generation)
            {
                listing.entries = lastListing;
                listing.version = lastListingVersion;
            }
            else
            {
                for (const auto* record : present)
                    if (record->entry)
                        listing.entries.add (*record->entry);
                lastListingValid = false;
            }
        }

        builtFrom = generation;
        listing.complete = toRead.empty();
    }

    if (! toRead.empty())
    {
        // New or changed files are read here while they fit into the budget. In
        // a folder too large to stamp, the files to read are the new ones (a
        // preset saved a moment ago among them); they are stamped one by one,
        // up to a few, so that a folder seen for the first time is left to the
        // background reader.
        const auto folderPath = juce::File::addTrailingSeparator (folder.getFullPathName());
        auto budget = limits.synchronousReadBytes;
        auto stampsLeft = stamped ? toRead.size() : std::min (toRead.size(), kUnstampedNewFilesToRead);
        listing.complete = true;
        for (const auto* item : toRead)
        {
            auto file = item->file;
            auto stamp = item->stamp;
            if (! stamped)
            {
                if (stampsLeft == 0)
                {
                    listing.complete = false;
                    break;
                }
                --stampsLeft;
                file = juce::File (folderPath + item->name);
                const auto taken = UserPresetStore::stampFile (file);
                if (! taken)
                {
                    listing.complete = false;
                    continue;
                }
                stamp = *taken;
            }

            if (stamp.regular && stamp.size > budget)
            {
                listing.complete = false;
                continue;
            }

            budget -= stamp.size;
            Record record { stamp, stamp.regular ? UserPresetStore::readEntry (file) : std::nullopt };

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

    if (! listing.complete || ! stamped)
        request (folder);

    if (listing.version == 0)
    {
        UserPresetStore::sortEntries (listing.entries);
        listing.version = nextListingVersion();
        const juce::ScopedLock sl (lock);
        lastListing = listing.entries;
        lastListingGeneration = builtFrom;
        lastListingVersion = listing.version;
        lastListingValid = toRead.empty();
    }

    // The files are kept for the next listing while this one is the whole truth about them.
    lastFoundValid = lastListingValid && lastListingVersion == listing.version;
    if (lastFoundValid)
    {
        lastFoundGeneration = lastListingGeneration;
        if (! namesKnown)
        {
            const auto settled = (readAt.toMilliseconds() - 2000) * (juce::int64) 1000000;
            lastFound = std::move (found.files);
            lastFoundStamped = found.stamped;
            lastFoundFolder = folder;
            lastFolderStamp = folderStamp.value_or (UserPresetStore::FileStamp {});
            // Every change of the folder's entries sets its modification time to the present.
            lastFolderStampTrusted = folderStamp && folderStamp->modifiedNs < settled;
        }
    }
    return listing;
}
