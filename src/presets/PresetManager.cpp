#include "presets/PresetManager.h"

#include "engine/PluginProcessor.h"

PresetManager::PresetManager (TheOrvaneAudioProcessor& processorToUse)
    : processor (processorToUse)
{
}

PresetManager::PresetIdentity& PresetManager::activeIdentity() noexcept
{
    return identityForSlot (processor.slotAActive);
}

int PresetManager::loadPreset (const juce::String&, OrvanePresets::PresetOrigin, const juce::String&, juce::String)
{
    return 1;
}
