#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The preset documents built into the plug-in, by key.
class FactoryPresetRegistry
{
public:
    static std::optional<juce::String> getXmlForKey (const juce::String& key);
};
