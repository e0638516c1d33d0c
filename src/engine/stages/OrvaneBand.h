#pragma once

#include "engine/common/StageFrequency.h"
#include "engine/modulation/ModulationMapping.h"
#include "engine/stages/BlockSnapshot.h"
#include "engine/stages/StageBlock.h"
#include "engine/stages/StageFilterPaths.h"
#include "engine/stages/StageLiveRecorder.h"
#include "engine/stages/StageMotionLayer.h"
#include "engine/stages/StageSmoothers.h"

// One filter stage of the chain: its settings, smoothers, two motion layers, filter
// paths and live record. Stage pass 1 (runFirstPass) takes the block's settings; stage
// pass 2 (process) runs the block on one of four roads that give the same bits: the
// general road (OrvaneBand.cpp), and the resting and chunk roads for blocks in which no
// crossfade of the modulation runs, and the settled road for blocks in which nothing
// moves the stage at all (OrvaneBandRestingRoads.cpp).
class OrvaneBand : public FilterTypes
{
public:
    using FilterFamily = FilterTypes::Family;

    // The parameter defaults the engine starts from, from the parameter table.
    static constexpr float kDefaultCombFeedback = OrvaneParameters::defaultOf<OrvaneParameterSlots::sCombFeedback>();
    static constexpr float kDefaultCombDamping = OrvaneParameters::defaultOf<OrvaneParameterSlots::sCombDamping>();
    static constexpr float kDefaultFormantVowel = OrvaneParameters::defaultOf<OrvaneParameterSlots::sFormantVowel>();
    static constexpr float kDefaultFormantAmount = OrvaneParameters::defaultOf<OrvaneParameterSlots::sFormantAmount>();
    static constexpr float kDefaultStereoSkewOctaves =
        OrvaneParameters::defaultOf<OrvaneParameterSlots::sStereoSkewOctaves>();
    static constexpr float kDefaultMotionAmount = OrvaneParameters::defaultOf<OrvaneParameterSlots::sMotionAmount>();
    static constexpr float kDefaultM2RateHz = OrvaneParameters::defaultOf<OrvaneParameterSlots::sM2RateHz>();
    static constexpr float kDefaultM2MotionAmount =
        OrvaneParameters::defaultOf<OrvaneParameterSlots::sM2MotionAmount>();

    static constexpr int kMaxChannels = StageFilterPaths::kMaxChannels;

    OrvaneBand() = default;

    // Sizes and clears the band for a sample rate; blockSize is not used. Allocates.
    void prepare (double newSampleRate, int blockSize, int numChannels);
    // Clears every filter state and restarts the motion state; smoothers and settings stay.
    void reset() noexcept;

    // First stage pass of a block (every stage, enabled or not): stage frequency, drive
    // choice, switch fades, settings and smoother targets, tap commit, and at the enable
    // edge a start at the block's settings (reset, no fade, every glide ended). Returns
    // whether the stage is enabled in this block.
    bool runFirstPass (const StageRawValues& raw, const BlockSnapshot& snapshot, bool wasEnabled) noexcept;
    // Whether runFirstPass, given the raw enabled value, reads the whole of raw; otherwise it
    // reads only the slots in kSlotsWhileOff (and sets nothing else of the stage).
    bool takesWholePass (float enabledRaw) const noexcept
    {
        return OrvaneParameters::toggle<OrvaneParameterSlots::sEnabled> (enabledRaw) || ! offPassLeftOut;
    }
    static constexpr OrvaneParameterSlots::StageParam kSlotsWhileOff[] { OrvaneParameterSlots::sEnabled,
                                                                         OrvaneParameterSlots::sM1PhaseOffsetDegrees,
                                                                         OrvaneParameterSlots::sM2PhaseOffsetDegrees };

    // Second stage pass of an enabled stage: processes the block in place.
    void process (float* const* channels, int numChannels, int numSamples, const StageBlockInputs& inputs) noexcept;

    // The second stage pass in parts, for the chain's settled lanes. beginProcess takes
    // what holds for the block on every road. Then takeSettledLane takes a settled block
    // whose filter steps the chain may run beside other stages': everything of the block
    // but those steps is done, and stage describes them (true); otherwise nothing changes
    // (false) and finishProcess runs the block on its road. A taken block that the chain
    // does not run in lanes is finished on the settled road by finishSettled.
    void beginProcess (int numChannels, const StageBlockInputs& inputs) noexcept;
    bool takeSettledLane (int numSamples, const StageBlockInputs& inputs, SettledStageLanes::Stage& stage) noexcept;
    void finishProcess (float* const* channels, int numSamples, const StageBlockInputs& inputs) noexcept;
    void finishSettled (float* const* channels, int numSamples) noexcept;

    // Whether a global source choice (possibly fading) involves a random source, whose
    // values come from the global layer's buffers.
    static bool mayReadGlobalRandom (const SwitchFade<int>& choice) noexcept
    {
        return MotionShapes::isRandom (choice.current) || (choice.isRunning() && MotionShapes::isRandom (choice.from));
    }

    // Copies the live values into the published record (audio thread, relaxed stores).
    void publishLiveState (StageLiveState& record, double chainSampleRate) const noexcept;

    // The stage frequency before clamping: focus x 2^(octave x spread), in single precision.
    float stageFrequency (float octaveRaw, const BlockSnapshot& snapshot) noexcept;

    double sampleRate = 44100.0;
    StageSettings settings;
    StageSmoothers smoothers;
    StageMotionLayer motion1;
    StageMotionLayer motion2;
    StageFilterPaths filters;
    StageLiveRecorder live;

    // Motion 1 alone: whether it was tempo-synced in the block before, and this stage's
    // running global Motion 1 phase within the block.
    bool m1TempoSyncLast = false;
    MotionPhase globalM1StagePhase;
    // Phase positions per sample for each Hz at the band's sample rate.
    double phaseStepScale = MotionPhase::stepScale (44100.0);

    ModulationMapping::BlockDepths blockDepths;
    int switchFadeLength = 0;

    // Off, every block takes the general modulation road; tests compare the roads.
    bool restingModulationAllowed = true;
    // Off, a stage that is off takes the whole first pass too; tests compare.
    bool offPassLeftOut = true;
    // Off, settled blocks take the resting road's chunks instead of the settled road.
    bool settledRoadAllowed = true;
    // Whether the last block took the settled road.
    bool lastBlockSettled = false;

private:
    using Values = StageSmoothers::Values;
    using Sm = StageSmoothers;

    // Motion rates of stage pass 1; atPrepare makes both rate smoothers jump (and sets
    // nothing else).
    void updateMotionRateTargets (bool atPrepare) noexcept;
    // The end of a sample: every fade that ran counts down.
    void countDownFades() noexcept;

    // --- The general road (OrvaneBand.cpp) ---
    // Motion and modulation of one sample, on any block (fades running or not).
    void computeStageModulation (int sampleIndex, const Values& smoothed, int numChannels,
                                 const StageBlockInputs& inputs, StageModulation& modulation) noexcept;
    // The mapping's inputs from a sample's smoothed values and the block; the motion
    // values, intensity, envelope and the target and scope choices are left to the caller.
    ModulationMapping::Inputs mappingInputs (const Values& smoothed, int numChannels,
                                             const StageBlockInputs& inputs) const noexcept;
    // A sample's modulation from the mapping's result; the live frequency range always
    // follows it, the other live values only when asked.
    void takeMapping (const ModulationMapping::Result& r, StageModulation& modulation, bool withLiveValues) noexcept;

    // --- The resting and chunk roads (OrvaneBandRestingRoads.cpp) ---
    // Whether no target, scope or source fade runs: then none starts or runs in the
    // block, and the resting road gives the same values for less work.
    bool modulationResting() const noexcept;
    // Runs the block on the resting road (or the chunk road where it applies).
    void processResting (float* const* channels, int numChannels, int numSamples, const StageBlockInputs& inputs,
                         bool mixOff, bool mixFull) noexcept;
    // The choices of a resting block, from the fades, settings and smoothers at its start.
    ModulationMapping::RestingChoices restingChoices() const noexcept;
    // The motion phases' increments of a resting block, where they hold for the whole
    // block (heldBase: the base while every smoother rests, else null).
    struct PhaseSteps
    {
        bool m2Holds = false;
        MotionPhase::Step m2 = 0;
        bool m1Holds = false;
        MotionPhase::Step m1 = 0;
        MotionPhase::Step globalM1 = 0;
    };
    PhaseSteps phaseSteps (const ModulationMapping::RestingChoices& choices,
                           const ModulationMapping::RestingBase* heldBase) const noexcept;
    // computeStageModulation for a resting block. A motion value that moves nothing is
    // evaluated only where it steps a random stream or on the block's last sample, the
    // one the live values keep; they are filled on that sample too.
    void computeRestingModulation (int sampleIndex, bool lastSample, const ModulationMapping::RestingBase& base,
                                   const StageBlockInputs& inputs, const ModulationMapping::RestingChoices& choices,
                                   const PhaseSteps& steps, StageModulation& modulation) noexcept;
    // Whether computeRestingChunk takes a block whose smoothers rest too: Motion 2's phase
    // increment holds and no phase offset glides.
    bool restingChunkApplies (const PhaseSteps& steps) const noexcept;
    // computeRestingModulation for samples start .. start + count - 1 of such a block, into
    // the chunk's modulation: the phases move (Motion 1's by the rate Motion 2 leaves it
    // where Motion 2 moves it) and the random streams step one sample after another as
    // there, then the periodic shapes and the mapping run across the chunk in lanes.
    void computeRestingChunk (int start, int count, int numSamples, const ModulationMapping::RestingBase& base,
                              const StageBlockInputs& inputs, const ModulationMapping::RestingChoices& choices,
                              const PhaseSteps& steps) noexcept;
    // computeRestingChunk's last pass: the mapping of the chunk's laneCount lanes of motion
    // values, intensity and envelope into the chunk's modulation, and the live values of the
    // block's last sample where this is the last chunk.
    void takeRestingLanes (int count, int laneCount, bool lastChunk, const ModulationMapping::RestingBase& base,
                           const ModulationMapping::RestingChoices& choices) noexcept;
    // Whether a fully resting block is settled: no layer moves anything and the sidechain
    // term is a zero that leaves every value as it is, so that every sample's mapping
    // gives the filters the same values (only the motion state and the live record still
    // move from sample to sample).
    bool settledBlock (const ModulationMapping::RestingChoices& choices, const ModulationMapping::RestingBase& base,
                       const PhaseSteps& steps) const noexcept;
    // Runs a settled block: the motion state moves sample by sample as on the resting
    // road, the mapping runs once (on the last sample, which the live values keep) and
    // the filters take its values for the whole block.
    void processSettled (float* const* channels, int numChannels, int numSamples, const Values& held,
                         const ModulationMapping::RestingBase& base, const StageBlockInputs& inputs,
                         const ModulationMapping::RestingChoices& choices, const PhaseSteps& steps, bool mixOff,
                         bool mixFull) noexcept;
    // processSettled but for the filters: returns the modulation they take.
    StageModulation settleBlock (int numSamples, const ModulationMapping::RestingBase& base,
                                 const StageBlockInputs& inputs, const ModulationMapping::RestingChoices& choices,
                                 const PhaseSteps& steps) noexcept;
    // computeRestingModulation's steps of the motion state for the samples of a settled
    // block; returns the motion values of its last sample.
    MotionValues advanceSettledMotion (int numSamples, const StageBlockInputs& inputs,
                                       const ModulationMapping::RestingChoices& choices,
                                       const PhaseSteps& steps) noexcept;
    // Motion 2's step for one sample: the held one, or the next of its rate smoother.
    MotionPhase::Step m2Step (const PhaseSteps& steps) noexcept
    {
        return steps.m2Holds ? steps.m2 : MotionPhase::stepAt (smoothers[Sm::m2Rate].getNextValue(), phaseStepScale);
    }
    // The shared Motion 2 shape phase of sample i, moved by this stage's offset.
    static float globalM2Phase (const StageBlockInputs& inputs, int i, float offset) noexcept
    {
        return MotionShapes::wrap (
            inputs.globalM2->phase.advancedBy (inputs.globalM2Increment, (std::uint64_t) i).cycles() + offset);
    }
    // What a resting sample takes from the smoothed values and the block.
    ModulationMapping::RestingBase restingBase (const Values& smoothed, int numChannels, const StageBlockInputs& inputs,
                                                const ModulationMapping::RestingChoices& choices) const noexcept;

    // The chunk road's scratch, where process takes it from (the chain's shared one, or
    // the stage's own).
    static constexpr int kChunk = StageChunkScratch::kChunk;
    StageChunkScratch ownChunkScratch;
    StageChunkScratch* chunk = &ownChunkScratch;

    // 2^x of stageFrequency, kept for the last exponent x.
    StageFrequency::OctaveFactor octaveFactor;

    // Values that hold for a whole block of stage pass 2.
    float blockMaxFrequencyHz = 20.0f;
    int blockChannels = 0;
    // The mix flags are fixed for the whole block; while the mix glides both are clear.
    bool blockMixOff = false;
    bool blockMixFull = false;
    // What the filters of a block taken by takeSettledLane take.
    Values settledHeld;
    StageModulation settledModulation;
    ModulationMapping::SkewFactors skewFactors;
};

// Per-sample steps every road takes, inline.
inline void OrvaneBand::takeMapping (const ModulationMapping::Result& r, StageModulation& m,
                                     bool withLiveValues) noexcept
{
    m = r;

    live.takeFrequency (r.frequencyHz);
    if (withLiveValues)
        live.takeSample (r);
}

inline ModulationMapping::Inputs OrvaneBand::mappingInputs (const Values& smoothed, int numChannels,
                                                            const StageBlockInputs& inputs) const noexcept
{
    ModulationMapping::Inputs in;
    in.frequencyHz = smoothed[StageSmoothers::frequency];
    in.stereoSkewOctaves = smoothed[StageSmoothers::stereoSkew];
    in.gainDb = smoothed[StageSmoothers::gain];
    in.formantAmount = smoothed[StageSmoothers::formantAmount];
    in.formantVowel = smoothed[StageSmoothers::formantVowel];
    in.motionAmount = smoothed[StageSmoothers::motionAmount];
    in.m2MotionAmount = smoothed[StageSmoothers::m2MotionAmount];
    in.m1RateHz = smoothed[StageSmoothers::m1Rate];
    in.m2Enable = smoothed[StageSmoothers::m2Enable];
    in.globalM2Enable = smoothed[StageSmoothers::globalM2Enable];
    in.sidechainEnable = smoothed[StageSmoothers::sidechainEnable];
    in.stageSidechainEnable = smoothed[StageSmoothers::stageSidechainEnable];
    in.depths = blockDepths;
    // The shared amounts glide as the stage's own do: each sample takes its smoothed ones.
    in.depths.globalM1Amount = ParameterSanitiser::clampOr (smoothed[StageSmoothers::globalMotionAmount], -1.0f, 1.0f,
                                                            0.0f);
    in.depths.globalM2Amount = ParameterSanitiser::clampOr (smoothed[StageSmoothers::globalM2MotionAmount], -1.0f, 1.0f,
                                                            0.0f);
    in.m1TempoSync = settings.m1TempoSync;
    in.globalModTempoSync = settings.globalModTempoSync;
    in.globalM1RateHz = inputs.globalM1 != nullptr ? inputs.globalM1->rateHz : 2.0f;
    in.numChannels = numChannels;
    in.maxFrequencyHz = blockMaxFrequencyHz;
    return in;
}
