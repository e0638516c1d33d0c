#pragma once

#include "params/OrvaneParameterTable.h"

#include <juce_core/juce_core.h>

#include <vector>

// Every host-visible parameter is addressed by a fixed string identifier, which
// the parameter table holds. Global identifiers are named constants here for
// code that addresses one parameter; per-stage identifiers are built from the
// stage number 1..8.
namespace OrvaneParamIDs
{
// The identifier of a parameter of the table; stageNumber (1..8) for a stage parameter.
juce::String parameterId (const OrvaneParameters::Spec& spec, int stageNumber = 0);

inline juce::String globalId (OrvaneParameters::GlobalParam slot) { return OrvaneParameters::spec (slot).id; }

inline const juce::String focusHz = globalId (OrvaneParameterSlots::gFocusHz);
inline const juce::String spread = globalId (OrvaneParameterSlots::gSpread);
inline const juce::String driveScope = globalId (OrvaneParameterSlots::gDriveScope);
inline const juce::String modScope = globalId (OrvaneParameterSlots::gModScope);
inline const juce::String globalDrive = globalId (OrvaneParameterSlots::gGlobalDrive);
inline const juce::String globalModRateHz = globalId (OrvaneParameterSlots::gGlobalModRateHz);
inline const juce::String globalModDepthHz = globalId (OrvaneParameterSlots::gGlobalModDepthHz);
inline const juce::String globalMotionSource = globalId (OrvaneParameterSlots::gGlobalMotionSource);
inline const juce::String globalMotionAmount = globalId (OrvaneParameterSlots::gGlobalMotionAmount);
inline const juce::String m2Scope = globalId (OrvaneParameterSlots::gM2Scope);
inline const juce::String globalM2Enabled = globalId (OrvaneParameterSlots::gGlobalM2Enabled);
inline const juce::String globalM2Source = globalId (OrvaneParameterSlots::gGlobalM2Source);
inline const juce::String globalM2RateHz = globalId (OrvaneParameterSlots::gGlobalM2RateHz);
inline const juce::String globalM2FrequencyDepthHz = globalId (OrvaneParameterSlots::gGlobalM2FrequencyDepthHz);
inline const juce::String globalM2MotionAmount = globalId (OrvaneParameterSlots::gGlobalM2MotionAmount);
inline const juce::String pluginBypass = globalId (OrvaneParameterSlots::gPluginBypass);
inline const juce::String mixPercent = globalId (OrvaneParameterSlots::gMixPercent);
inline const juce::String outputTrimDb = globalId (OrvaneParameterSlots::gOutputTrimDb);
inline const juce::String driftEnabled = globalId (OrvaneParameterSlots::gDriftEnabled);
inline const juce::String driftAmount = globalId (OrvaneParameterSlots::gDriftAmount);
inline const juce::String driftRateHz = globalId (OrvaneParameterSlots::gDriftRateHz);
inline const juce::String driftFlutter = globalId (OrvaneParameterSlots::gDriftFlutter);
inline const juce::String driftStereo = globalId (OrvaneParameterSlots::gDriftStereo);
inline const juce::String driftMode = globalId (OrvaneParameterSlots::gDriftMode);
inline const juce::String driftMix = globalId (OrvaneParameterSlots::gDriftMix);
inline const juce::String globalModTempoSync = globalId (OrvaneParameterSlots::gGlobalModTempoSync);
inline const juce::String globalModSyncDivision = globalId (OrvaneParameterSlots::gGlobalModSyncDivision);
inline const juce::String globalM2TempoSync = globalId (OrvaneParameterSlots::gGlobalM2TempoSync);
inline const juce::String globalM2SyncDivision = globalId (OrvaneParameterSlots::gGlobalM2SyncDivision);
inline const juce::String sidechainEnabled = globalId (OrvaneParameterSlots::gSidechainEnabled);
inline const juce::String sidechainInputSource = globalId (OrvaneParameterSlots::gSidechainInputSource);
inline const juce::String sidechainLevelDb = globalId (OrvaneParameterSlots::gSidechainLevelDb);
inline const juce::String sidechainThresholdDb = globalId (OrvaneParameterSlots::gSidechainThresholdDb);
inline const juce::String sidechainAttackMs = globalId (OrvaneParameterSlots::gSidechainAttackMs);
inline const juce::String sidechainReleaseMs = globalId (OrvaneParameterSlots::gSidechainReleaseMs);
inline const juce::String globalMotionIntensityPercent = globalId (OrvaneParameterSlots::gMotionIntensityPercent);

// "stage" + N + suffix, e.g. stageParam (3, "_filterMode") == "stage3_filterMode".
juce::String stageParam (int stageNumber, const char* suffix);
// prefix + N, e.g. stagePrefixed ("stageSidechainEnabled", 3) == "stageSidechainEnabled3".
juce::String stagePrefixed (const char* prefix, int stageNumber);

// The retired per-stage cutoff identifier that old states may still carry.
juce::String legacyStageCutoff (int stageNumber);

// A parameter the host sees: its table row, its stage number (0 for a global), its
// identifier and its display name.
struct HostParameter
{
    const OrvaneParameters::Spec* spec = nullptr;
    int stageNumber = 0;
    juce::String id;
    juce::String name;
};

// Every parameter in host order. Made once per process from the table and never
// changed after: every instance's parameters share these texts.
const std::vector<HostParameter>& hostParameters();

// A slot's place in host order (stageIndex 0..7).
int hostIndexOf (OrvaneParameters::GlobalParam slot);
int hostIndexOf (int stageIndex, OrvaneParameters::StageParam slot);
} // namespace OrvaneParamIDs
