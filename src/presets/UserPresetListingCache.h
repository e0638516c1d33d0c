#pragma once

#include "presets/UserPresetStore.h"

#include <juce_events/juce_events.h>

#include <optional>
#include <unordered_map>
#include <unordered_set>

// The user preset listing for the editor, without reading the folder on the
// message thread each time it is needed. What a file lists as is read once and
// kept until the file's stamp (size, times, file number) changes; a background
// reader reads what is new or changed. Once that reader is idle a listing is
// exactly what UserPresetStore::listUserPresets gives; until then it holds what
// is known (a changed file as it was last read, a new one not at all).
//
// The message thread never reads more than a small amount itself: in a folder
// of up to synchronousScanFiles preset files it looks at every file's stamp
// and reads new or changed files while they fit into synchronousReadBytes, so a
// preset saved a moment ago is listed at once; in a larger folder it lists the
// files the background reader knows and that are still there.
class UserPresetListingCache : private juce::Thread, public juce::DeletedAtShutdown
{
public:
    struct Limits
    {
        juce::int64 synchronousReadBytes = 128 * 1024;
        int synchronousScanFiles = 2500;
    };

    struct Listing
    {
        juce::Array<UserPresetStore::UserPresetEntry> entries;
        // False while files of the folder are still to be read.
        bool complete = true;
        // Listings with the same version hold the same entries; versions are
        // never reused, also not by another instance.
        juce::uint64 version = 0;
    };

    UserPresetListingCache();
    explicit UserPresetListingCache (Limits limitsToUse);
    ~UserPresetListingCache() override;

    // Message thread: the listing of the user preset folder (made when missing),
    // sorted as UserPresetStore sorts it.
    Listing list();

    // Message thread: starts reading the folder in the background, so that the
    // first listing finds it known.
    void prefetch();

    // Waits until the background reader has nothing left to do; false on timeout.
    bool waitUntilIdle (int timeoutMs);

    JUCE_DECLARE_SINGLETON (UserPresetListingCache, false)

private:
    struct Record
    {
        UserPresetStore::FileStamp stamp;
        std::optional<UserPresetStore::UserPresetEntry> entry;
    };

    void run() override;
    void request (const juce::File& folder);
    void readInBackground (const juce::File& folder);
    // Makes the records those of this folder; lock held.
    void useFolder (const juce::File& folder);
    // Forgets files whose names are not among these; lock held.
    void keepOnly (const std::unordered_set<juce::String>& present);
    // Stores what a file lists as; lock held.
    void store (const juce::String& name, Record record);

    const Limits limits;

    juce::CriticalSection lock;
    juce::File recordsFolder;
    std::unordered_map<juce::String, Record> records; // by file name
    // Counts every change of the records; the last listing is given again while
    // the records and the folder's files are as they were when it was built.
    juce::uint64 generation = 0;
    juce::uint64 lastListingGeneration = 0;
    juce::uint64 lastListingVersion = 0;
    bool lastListingValid = false;
    juce::Array<UserPresetStore::UserPresetEntry> lastListing;
    // Message thread only: the folder's files as the last complete listing saw
    // them, and the generation of the records then. While both are as they were,
    // the listing is the last one without looking up every file again.
    std::vector<UserPresetStore::PresetFile> lastFound;
    juce::File lastFoundFolder;
    bool lastFoundStamped = false;
    // The folder's own stamp when lastFound was read, and whether it may stand
    // for the folder's names.
    UserPresetStore::FileStamp lastFolderStamp;
    bool lastFolderStampTrusted = false;
    juce::uint64 lastFoundGeneration = 0;
    bool lastFoundValid = false;

    juce::File requestedFolder;
    bool requested = false;
    bool busy = false;
    juce::WaitableEvent idle { true };
};
