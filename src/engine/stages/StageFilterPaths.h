#pragma once

#include "engine/filters/CombCore.h"
#include "engine/filters/FilterOutputs.h"
#include "engine/filters/FormantCore.h"
#include "engine/filters/SVFCore.h"
#include "engine/stages/StageBlock.h"
#include "engine/stages/StageSmoothers.h"

// The filters of one stage: a core per family, the crossfades between families and
// between shelf and other state-variable types, the tap switch, and the saturation and
// stage mix that follow every family. The band runs one sample (filterSample) or, while
// everything rests with one family heard, a chunk of samples at a time (filterChunk).
class StageFilterPaths : public FilterTypes
{
public:
    // The stage road indexes at most two channels (left and right).
    static constexpr int kMaxChannels = 2;
    static constexpr int kChunk = StageChunkScratch::kChunk;
    static_assert (StageChunkScratch::kChannels == kMaxChannels, "the scratch holds every channel");

    // Sizes and clears the cores for a sample rate and the stage's type. Allocates.
    void prepare (double sampleRate, int numChannels, int type, int fadeLength);
    // Clears every filter state and fade, and commits the tap of the type.
    void reset (int type) noexcept;
    // A new type of stage pass 1: a change of family crossfades (a comb starts from cleared
    // lines), a change that involves a shelf crossfades too, and a change among the other
    // state-variable types switches the tap.
    void changeType (int newType) noexcept;

    // At the start of a block: the scratch the chunk road uses, and whether the
    // saturation and the formant take the library's functions (reference renders).
    void beginBlock (StageChunkScratch& scratch, bool libraryFunctions) noexcept;

    // No family or shelf crossfade runs.
    bool fadesIdle() const noexcept { return familyFade.remaining == 0 && svfModeFade.remaining == 0; }
    // No crossfade runs and the state-variable family is heard through its committed tap:
    // the chunk road's condition.
    bool oneFamilyHeard() const noexcept
    {
        return fadesIdle() && ! (familyOf (type) == Family::stateVariable && tapOf (svfType) != committedTap);
    }
    bool formantHeard() const noexcept { return familyOf (type) == Family::formant; }
    int currentType() const noexcept { return type; }

    // One sample of every channel in place: the filter, saturation and stage mix.
    void filterSample (float* const* channels, int numChannels, int sampleIndex, const StageSmoothers::Values& smoothed,
                       const StageModulation& modulation, bool mixOff, bool mixFull) noexcept;
    // The chunk's count samples from sample start, with the smoothers held and one family
    // heard: the coefficients of the whole chunk (from the mapping's lanes where it filled
    // them, else from the samples' modulation), then the filter steps, then saturation and mix.
    void filterChunk (float* const* channels, int numChannels, int start, int count, const StageSmoothers::Values& held,
                      bool fromLanes, bool mixOff, bool mixFull) noexcept;
    // The end of a sample: the family and shelf fades count down; when a shelf fade
    // ends the new tap is committed.
    void countDownFades() noexcept;

    // Filter cores.
    SVFCore svf;
    TwoChannelSvf notchSvf;
    TwoChannelSvf tapSwitchSvf;
    TwoChannelSvf peakSvf;
    CombCore combCore;
    FormantCore formantCore;
    TwoChannelSvf allPassSvf;

    struct FamilyFade
    {
        int remaining = 0;
        Family from = Family::stateVariable;
    } familyFade;

    struct SvfModeFade
    {
        int remaining = 0;
        int fromType = lowpass;
    } svfModeFade;

    int svfType = lowpass;
    int committedTap = SVFCore::low;
    bool tapSwitchActive = false;

private:
    using PeakShape = StagePeakShape;
    using Values = StageSmoothers::Values;

    // What one filter step of a sample with one family heard takes that waits on nothing
    // the filters hold: the gain's shapes and each channel's coefficients.
    struct SampleFilterPlan
    {
        SvfCoefficients coefficients[kMaxChannels];
        PeakShape peakShape;
        float shelfFactor = 0.0f;
    };

    void commitTap (int tap) noexcept;

    // Every channel's output before saturation of a sample with one family heard and no
    // family, shelf or tap crossfade: the plan, then the step.
    void singleFamilyRaw (float* const* channels, int numChannels, int sampleIndex, const Values& smoothed,
                          const StageModulation& modulation, float* raw) noexcept;
    void planSample (const StageModulation& modulation, float q, int numChannels, SampleFilterPlan& plan) noexcept;
    // The peak's shape (amplitude and Q) and the shelf's factor of the family heard.
    void planShapes (float gainDb, float q, PeakShape& peakShape, float& shelfFactor) noexcept;
    void planChunk (int count, float q, int numChannels, bool fromLanes) noexcept;
    void stepSample (float* const* channels, int numChannels, int sampleIndex, const Values& smoothed,
                     const StageModulation& modulation, const SampleFilterPlan& plan, float* raw) noexcept;
    void stepChunk (const float* const* channels, int numChannels, int start, int count, const Values& held) noexcept;
    // The core of the notch, all-pass or peak family.
    TwoChannelSvf& coreOf (Family family) noexcept;
    // The notch, all-pass and peak outputs from their core's taps.
    static float tapsOutput (Family family, const SvfTaps& taps, float driven, float q, PeakShape peakShape) noexcept;
    // One channel step of a family other than the state-variable one, before saturation.
    float rawFamilyOutput (Family family, int channel, float driven, float frequency, float q, PeakShape peakShape,
                           const Values& smoothed, const StageModulation& modulation) noexcept;
    float processCombSample (int channel, float driven, const Values& smoothed,
                             const StageModulation& modulation) noexcept;
    float processFormantSample (int channel, float driven, const Values& smoothed,
                                const StageModulation& modulation) noexcept;

    // Saturates every channel's raw output of sample i and mixes it into the channel.
    void saturateAndMix (float* const* channels, int numChannels, int i, const float* raw, float mix, bool mixOff,
                         bool mixFull) const noexcept;
    void saturateAndMixChunk (float* const* channels, int numChannels, int start, int count, float mix, bool mixOff,
                              bool mixFull) noexcept;
    // The saturation of every family's output: the own tanh, or the library's in reference renders.
    float saturate (float v) const noexcept;

    // FilterOutputs::amplitudeForGain, kept for the last gain, which often holds still.
    float amplitudeForGain (float gainDb) noexcept;
    float lastAmplitudeGainDb = 0.0f;
    float lastAmplitude = 1.0f;

    int type = lowpass;
    double sampleRate = 44100.0;
    int switchFadeLength = 1;
    bool libraryTanh = false;
    StageChunkScratch* chunk = nullptr;
};
