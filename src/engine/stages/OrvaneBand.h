#pragma once

#include "engine/stages/BlockSnapshot.h"
#include "engine/filters/CombCore.h"
#include "engine/filters/FormantCore.h"
#include "engine/motion/GlobalMotionLayer.h"
#include "engine/modulation/ModulationMapping.h"
#include "engine/motion/MotionShapes.h"
#include "engine/motion/MotionRandomSources.h"
#include "engine/motion/PhaseOffsetRamp.h"
#include "engine/common/OrvaneSmoothedValue.h"
#include "engine/filters/SVFCore.h"
#include "engine/stages/StageLiveState.h"

#include <cstdint>

// Groups of filter types that share one signal path; a change between groups crossfades.
enum class FilterFamily : int
{
    stateVariable = 0,
    notch = 1,
    peak = 2,
    comb = 3,
    formant = 4,
    allPass = 5
};

// A discrete stage setting that crossfades on change: the value in effect, the
// value it fades from and the samples left of the fade.
template <typename ValueType>
struct SwitchFade
{
    ValueType current {};
    ValueType from {};
    int remaining = 0;

    // A new value starts (or restarts) the fade from the value in effect.
    void change (ValueType newValue, int length) noexcept
    {
        if (newValue != current)
        {
            from = current;
            remaining = length;
            current = newValue;
        }
    }

    // Weight of the value in effect; the old value gets 1 minus it.
    float weight (int length) const noexcept
    {
        return remaining > 0 ? 1.0f - (float) remaining / (float) length : 1.0f;
    }

    bool isRunning() const noexcept { return remaining > 0; }
};

// The modulated values of one stage for one sample, read by the filter paths.
struct StageModulation
{
    float frequencyHz = 800.0f;
    float m2OnlyFrequencyHz = 800.0f;
    float stereoSkewOctaves = 0.0f;
    float leftFrequencyHz = 800.0f;
    float rightFrequencyHz = 800.0f;
    float gainDb = 0.0f;
    float formantAmount = 1.0f;
    float formantVowel = 0.0f;
};

// Per-sample sources of the stage's published live record.
struct StageLiveValues
{
    float frequencyHz = 800.0f;
    float minFrequencyHz = 800.0f;
    float maxFrequencyHz = 800.0f;
    float leftFrequencyHz = 800.0f;
    float rightFrequencyHz = 800.0f;
    float motion1Value = 0.0f;
    float formantAmount = 1.0f;
    float formantVowel = 0.0f;
    float gainDb = 0.0f;
    float motion2Value = 0.0f;
    float motion1RateHz = 2.0f;
    float motion1DepthFactor = 1.0f;
    float m2OnlyFrequencyHz = 800.0f;
};

// The amplitude of a peak stage's gain and the Q its coefficients take.
struct StagePeakShape
{
    float amplitude = 1.0f;
    float q = 1.0f;
};

// The scratch of a stage's chunk road, written and read within one chunk of one stage:
// a chunk of samples' modulation, plan (the gain's shapes and each channel's
// coefficients) and raw outputs by channel waiting for their saturation. The stages of
// a chain run one after another, so they share one, which then stays in cache.
struct StageChunkScratch
{
    static constexpr int kChunk = 32;
    static constexpr int kChannels = 2;

    alignas (32) float rawChunk[kChannels][kChunk] {};
    StageModulation chunkModulation[kChunk];
    // The chunk's motion evaluation phases and the mapping's lanes.
    alignas (16) float chunkPhases1[kChunk] {};
    alignas (16) float chunkPhases2[kChunk] {};
    ModulationMapping::RestingLanes restingLanes;
    static_assert (kChunk <= ModulationMapping::RestingLanes::kMaxLanes, "a chunk fits the lanes");
    StagePeakShape chunkPeakShapes[kChunk];
    float chunkShelfFactors[kChunk] {};
    SvfCoefficientBatch chunkCoefficients[kChannels];
    static_assert (SvfCoefficientBatch::kMaxCount >= kChunk, "a chunk's coefficients fit one batch");
};

// What the chain hands every enabled stage for one block. Vectors may be absent
// (null): a missing intensity counts as 1 and a missing envelope as 0.
struct StageBlockInputs
{
    const float* motionIntensity = nullptr;
    int motionIntensitySize = 0;
    const float* sidechainEnvelope = nullptr;
    int sidechainEnvelopeSize = 0;
    // The global motion layers (absent: their values read 0) and their per-sample phase increments.
    const GlobalMotionLayer* globalM1 = nullptr;
    const GlobalMotionLayer* globalM2 = nullptr;
    float globalM1Increment = 0.0f;
    float globalM2Increment = 0.0f;
    // Scratch the stages share (absent: the stage takes its own).
    StageChunkScratch* chunkScratch = nullptr;
};

// The smoothed continuous settings of one sample.
struct SmoothedStageValues
{
    float frequencyHz = 0.0f;
    float drive = 1.0f;
    float resonance = 1.0f;
    float gainDb = 0.0f;
    float combFeedback = 0.0f;
    float combDamping = 0.0f;
    float formantVowel = 0.0f;
    float formantAmount = 0.0f;
    float stereoSkewOctaves = 0.0f;
    float motionAmount = 0.0f;
    float mix = 1.0f;
    float m2MotionAmount = 0.0f;
    float m1RateHz = 0.0f;
    float m2Enable = 0.0f;
    float globalM2Enable = 0.0f;
    float sidechainEnable = 0.0f;
    float stageSidechainEnable = 0.0f;
};

// One filter stage of the chain: its filter cores, settings, smoothers,
// motion state and switch fades.
class OrvaneBand
{
public:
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

    // The stage road indexes at most two channels (left and right).
    static constexpr int kMaxChannels = 2;

    enum FilterType
    {
        lowpass = 0,
        bandpass = 1,
        highpass = 2,
        notch = 3,
        lowShelf = 4,
        highShelf = 5,
        peak = 6,
        comb = 7,
        formant = 8,
        allPass = 9
    };

    static FilterFamily familyOf (int type) noexcept;
    // Output tap of the main core for a type: Bandpass band, Highpass and High Shelf high, the rest low.
    static int tapOf (int type) noexcept;
    static bool isShelf (int type) noexcept { return type == lowShelf || type == highShelf; }
    static bool isStateVariableType (int type) noexcept
    {
        return type == lowpass || type == bandpass || type == highpass || isShelf (type);
    }

    OrvaneBand();

    // Sizes and clears the band for a sample rate; blockSize is not used. Allocates.
    void prepare (double newSampleRate, int blockSize, int numChannels);
    // Clears every filter state and restarts the motion state; smoothers and settings stay.
    void reset() noexcept;

    // First stage pass of a block (every stage, enabled or not): enable edge,
    // stage frequency, drive choice, switch fades, settings and smoother targets,
    // tap commit. Returns whether the stage is enabled in this block.
    bool runFirstPass (const StageRawValues& raw, const BlockSnapshot& snapshot, bool wasEnabled) noexcept;

    // Second stage pass of an enabled stage: processes the block in place.
    void process (float* const* channels, int numChannels, int numSamples, const StageBlockInputs& inputs) noexcept;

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
    // Upper limit of every stage frequency at a sample rate: max(20, 0.45 x rate).
    static float maxFrequencyFor (double rate) noexcept;

    // Filter cores.
    SVFCore svf;
    TwoChannelSvf notchSvf;
    TwoChannelSvf tapSwitchSvf;
    TwoChannelSvf peakSvf;
    CombCore combCore;
    FormantCore formantCore;
    TwoChannelSvf allPassSvf;

    double sampleRate = 44100.0;
    StageSettings settings;

    LinearSmoothedValue frequencySmoother;
    LinearSmoothedValue driveSmoother;
    MultiplicativeSmoothedValue resonanceSmoother;
    LinearSmoothedValue gainSmoother;
    LinearSmoothedValue combFeedbackSmoother;
    LinearSmoothedValue combDampingSmoother;
    LinearSmoothedValue formantVowelSmoother;
    LinearSmoothedValue formantAmountSmoother;
    LinearSmoothedValue stereoSkewSmoother;
    LinearSmoothedValue motionAmountSmoother;
    LinearSmoothedValue mixSmoother;
    LinearSmoothedValue m2RateSmoother;
    LinearSmoothedValue m2MotionAmountSmoother;
    LinearSmoothedValue m1RateSmoother;

    PhaseOffsetRamp m1PhaseOffsetRamp;
    PhaseOffsetRamp m2PhaseOffsetRamp;
    MotionRandomSources m1Random;
    MotionRandomSources m2Random;
    std::int64_t m1Seed = 0;
    std::int64_t m2Seed = 0;
    float m2Phase = 0.0f;

    LinearSmoothedValue m2EnableSmoother;
    LinearSmoothedValue globalM2EnableSmoother;
    LinearSmoothedValue sidechainEnableSmoother;
    LinearSmoothedValue stageSidechainEnableSmoother;

    SwitchFade<int> m2SourceFade;
    SwitchFade<int> globalM2SourceFade;
    SwitchFade<int> m2TargetFade;

    float m1Phase = 0.0f;
    StageLiveValues liveValues;
    // This stage's running global Motion 1 phase within the block.
    float globalM1StagePhase = 0.0f;
    ModulationMapping::BlockDepths blockDepths;

    int switchFadeLength = 0;

    struct FamilyFade
    {
        int remaining = 0;
        FilterFamily from = FilterFamily::stateVariable;
    } familyFade;

    struct SvfModeFade
    {
        int remaining = 0;
        int fromType = lowpass;
    } svfModeFade;

    int svfType = lowpass;
    int committedTap = SVFCore::low;
    bool tapSwitchActive = false;

    // Off, every block takes the general modulation road; tests compare the two roads.
    bool restingModulationAllowed = true;

    SwitchFade<bool> modScopeFade;
    SwitchFade<bool> m2ScopeFade;
    bool m1TempoSyncLast = false;
    SwitchFade<int> m1SourceFade;
    SwitchFade<int> globalM1SourceFade;
    SwitchFade<int> m1TargetFade;

private:
    void setSmootherRamps() noexcept;
    void setSmootherTargets() noexcept;
    void snapSmoothersToSettings() noexcept;
    void commitTap (int tap) noexcept;

    SmoothedStageValues advanceSmoothers() noexcept;

    // Motion and modulation of one sample, on any block (fades running or not).
    void computeStageModulation (int sampleIndex, const SmoothedStageValues& smoothed, int numChannels,
                                 const StageBlockInputs& inputs, StageModulation& modulation) noexcept;
    // Whether no target, scope or source fade runs: then none starts or runs in the
    // block, and computeRestingModulation gives the same values for less work.
    bool modulationResting() const noexcept;
    // The choices of a resting block, from the fades, settings and smoothers at its start.
    ModulationMapping::RestingChoices restingChoices() const noexcept;
    // The motion phases' increments of a resting block, where they hold for the whole
    // block (heldBase: the base while every smoother rests, else null).
    struct PhaseSteps
    {
        bool m2Holds = false;
        float m2 = 0.0f;
        bool m1Holds = false;
        float m1 = 0.0f;
        float globalM1 = 0.0f;
    };
    PhaseSteps phaseSteps (const ModulationMapping::RestingChoices& choices,
                           const ModulationMapping::RestingBase* heldBase) const noexcept;
    // computeStageModulation for a resting block. A motion value that moves nothing is
    // evaluated only where it steps a random stream or on the block's last sample, the
    // one the published record keeps; the record is filled on that sample too.
    void computeRestingModulation (int sampleIndex, bool lastSample, const ModulationMapping::RestingBase& base,
                                   const StageBlockInputs& inputs, const ModulationMapping::RestingChoices& choices,
                                   const PhaseSteps& steps, StageModulation& modulation) noexcept;
    // Whether computeRestingChunk takes a block whose smoothers rest too: no term moves
    // the skew or Motion 1's rate, both phase increments hold and no phase offset glides.
    bool restingChunkApplies (const ModulationMapping::RestingChoices& choices, const PhaseSteps& steps) const noexcept;
    // computeRestingModulation for samples start .. start + count - 1 of such a block, into
    // chunkModulation: the phases move and the random streams step one sample after
    // another as there, then the periodic shapes and the mapping run four samples at a time.
    void computeRestingChunk (int start, int count, int numSamples, const ModulationMapping::RestingBase& base,
                              const StageBlockInputs& inputs, const ModulationMapping::RestingChoices& choices,
                              const PhaseSteps& steps) noexcept;
    // What a resting sample takes from the smoothed values and the block.
    ModulationMapping::RestingBase restingBase (const SmoothedStageValues& smoothed, int numChannels,
                                                const StageBlockInputs& inputs,
                                                const ModulationMapping::RestingChoices& choices) const noexcept;
    // The mapping's inputs from a sample's smoothed values and the block; the motion
    // values, intensity, envelope and the target and scope choices are left to the caller.
    ModulationMapping::Inputs mappingInputs (const SmoothedStageValues& smoothed, int numChannels,
                                             const StageBlockInputs& inputs) const noexcept;
    // Whether no smoother that advanceSmoothers steps is moving.
    bool stageSmoothersResting() const noexcept;
    // A sample's modulation from the mapping's result; the live frequency range always
    // follows it, the other live values only when asked.
    void takeMapping (const ModulationMapping::Result& r, StageModulation& modulation, bool withLiveValues) noexcept;
    // The live values that are the last sample's own (all but the frequency range).
    void setLiveValues (const ModulationMapping::Result& r) noexcept;
    // Motion rates of stage pass 1; atPrepare makes both rate smoothers jump.
    void updateMotionRateTargets (bool atPrepare) noexcept;
    // Restarts the stage's random motion sources from their seeds.
    void restartMotionSources() noexcept;

    // Comb and formant paths: each takes the driven sample and returns its raw
    // output before saturation.
    float processCombSample (int channel, float driven, const SmoothedStageValues&, const StageModulation&) noexcept;
    float processFormantSample (int channel, float driven, const SmoothedStageValues&, const StageModulation&) noexcept;
    void prepareCombAndFormant (double rate, int numChannels);
    void resetCombAndFormant() noexcept;
    void clearCombLines() noexcept;

    void filterSample (float* const* channels, int numChannels, int sampleIndex, const SmoothedStageValues& smoothed,
                       const StageModulation& modulation, bool mixOff, bool mixFull) noexcept;
    void countDownFades() noexcept;

    // The saturation of every family's output: the own tanh, or the library's in reference renders.
    float saturate (float v) const noexcept;
    // The peak type's amplitude and its Q (the stage Q scaled by the amplitude).
    using PeakShape = StagePeakShape;
    // What one filter step of a sample with one family heard takes that waits on nothing
    // the filters hold: the gain's shapes and each channel's coefficients.
    struct SampleFilterPlan
    {
        SvfCoefficients coefficients[kMaxChannels];
        PeakShape peakShape;
        float shelfFactor = 0.0f;
    };
    // Every channel's output before saturation of a sample with one family heard and no
    // family, shelf or tap crossfade: the plan, then the step.
    void singleFamilyRaw (float* const* channels, int numChannels, int sampleIndex, const SmoothedStageValues& smoothed,
                          const StageModulation& modulation, float* raw) noexcept;
    void planSample (const StageModulation& modulation, float q, int numChannels, SampleFilterPlan& plan) noexcept;
    void planShapes (const StageModulation& modulation, float q, PeakShape& peakShape, float& shelfFactor) noexcept;
    // The gain's shapes and the coefficients of the first count samples of the chunk, from
    // restingLanes where computeRestingChunk filled them (fromLanes), else from chunkModulation.
    void planChunk (int count, float q, int numChannels, bool fromLanes) noexcept;
    void stepSample (float* const* channels, int numChannels, int sampleIndex, const SmoothedStageValues& smoothed,
                     const StageModulation& modulation, const SampleFilterPlan& plan, float* raw) noexcept;
    // The filter steps of the chunk's count samples from sample start, by its plan, into rawChunk.
    void stepChunk (const float* const* channels, int numChannels, int start, int count,
                    const SmoothedStageValues& held) noexcept;
    // The core of the notch, all-pass or peak family.
    TwoChannelSvf& coreOf (FilterFamily family) noexcept;
    // The notch, all-pass and peak outputs from their core's taps.
    static float tapsOutput (FilterFamily family, const SvfTaps& taps, float driven, float q,
                             PeakShape peakShape) noexcept;
    // Saturates every channel's raw output of sample i and mixes it into the channel.
    void saturateAndMix (float* const* channels, int numChannels, int i, const float* raw, float mix, bool mixOff,
                         bool mixFull) const noexcept;
    // saturateAndMix for the chunk's count samples from sample start, from rawChunk.
    void saturateAndMixChunk (float* const* channels, int numChannels, int start, int count, float mix, bool mixOff,
                              bool mixFull) noexcept;
    // The chunk road's scratch, where process takes it from (the chain's shared one, or
    // the stage's own).
    static constexpr int kChunk = StageChunkScratch::kChunk;
    static_assert (StageChunkScratch::kChannels == kMaxChannels, "the scratch holds every channel");
    StageChunkScratch ownChunkScratch;
    StageChunkScratch* chunk = &ownChunkScratch;

    // One channel step of a family other than the state-variable one, before saturation.
    float rawFamilyOutput (FilterFamily family, int channel, float driven, float frequency, float q,
                           PeakShape peakShape, const SmoothedStageValues& smoothed,
                           const StageModulation& modulation) noexcept;

    // 10^(gainDb / 40), the amplitude of the shelf and peak types, kept for the last gain.
    float amplitudeForGain (float gainDb) noexcept;
    float lastAmplitudeGainDb = 0.0f;
    float lastAmplitude = 1.0f;
    // 2^x of stageFrequency, kept for the last exponent x.
    float lastOctaveExponent = 0.0f;
    float lastOctaveFactor = 1.0f;

    // Values that hold for a whole block of stage pass 2.
    float blockM1TargetWeights[ModulationMapping::kNumM1Targets] {};
    float blockM2TargetWeights[ModulationMapping::kNumM2Targets] {};
    float blockMaxFrequencyHz = 20.0f;
    bool libraryTanhThisBlock = false; // the saturation takes the library's tanh (reference renders)
    ModulationMapping::SkewFactors skewFactors;
};
