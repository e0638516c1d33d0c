#include "presets/UserPresetStore.h"

juce::File UserPresetStore::getUserPresetDirectory()
{
    return juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory)
        .getChildFile ("Kavrin Audio").getChildFile ("The Orvane").getChildFile ("Presets").getChildFile ("User");
}

std::optional<juce::String> UserPresetStore::readPresetXml (const juce::File&)
{
    return std::nullopt;
}
