#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

namespace OrvanePresets
{
enum PresetOrigin : int
{
    none = 0,
    factory = 1,
    user = 2,
    custom = 3
};

// Raw value of every preset-eligible parameter (all but the bypass), keyed by identifier.
std::map<juce::String, float> captureEligibleSnapshot (const juce::AudioProcessor& processor,
                                                       juce::AudioProcessorValueTreeState& state);
} // namespace OrvanePresets

// True only while a whole parameter state is being replaced (message thread only).
extern bool g_isApplyingBulkState;
