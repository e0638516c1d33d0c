#pragma once

#include <juce_core/juce_core.h>

// Every host-visible parameter is addressed by a fixed string identifier.
// Global identifiers are named constants whose text is their own name;
// per-stage identifiers are built from the stage number 1..8.
namespace OrvaneParamIDs
{
extern const juce::String focusHz;
extern const juce::String spread;
extern const juce::String driveScope;
extern const juce::String modScope;
extern const juce::String globalDrive;
extern const juce::String globalModRateHz;
extern const juce::String globalModDepthHz;
extern const juce::String globalMotionSource;
extern const juce::String globalMotionAmount;
extern const juce::String m2Scope;
extern const juce::String globalM2Enabled;
extern const juce::String globalM2Source;
extern const juce::String globalM2RateHz;
extern const juce::String globalM2FrequencyDepthHz;
extern const juce::String globalM2MotionAmount;
extern const juce::String pluginBypass;
extern const juce::String mixPercent;
extern const juce::String outputTrimDb;
extern const juce::String driftEnabled;
extern const juce::String driftAmount;
extern const juce::String driftRateHz;
extern const juce::String driftFlutter;
extern const juce::String driftStereo;
extern const juce::String driftMode;
extern const juce::String driftMix;
extern const juce::String globalModTempoSync;
extern const juce::String globalModSyncDivision;
extern const juce::String globalM2TempoSync;
extern const juce::String globalM2SyncDivision;
extern const juce::String sidechainEnabled;
extern const juce::String sidechainInputSource;
extern const juce::String sidechainLevelDb;
extern const juce::String sidechainThresholdDb;
extern const juce::String sidechainAttackMs;
extern const juce::String sidechainReleaseMs;
extern const juce::String globalMotionIntensityPercent;

// "stage" + N + suffix, e.g. stageParam (3, "_filterMode") == "stage3_filterMode".
juce::String stageParam (int stageNumber, const char* suffix);
// prefix + N, e.g. stagePrefixed ("stageSidechainEnabled", 3) == "stageSidechainEnabled3".
juce::String stagePrefixed (const char* prefix, int stageNumber);

// The retired per-stage cutoff identifier that old states may still carry.
juce::String legacyStageCutoff (int stageNumber);
} // namespace OrvaneParamIDs
