#pragma once

#include <juce_core/juce_core.h>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

// The user's preset folder and the preset files in it. Static; message thread.
class UserPresetStore
{
public:
    UserPresetStore() = delete;

    struct UserPresetEntry
    {
        juce::File file;
        juce::String name;
        juce::String category;
    };

    // The folder; touches nothing on disk.
    static juce::File getUserPresetDirectory();

    // Creates the folder with its parents when missing. On failure the error
    // text names the folder and the reason; on success it is left untouched.
    static bool ensureDirectoryExists (juce::String& errorMessage);

    // The whole text of a valid preset file, else nothing. Only regular files
    // of sane size are opened, so a pipe or a device named like a preset can
    // never block the caller. UTF-8 and UTF-16 with a byte-order mark are read;
    // the text comes back decoded, and a file that is not valid in its
    // encoding is not a preset.
    static std::optional<juce::String> readPresetXml (const juce::File& file);

    // The same file read and checked as readPresetXml reads it, given as the
    // parsed document (null when readPresetXml gives nothing), so that a caller
    // that goes on to use the document does not parse it again.
    static std::unique_ptr<juce::XmlElement> readPresetDocument (const juce::File& file);

    // The valid presets of the folder (with metadata), sorted by name ignoring case.
    // Every file is read and parsed; the editor lists through UserPresetListingCache.
    static juce::Array<UserPresetEntry> listUserPresets();

    // What a look at a directory entry tells without opening the file. Any
    // change to the file's content changes at least one of these.
    struct FileStamp
    {
        bool regular = false;
        juce::int64 size = 0;
        juce::int64 modifiedNs = 0;
        juce::int64 changedNs = 0;
        juce::uint64 fileNumber = 0;

        bool operator== (const FileStamp& other) const noexcept
        {
            return regular == other.regular && size == other.size && modifiedNs == other.modifiedNs
                   && changedNs == other.changedNs && fileNumber == other.fileNumber;
        }
        bool operator!= (const FileStamp& other) const noexcept { return ! operator== (other); }
    };

    struct PresetFile
    {
        juce::String name;
        juce::File file; // only in a stamped listing
        FileStamp stamp; // only in a stamped listing
    };

    struct PresetFiles
    {
        std::vector<PresetFile> files;
        bool stamped = false;
    };

    // The folder's entries (not recursively, hidden ones included) whose names
    // end with the preset extension in any letter case, without sub-folders. A
    // name that is not valid UTF-8 is left out: it could not be kept as a
    // preset's key in the plug-in state, so such a preset could never be found
    // again after a reload. Each entry is stamped when there are no more than
    // stampLimit of them. Safe on any thread.
    static PresetFiles findPresetFiles (const juce::File& folder,
                                        size_t stampLimit = std::numeric_limits<size_t>::max());

    // One file's stamp, followed through links as a stamped listing takes it;
    // nothing when there is no such entry. Safe on any thread.
    static std::optional<FileStamp> stampFile (const juce::File& file);

    // The folder's own stamp, which changes whenever an entry is added to it,
    // removed or renamed; nothing where that cannot be told. Safe on any thread.
    static std::optional<FileStamp> stampFolder (const juce::File& folder);

    // What one file lists as, read and parsed once: nothing unless it is a valid
    // preset with metadata. Safe on any thread.
    static std::optional<UserPresetEntry> readEntry (const juce::File& file);

    // The listing's order: names ignoring case; equal names by file name.
    static void sortEntries (juce::Array<UserPresetEntry>& entries);

    // The file a stored user-preset key names, when the key is a plain file name
    // directly inside the folder: no separators, no parent references, no home
    // shortcut, not absolute.
    static std::optional<juce::File> fileForKey (const juce::String& key);

    // Points the folder somewhere else (tests); an empty file restores the default.
    static void setDirectoryOverride (const juce::File& directory);
};
