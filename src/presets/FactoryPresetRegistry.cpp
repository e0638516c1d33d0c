#include "presets/FactoryPresetRegistry.h"

std::optional<juce::String> FactoryPresetRegistry::getXmlForKey (const juce::String&)
{
    return std::nullopt;
}
