#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The user's preset folder and the files in it.
class UserPresetStore
{
public:
    static juce::File getUserPresetDirectory();
    static std::optional<juce::String> readPresetXml (const juce::File& file);
};
