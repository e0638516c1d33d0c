#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"

// Placeholder until the full layout lands: the identifiers only, with plain ranges.
juce::AudioProcessorValueTreeState::ParameterLayout TheOrvaneAudioProcessor::createParameterLayout()
{
    juce::AudioProcessorValueTreeState::ParameterLayout layout;
    using namespace OrvaneParamIDs;
    auto addFloat = [&layout] (const juce::String& id) {
        layout.add (std::make_unique<juce::AudioParameterFloat> (juce::ParameterID { id, 0 }, id,
                                                                 juce::NormalisableRange<float> (-100000.0f, 100000.0f), 0.0f));
    };
    for (auto* id : { &focusHz, &spread, &driveScope, &modScope, &globalDrive, &globalModRateHz, &globalModDepthHz,
                      &globalMotionSource, &globalMotionAmount, &m2Scope, &globalM2Enabled, &globalM2Source,
                      &globalM2RateHz, &globalM2FrequencyDepthHz, &globalM2MotionAmount })
        addFloat (*id);
    layout.add (std::make_unique<juce::AudioParameterBool> (juce::ParameterID { pluginBypass, 0 }, "Bypass", false));
    for (auto* id : { &mixPercent, &outputTrimDb, &driftEnabled, &driftAmount, &driftRateHz, &driftFlutter,
                      &driftStereo, &driftMode, &driftMix, &globalModTempoSync, &globalModSyncDivision,
                      &globalM2TempoSync, &globalM2SyncDivision, &sidechainEnabled, &sidechainInputSource,
                      &sidechainLevelDb, &sidechainThresholdDb, &sidechainAttackMs, &sidechainReleaseMs,
                      &globalMotionIntensityPercent })
        addFloat (*id);
    for (int n = 1; n <= 8; ++n)
    {
        for (auto* suffix : { "_enabled", "_octaveOffset", "_resonance", "_drive", "_modRateHz", "_modDepthHz",
                              "_filterMode", "_gainDb", "_combFeedback", "_combDamping", "_formantVowel",
                              "_formantAmount", "_stereoSkewOctaves", "_motionSource", "_motionTarget",
                              "_motionAmount", "_m2Enabled", "_m2Source", "_m2RateHz", "_m2Target",
                              "_m2FrequencyDepthHz", "_m2MotionAmount", "_mixPercent", "_m1TempoSync",
                              "_m1SyncDivision", "_m2TempoSync", "_m2SyncDivision" })
            addFloat (stageParam (n, suffix));
        for (auto* prefix : { "stageSidechainEnabled", "stageSidechainTarget", "stageSidechainDepthPercent",
                              "stageM1PhaseOffsetDegrees", "stageM2PhaseOffsetDegrees" })
            addFloat (stagePrefixed (prefix, n));
    }
    return layout;
}
