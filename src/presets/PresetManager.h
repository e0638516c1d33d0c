#pragma once

#include "presets/OrvanePresets.h"

#include <functional>
#include <optional>

class TheOrvaneAudioProcessor;

// Loads presets into the processor and keeps, per A/B slot, the identity of
// the preset the user is working from.
class PresetManager
{
public:
    struct PresetIdentity
    {
        int origin = OrvanePresets::none;
        juce::String key;
        juce::String displayName;
        std::map<juce::String, float> referenceSnapshot;
    };

    using XmlResolver = std::function<std::optional<juce::String> (OrvanePresets::PresetOrigin, const juce::String&)>;

    explicit PresetManager (TheOrvaneAudioProcessor& processorToUse);

    int loadPreset (const juce::String& documentText, OrvanePresets::PresetOrigin origin,
                    const juce::String& key, juce::String displayName);

    PresetIdentity& activeIdentity() noexcept;
    PresetIdentity& identityForSlot (bool slotA) noexcept { return slotA ? slotAIdentity : slotBIdentity; }

    TheOrvaneAudioProcessor& processor;
    PresetIdentity slotAIdentity;
    PresetIdentity slotBIdentity;
    XmlResolver xmlResolver;
};
