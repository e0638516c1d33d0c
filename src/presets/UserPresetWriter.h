#pragma once

#include "presets/OrvanePresets.h"

#include <optional>

// Writes the current parameter values as a new user preset file. A save never
// replaces an existing file, keeps the file name inside the user folder whatever
// is typed, and either leaves a complete file under its final name or nothing at
// all. Message thread.
class UserPresetWriter
{
public:
    UserPresetWriter() = delete;

    // Numbered names go from " (2)" up to this.
    static constexpr int kHighestNumber = 999;

    // Temporary files are hidden and end in this, so a listing (which looks for the
    // preset extension) never shows one, not even one a crash left behind.
    inline static const juce::String kTemporarySuffix { ".partial" };

    // A free name for a temporary file in the folder: hidden, short, and ending in
    // kTemporarySuffix.
    static juce::File makeTemporaryFile (const juce::File& folder);

    // The file name, without extension, for a typed preset name: no characters a
    // file system or a path could take specially, no control characters, no
    // leading "~", no blanks around it and no trailing full stops; "Preset" when
    // nothing is left.
    static juce::String fileNameBaseFor (const juce::String& typedName);

    // The candidate file name for a base: number 1 is the base itself, from 2 on
    // the number follows in parentheses.
    static juce::String candidateFileName (const juce::String& base, int number);

    // The preset document, in the file's text form, of the current values.
    static juce::String createDocumentText (const juce::AudioProcessor& processor,
                                            juce::AudioProcessorValueTreeState& state, const juce::String& typedName);

    // Writes the text under the first free candidate name in the folder and
    // returns that file; nothing when every name is taken or anything failed, in
    // which case no file is left behind.
    static std::optional<juce::File> writeToFreeFile (const juce::File& folder, const juce::String& base,
                                                      const juce::String& text);

    // The name a preset is saved under: the typed name, cut to the longest name
    // a preset identity keeps (OrvanePresets::kMaxStoredTextLength code points).
    static juce::String savedNameFor (const juce::String& typedName);

    // Whether the preset reader takes the document text as a listed preset with
    // this name: within the reader's size and shape limits, parsed, of the
    // current schema, with metadata naming it so.
    static bool readerTakes (const juce::String& text, const juce::String& name);

    // The whole save into the user preset folder (made when missing), under
    // savedNameFor the typed name. A document the reader would refuse is never
    // written.
    static std::optional<juce::File> save (const juce::AudioProcessor& processor,
                                           juce::AudioProcessorValueTreeState& state, const juce::String& typedName);
};
