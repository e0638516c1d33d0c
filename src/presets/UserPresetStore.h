#pragma once

#include <juce_core/juce_core.h>

#include <optional>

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

    // The valid presets of the folder (with metadata), sorted by name ignoring case.
    static juce::Array<UserPresetEntry> listUserPresets();

    // The file a stored user-preset key names, when the key is a plain file name
    // directly inside the folder: no separators, no parent references, no home
    // shortcut, not absolute.
    static std::optional<juce::File> fileForKey (const juce::String& key);

    // Points the folder somewhere else (tests); an empty file restores the default.
    static void setDirectoryOverride (const juce::File& directory);
};
