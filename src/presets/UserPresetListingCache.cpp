#include "presets/UserPresetListingCache.h"

#include <algorithm>
#include <atomic>

JUCE_IMPLEMENT_SINGLETON (UserPresetListingCache)

namespace
{
// New files a listing of a folder too large to stamp reads itself, at most.
constexpr size_t kUnstampedNewFilesToRead = 16;

// The coarsest step of a file system's clock (two seconds on FAT): a folder
// stamp only this much older than the reading of its names may stand for them.
constexpr juce::int64 kFolderClockStepMs = 2000;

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
            }
            else
            {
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

bool UserPresetListingCache::namesKnown (const juce::File& folder,
                                         const std::optional<UserPresetStore::FileStamp>& folderStamp) const
{
    return lastFound && ! lastFound->stamped && lastFound->folder == folder && lastFound->trustedFolderStamp
           && folderStamp && *folderStamp == *lastFound->trustedFolderStamp;
}

bool UserPresetListingCache::sameFilesAsLastFound (const juce::File& folder,
                                                   const std::vector<UserPresetStore::PresetFile>& files,
                                                   bool stamped) const
{
    return lastFound && lastFound->folder == folder && stamped == lastFound->stamped
           && std::equal (files.begin(), files.end(), lastFound->files.begin(), lastFound->files.end(),
                          [] (const UserPresetStore::PresetFile& a, const UserPresetStore::PresetFile& b)
                          { return a.stamp == b.stamp && a.name == b.name; });
}

UserPresetListingCache::FileRefs UserPresetListingCache::listKnown (
    const juce::File& folder, const std::vector<UserPresetStore::PresetFile>& files, bool stamped, bool sameFiles,
    Listing& listing, juce::uint64& builtFrom)
{
    FileRefs toRead;
    const juce::ScopedLock sl (lock);
    useFolder (folder);
    builtFrom = generation;

    const auto lastListingStands = [this] { return lastListing && lastListing->generation == generation; };
    const auto giveLastListing = [this, &listing]
    {
        listing.entries = lastListing->entries;
        listing.version = lastListing->version;
    };

    if (sameFiles && lastFound->generation == generation && lastListingStands())
    {
        // The files and the records are as they were for the last listing.
        giveLastListing();
        listing.complete = true;
        return toRead;
    }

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

    if (unchanged && lastListingStands())
    {
        giveLastListing();
    }
    else
    {
        for (const auto* record : present)
            if (record->entry)
                listing.entries.add (*record->entry);
        lastListing.reset();
    }

    builtFrom = generation;
    listing.complete = toRead.empty();
    return toRead;
}

void UserPresetListingCache::readWithinBudget (const juce::File& folder, const FileRefs& toRead, bool stamped,
                                               Listing& listing)
{
    // In a folder too large to stamp, the files to read are the new ones (a
    // preset saved a moment ago among them); they are stamped one by one, up to
    // a few, so that a folder seen for the first time is left to the background
    // reader.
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
    const auto reuseNames = namesKnown (folder, folderStamp);

    UserPresetStore::PresetFiles found;
    if (! reuseNames)
        found = UserPresetStore::findPresetFiles (folder, (size_t) limits.synchronousScanFiles);
    const auto& files = reuseNames ? lastFound->files : found.files;
    const auto stamped = ! reuseNames && found.stamped;
    const auto sameFiles = reuseNames || sameFilesAsLastFound (folder, files, stamped);

    juce::uint64 builtFrom = 0;
    const auto toRead = listKnown (folder, files, stamped, sameFiles, listing, builtFrom);
    if (! toRead.empty())
        readWithinBudget (folder, toRead, stamped, listing);

    if (! listing.complete || ! stamped)
        request (folder);

    if (listing.version == 0)
    {
        UserPresetStore::sortEntries (listing.entries);
        listing.version = nextListingVersion();
        const juce::ScopedLock sl (lock);
        if (toRead.empty())
            lastListing = LastListing { listing.entries, builtFrom, listing.version };
        else
            lastListing.reset();
    }

    // The files are kept for the next listing while this one is the whole truth about them.
    if (! lastListing || lastListing->version != listing.version)
    {
        lastFound.reset();
        return listing;
    }

    if (reuseNames)
    {
        lastFound->generation = lastListing->generation;
        return listing;
    }

    const auto settled = (readAt.toMilliseconds() - kFolderClockStepMs) * (juce::int64) 1000000;
    // Every change of the folder's entries sets its modification time to the present.
    const auto trusted = folderStamp && folderStamp->modifiedNs < settled;
    lastFound = LastFound { std::move (found.files), folder, found.stamped, trusted ? folderStamp : std::nullopt,
                            lastListing->generation };
    return listing;
}
