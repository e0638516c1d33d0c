#pragma once

#include "presets/UserPresetStore.h"

#include <juce_events/juce_events.h>

#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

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

    // The last listing given and the generation of the records it was built
    // from; it is given again while the records and the folder's files are as
    // they were then. Lock held.
    struct LastListing
    {
        juce::Array<UserPresetStore::UserPresetEntry> entries;
        juce::uint64 generation = 0;
        juce::uint64 version = 0;
    };

    // Message thread only: the folder's files as the last complete listing saw
    // them, and the generation of the records then. While both are as they were,
    // the listing is the last one without looking up every file again.
    struct LastFound
    {
        std::vector<UserPresetStore::PresetFile> files;
        juce::File folder;
        bool stamped = false;
        // The folder's own stamp when the files were read, kept only when it may
        // stand for the folder's names.
        std::optional<UserPresetStore::FileStamp> trustedFolderStamp;
        juce::uint64 generation = 0;
    };

    using FileRefs = std::vector<const UserPresetStore::PresetFile*>;

    void run() override;
    void request (const juce::File& folder);
    void readInBackground (const juce::File& folder);
    // Makes the records those of this folder; lock held.
    void useFolder (const juce::File& folder);
    // Forgets files whose names are not among these; lock held.
    void keepOnly (const std::unordered_set<juce::String>& present);
    // Stores what a file lists as; lock held.
    void store (const juce::String& name, Record record);

    // The steps of a listing (message thread). Whether the folder's names may be
    // taken from lastFound without reading the folder.
    bool namesKnown (const juce::File& folder, const std::optional<UserPresetStore::FileStamp>& folderStamp) const;
    bool sameFilesAsLastFound (const juce::File& folder, const std::vector<UserPresetStore::PresetFile>& files,
                               bool stamped) const;
    // Fills the listing from the records (or the last listing), returns the files
    // to read and the generation the listing was built from.
    FileRefs listKnown (const juce::File& folder, const std::vector<UserPresetStore::PresetFile>& files, bool stamped,
                        bool sameFiles, Listing& listing, juce::uint64& builtFrom);
    // Reads new or changed files while they fit into the budget.
    void readWithinBudget (const juce::File& folder, const FileRefs& toRead, bool stamped, Listing& listing);

    const Limits limits;

    juce::CriticalSection lock;
    juce::File recordsFolder;
    std::unordered_map<juce::String, Record> records; // by file name
    // Counts every change of the records.
    juce::uint64 generation = 0;
    std::optional<LastListing> lastListing;
    std::optional<LastFound> lastFound;

    juce::File requestedFolder;
    bool requested = false;
    juce::WaitableEvent idle { true };
};
