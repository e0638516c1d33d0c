#pragma once

#include "params/OrvaneParameterTable.h"

#include <array>

// The global values that every stage also keeps in its own settings: stage pass 1 copies
// them from the block's snapshot, so that every stage step finds all it needs in its band.
// They start at the parameter defaults, from the parameter table, with 120 BPM in 4/4.
struct StageSharedGlobals
{
    using P = OrvaneParameterSlots;

    double bpm = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    float globalModDepthHz = OrvaneParameters::defaultOf<P::gGlobalModDepthHz>();
    bool modScope = OrvaneParameters::defaultToggleOf<P::gModScope>();
    int globalMotionSource = OrvaneParameters::defaultIndexOf<P::gGlobalMotionSource>();
    float globalMotionAmount = OrvaneParameters::defaultOf<P::gGlobalMotionAmount>();
    bool m2Scope = OrvaneParameters::defaultToggleOf<P::gM2Scope>();
    bool globalM2Enabled = OrvaneParameters::defaultToggleOf<P::gGlobalM2Enabled>();
    int globalM2Source = OrvaneParameters::defaultIndexOf<P::gGlobalM2Source>();
    float globalM2RateHz = OrvaneParameters::defaultOf<P::gGlobalM2RateHz>();
    float globalM2FrequencyDepthHz = OrvaneParameters::defaultOf<P::gGlobalM2FrequencyDepthHz>();
    float globalM2MotionAmount = OrvaneParameters::defaultOf<P::gGlobalM2MotionAmount>();
    bool globalModTempoSync = OrvaneParameters::defaultToggleOf<P::gGlobalModTempoSync>();
    bool sidechainEnabled = OrvaneParameters::defaultToggleOf<P::gSidechainEnabled>();
};

// The block's sanitised copy of every global parameter, taken once at the start
// of each block: the shared values above and the ones only the chain reads. Fields keep
// their values from block to block; they start at the parameter defaults.
struct BlockSnapshot : StageSharedGlobals
{
    float focusHz = OrvaneParameters::defaultOf<P::gFocusHz>();
    float spread = OrvaneParameters::defaultOf<P::gSpread>();
    float globalDrive = OrvaneParameters::defaultOf<P::gGlobalDrive>();
    bool driveScope = OrvaneParameters::defaultToggleOf<P::gDriveScope>();
    float globalModRateHz = OrvaneParameters::defaultOf<P::gGlobalModRateHz>();
    int globalModSyncDivision = OrvaneParameters::defaultIndexOf<P::gGlobalModSyncDivision>();
    bool globalM2TempoSync = OrvaneParameters::defaultToggleOf<P::gGlobalM2TempoSync>();
    int globalM2SyncDivision = OrvaneParameters::defaultIndexOf<P::gGlobalM2SyncDivision>();
    int sidechainInputSource = OrvaneParameters::defaultIndexOf<P::gSidechainInputSource>();
    float sidechainLevelDb = OrvaneParameters::defaultOf<P::gSidechainLevelDb>();
    float sidechainThresholdDb = OrvaneParameters::defaultOf<P::gSidechainThresholdDb>();
    float sidechainAttackMs = OrvaneParameters::defaultOf<P::gSidechainAttackMs>();
    float sidechainReleaseMs = OrvaneParameters::defaultOf<P::gSidechainReleaseMs>();
    float motionIntensityPercent = OrvaneParameters::defaultOf<P::gMotionIntensityPercent>();
};

// One stage's copy of the block's settings. The stage's own values are stored
// already sanitised (non-finite values replaced, ranges limited, indices checked
// before conversion), so nothing downstream meets a NaN. Out-of-range source and
// target indices are kept as -1, which selects no source and no target. Until a
// stage takes its first block's settings it holds the parameter defaults, from the
// parameter table, with 120 BPM in 4/4 and the two start-up values below.
struct StageSettings : StageSharedGlobals
{
    // Where the default Focus and Offset place a stage (1000 Hz x 2^-0.32).
    float frequencyHz = 800.0f;
    // A start-up Q, not the Resonance parameter's default (1); prepare() sets the
    // filter and the smoothers from it before a block has been read.
    float resonance = 4.0f;
    float drive = OrvaneParameters::defaultOf<P::sDrive>();
    float modRateHz = OrvaneParameters::defaultOf<P::sModRateHz>();
    float modDepthHz = OrvaneParameters::defaultOf<P::sModDepthHz>();
    float gainDb = OrvaneParameters::defaultOf<P::sGainDb>();
    float combFeedback = OrvaneParameters::defaultOf<P::sCombFeedback>();
    float combDamping = OrvaneParameters::defaultOf<P::sCombDamping>();
    float formantVowel = OrvaneParameters::defaultOf<P::sFormantVowel>();
    float formantAmount = OrvaneParameters::defaultOf<P::sFormantAmount>();
    float stereoSkewOctaves = OrvaneParameters::defaultOf<P::sStereoSkewOctaves>();
    int motionSource = OrvaneParameters::defaultIndexOf<P::sMotionSource>();
    int motionTarget = OrvaneParameters::defaultIndexOf<P::sMotionTarget>();
    float motionAmount = OrvaneParameters::defaultOf<P::sMotionAmount>();
    int filterMode = OrvaneParameters::defaultIndexOf<P::sFilterMode>();
    bool m2Enabled = OrvaneParameters::defaultToggleOf<P::sM2Enabled>();
    int m2Source = OrvaneParameters::defaultIndexOf<P::sM2Source>();
    float m2RateHz = OrvaneParameters::defaultOf<P::sM2RateHz>();
    int m2Target = OrvaneParameters::defaultIndexOf<P::sM2Target>();
    float m2FrequencyDepthHz = OrvaneParameters::defaultOf<P::sM2FrequencyDepthHz>();
    float m2MotionAmount = OrvaneParameters::defaultOf<P::sM2MotionAmount>();
    float mix = OrvaneParameters::defaultOf<P::sMixPercent>() / 100.0f;
    bool m1TempoSync = OrvaneParameters::defaultToggleOf<P::sM1TempoSync>();
    int m1SyncDivision = OrvaneParameters::defaultIndexOf<P::sM1SyncDivision>();
    bool m2TempoSync = OrvaneParameters::defaultToggleOf<P::sM2TempoSync>();
    int m2SyncDivision = OrvaneParameters::defaultIndexOf<P::sM2SyncDivision>();
    bool stageSidechainEnabled = OrvaneParameters::defaultToggleOf<P::sSidechainEnabled>();
    int stageSidechainTarget = OrvaneParameters::defaultIndexOf<P::sSidechainTarget>();
    float stageSidechainDepthPercent = OrvaneParameters::defaultOf<P::sSidechainDepthPercent>();
    float m1PhaseOffsetDegrees = OrvaneParameters::defaultOf<P::sM1PhaseOffsetDegrees>();
    float m2PhaseOffsetDegrees = OrvaneParameters::defaultOf<P::sM2PhaseOffsetDegrees>();
};

// A stage's raw values, in the order of its slots.
using StageRawValues = std::array<float, OrvaneParameterSlots::kNumStageParamPointers>;
