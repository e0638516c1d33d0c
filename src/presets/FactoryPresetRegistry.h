#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// The preset documents built into the plug-in, by key. Static lookups over
// constant data; message thread.
class FactoryPresetRegistry
{
public:
    FactoryPresetRegistry() = delete;

    // Exact, case-sensitive key match.
    static std::optional<juce::String> getXmlForKey (const juce::String& key);
    static juce::String getDisplayNameForKey (const juce::String& key);
    static juce::String getCategoryForKey (const juce::String& key);
    static juce::StringArray getAllKeys();
    static const juce::StringArray& getCategoryOrder();
};
