#include "params/OrvaneParamIDs.h"

namespace OrvaneParamIDs
{
#define ORVANE_PARAM_ID(name) const juce::String name { #name };
ORVANE_PARAM_ID (focusHz)
ORVANE_PARAM_ID (spread)
ORVANE_PARAM_ID (driveScope)
ORVANE_PARAM_ID (modScope)
ORVANE_PARAM_ID (globalDrive)
ORVANE_PARAM_ID (globalModRateHz)
ORVANE_PARAM_ID (globalModDepthHz)
ORVANE_PARAM_ID (globalMotionSource)
ORVANE_PARAM_ID (globalMotionAmount)
ORVANE_PARAM_ID (m2Scope)
ORVANE_PARAM_ID (globalM2Enabled)
ORVANE_PARAM_ID (globalM2Source)
ORVANE_PARAM_ID (globalM2RateHz)
ORVANE_PARAM_ID (globalM2FrequencyDepthHz)
ORVANE_PARAM_ID (globalM2MotionAmount)
ORVANE_PARAM_ID (pluginBypass)
ORVANE_PARAM_ID (mixPercent)
ORVANE_PARAM_ID (outputTrimDb)
ORVANE_PARAM_ID (driftEnabled)
ORVANE_PARAM_ID (driftAmount)
ORVANE_PARAM_ID (driftRateHz)
ORVANE_PARAM_ID (driftFlutter)
ORVANE_PARAM_ID (driftStereo)
ORVANE_PARAM_ID (driftMode)
ORVANE_PARAM_ID (driftMix)
ORVANE_PARAM_ID (globalModTempoSync)
ORVANE_PARAM_ID (globalModSyncDivision)
ORVANE_PARAM_ID (globalM2TempoSync)
ORVANE_PARAM_ID (globalM2SyncDivision)
ORVANE_PARAM_ID (sidechainEnabled)
ORVANE_PARAM_ID (sidechainInputSource)
ORVANE_PARAM_ID (sidechainLevelDb)
ORVANE_PARAM_ID (sidechainThresholdDb)
ORVANE_PARAM_ID (sidechainAttackMs)
ORVANE_PARAM_ID (sidechainReleaseMs)
ORVANE_PARAM_ID (globalMotionIntensityPercent)
#undef ORVANE_PARAM_ID

juce::String stageParam (int stageNumber, const char* suffix) { return "stage" + juce::String (stageNumber) + suffix; }

juce::String stagePrefixed (const char* prefix, int stageNumber)
{
    return juce::String (prefix) + juce::String (stageNumber);
}

juce::String legacyStageCutoff (int stageNumber) { return stageParam (stageNumber, "_cutoffHz"); }
} // namespace OrvaneParamIDs
