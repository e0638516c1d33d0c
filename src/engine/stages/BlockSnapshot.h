#pragma once

#include "params/OrvaneParameterTable.h"

#include <array>

// The block's sanitised copy of every global parameter, taken once at the start
// of each block. Fields keep their values from block to block; they start at the
// parameter defaults with 120 BPM in 4/4.
struct BlockSnapshot
{
    float focusHz = 1000.0f;
    float spread = 1.0f;
    double bpm = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    float globalDrive = 1.0f;
    bool driveScope = false;
    float globalModRateHz = 2.0f;
    float globalModDepthHz = 0.0f;
    bool modScope = false;
    int globalMotionSource = 0;
    float globalMotionAmount = 0.0f;
    bool m2Scope = false;
    bool globalM2Enabled = false;
    int globalM2Source = 0;
    float globalM2RateHz = 0.25f;
    float globalM2FrequencyDepthHz = 0.0f;
    float globalM2MotionAmount = 0.0f;
    bool globalModTempoSync = false;
    int globalModSyncDivision = 8;
    bool globalM2TempoSync = false;
    int globalM2SyncDivision = 8;
    bool sidechainEnabled = false;
    int sidechainInputSource = 0;
    float sidechainLevelDb = 0.0f;
    float sidechainThresholdDb = -24.0f;
    float sidechainAttackMs = 10.0f;
    float sidechainReleaseMs = 100.0f;
    float motionIntensityPercent = 100.0f;
};

// One stage's copy of the block's settings. The stage's own values are stored
// already sanitised (non-finite values replaced, ranges limited, indices checked
// before conversion), so nothing downstream meets a NaN. Out-of-range source and
// target indices are kept as -1, which selects no source and no target.
struct StageSettings
{
    float frequencyHz = 800.0f;
    float resonance = 4.0f;
    float drive = 1.0f;
    float modRateHz = 2.0f;
    float modDepthHz = 0.0f;
    float gainDb = 0.0f;
    float combFeedback = 0.5f;
    float combDamping = 0.3f;
    float formantVowel = 0.0f;
    float formantAmount = 1.0f;
    float stereoSkewOctaves = 0.0f;
    int motionSource = 0;
    int motionTarget = 0;
    float motionAmount = 0.0f;
    int globalMotionSource = 0;
    float globalMotionAmount = 0.0f;
    int filterMode = 0;
    bool modScope = false;
    float globalModDepthHz = 0.0f;
    bool m2Enabled = false;
    int m2Source = 0;
    float m2RateHz = 0.25f;
    int m2Target = 0;
    float m2FrequencyDepthHz = 0.0f;
    float m2MotionAmount = 0.0f;
    bool m2Scope = false;
    bool globalM2Enabled = false;
    int globalM2Source = 0;
    float globalM2RateHz = 0.25f;
    float globalM2FrequencyDepthHz = 0.0f;
    float globalM2MotionAmount = 0.0f;
    float mix = 1.0f;
    bool m1TempoSync = false;
    int m1SyncDivision = 8;
    bool m2TempoSync = false;
    int m2SyncDivision = 8;
    double bpm = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    bool globalModTempoSync = false;
    bool sidechainEnabled = false;
    bool stageSidechainEnabled = false;
    int stageSidechainTarget = 0;
    float stageSidechainDepthPercent = 25.0f;
    float m1PhaseOffsetDegrees = 0.0f;
    float m2PhaseOffsetDegrees = 0.0f;
};

// A stage's raw values, in the order of its slots.
using StageRawValues = std::array<float, OrvaneParameterSlots::kNumStageParamPointers>;

// Older names of the stage slots, kept while code written with them moves over to
// the slots' own names.
enum StageRawIndex
{
    rawEnabled = OrvaneParameterSlots::sEnabled,
    rawOctaveOffset = OrvaneParameterSlots::sOctaveOffset,
    rawResonance = OrvaneParameterSlots::sResonance,
    rawDrive = OrvaneParameterSlots::sDrive,
    rawModRateHz = OrvaneParameterSlots::sModRateHz,
    rawModDepthHz = OrvaneParameterSlots::sModDepthHz,
    rawFilterMode = OrvaneParameterSlots::sFilterMode,
    rawGainDb = OrvaneParameterSlots::sGainDb,
    rawCombFeedback = OrvaneParameterSlots::sCombFeedback,
    rawCombDamping = OrvaneParameterSlots::sCombDamping,
    rawFormantVowel = OrvaneParameterSlots::sFormantVowel,
    rawFormantAmount = OrvaneParameterSlots::sFormantAmount,
    rawStereoSkewOctaves = OrvaneParameterSlots::sStereoSkewOctaves,
    rawMotionSource = OrvaneParameterSlots::sMotionSource,
    rawMotionTarget = OrvaneParameterSlots::sMotionTarget,
    rawMotionAmount = OrvaneParameterSlots::sMotionAmount,
    rawM2Enabled = OrvaneParameterSlots::sM2Enabled,
    rawM2Source = OrvaneParameterSlots::sM2Source,
    rawM2RateHz = OrvaneParameterSlots::sM2RateHz,
    rawM2Target = OrvaneParameterSlots::sM2Target,
    rawM2FrequencyDepthHz = OrvaneParameterSlots::sM2FrequencyDepthHz,
    rawM2MotionAmount = OrvaneParameterSlots::sM2MotionAmount,
    rawMixPercent = OrvaneParameterSlots::sMixPercent,
    rawM1TempoSync = OrvaneParameterSlots::sM1TempoSync,
    rawM1SyncDivision = OrvaneParameterSlots::sM1SyncDivision,
    rawM2TempoSync = OrvaneParameterSlots::sM2TempoSync,
    rawM2SyncDivision = OrvaneParameterSlots::sM2SyncDivision,
    rawSidechainEnabled = OrvaneParameterSlots::sSidechainEnabled,
    rawSidechainTarget = OrvaneParameterSlots::sSidechainTarget,
    rawSidechainDepthPercent = OrvaneParameterSlots::sSidechainDepthPercent,
    rawM1PhaseOffsetDegrees = OrvaneParameterSlots::sM1PhaseOffsetDegrees,
    rawM2PhaseOffsetDegrees = OrvaneParameterSlots::sM2PhaseOffsetDegrees,
    kNumStageRawValues = OrvaneParameterSlots::kNumStageParamPointers
};
