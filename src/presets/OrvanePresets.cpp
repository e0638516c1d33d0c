#include "presets/OrvanePresets.h"

#include "params/OrvaneParamIDs.h"

bool g_isApplyingBulkState = false;

namespace OrvanePresets
{
std::map<juce::String, float> captureEligibleSnapshot (const juce::AudioProcessor& processor,
                                                       juce::AudioProcessorValueTreeState& state)
{
    std::map<juce::String, float> snapshot;
    for (auto* parameter : processor.getParameters())
    {
        auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
        if (withId == nullptr || withId->paramID == OrvaneParamIDs::pluginBypass)
            continue;
        if (auto* raw = state.getRawParameterValue (withId->paramID))
            snapshot[withId->paramID] = raw->load();
    }
    return snapshot;
}
} // namespace OrvanePresets
