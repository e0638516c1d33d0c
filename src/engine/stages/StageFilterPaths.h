#pragma once

#include "engine/common/DryWet.h"
#include "engine/common/EngineApproximations.h"
#include "engine/common/Lanes.h"
#include "engine/filters/CombCore.h"
#include "engine/filters/FilterOutputs.h"
#include "engine/filters/FormantCore.h"
#include "engine/filters/SVFCore.h"
#include "engine/stages/SettledStageLanes.h"
#include "engine/stages/StageBlock.h"
#include "engine/stages/StageSmoothers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    // Whether a chunk's filter steps read the samples' modulation records (the comb and the
    // formant), rather than only the lanes of the mapping.
    bool chunkReadsModulation() const noexcept { return ! stepsAStateVariableCore (familyOf (type)); }
    int currentType() const noexcept { return type; }

    // One sample of every channel in place: the filter, saturation and stage mix.
    void filterSample (float* const* channels, int numChannels, int sampleIndex, const StageSmoothers::Values& smoothed,
                       const StageModulation& modulation, bool mixOff, bool mixFull) noexcept;
    // The chunk's count samples from sample start, with the smoothers held and one family
    // heard: the coefficients of the whole chunk (from the mapping's lanes where it filled
    // them, else from the samples' modulation), then the filter steps, then saturation and mix.
    void filterChunk (float* const* channels, int numChannels, int start, int count, const StageSmoothers::Values& held,
                      bool fromLanes, bool mixOff, bool mixFull) noexcept;
    // A block of a settled stage (smoothers held, one family heard, the same modulation
    // on every sample): the coefficients once, as the sample-by-sample road computes
    // them for that modulation, then the filter steps, saturation and mix chunk by chunk.
    void filterSettled (float* const* channels, int numChannels, int numSamples, const StageSmoothers::Values& held,
                        const StageModulation& modulation, bool mixOff, bool mixFull) noexcept;
    // Whether a settled block's filter steps can run in the chain's settled lanes: a
    // state-variable core is heard and the saturation is the engine's own.
    bool settledLanesApply() const noexcept { return stepsAStateVariableCore (familyOf (type)) && ! libraryTanh; }
    // What filterSettled does over a block, as one stage of the settled lanes: the
    // coefficients set as filterSettled sets them, and the steps that follow them.
    void describeSettled (int numChannels, const StageSmoothers::Values& held, const StageModulation& modulation,
                          bool mixOff, bool mixFull, SettledStageLanes::Stage& stage) noexcept;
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
    // Clears the states of a family's core (the comb's lines are the comb's own business).
    void clearCoreOf (Family family) noexcept;

    // Every channel's output before saturation of a sample with one family heard and no
    // family, shelf or tap crossfade: the plan, then the step.
    // Whether the running state-variable family needs the tap-switch core for these taps,
    // clearing that core when it starts to be needed.
    bool needsTapSwitch (bool svRuns, int newTap, int oldTap) noexcept;
    void singleFamilyRaw (float* const* channels, int numChannels, int sampleIndex, const Values& smoothed,
                          const StageModulation& modulation, float* raw) noexcept;
    void planSample (const StageModulation& modulation, float q, int numChannels, SampleFilterPlan& plan) noexcept;
    // The peak's shape (amplitude and Q) and the shelf's factor of the family heard.
    void planShapes (float gainDb, float q, PeakShape& peakShape, float& shelfFactor) noexcept;
    void planChunk (int count, float q, int numChannels, bool fromLanes) noexcept;
    void stepSample (float* const* channels, int numChannels, int sampleIndex, const Values& smoothed,
                     const StageModulation& modulation, const SampleFilterPlan& plan, float* raw) noexcept;
    void stepChunk (const float* const* channels, int numChannels, int start, int count, const Values& held) noexcept;
    // stepChunk's comb steps on the chunk's channel frequencies (left, then right).
    void stepCombChunk (const float* const* channels, int numChannels, int start, int count, const Values& held,
                        const float* const* frequencies) noexcept;
    // stepChunk's state-variable steps with the coefficients and shapes of a chunk's
    // samples (plan null: the chunk's own, sample by sample; else the plan's for all).
    void stepChunkCores (const float* const* channels, int numChannels, int start, int count, const Values& held,
                         const SampleFilterPlan* plan) noexcept;
    template <typename Coefficients, typename PeakScale, typename ShelfFactor>
    void stepChunkCoresWith (const float* const* channels, int numChannels, int start, int count, const Values& held,
                             Coefficients coefficients, PeakScale peakScale, ShelfFactor shelfFactor) noexcept;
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
    // The same for count gains of a chunk, bit for bit.
    void chunkAmplitudes (const float* gains, int count, float* amplitudes) noexcept;
    float lastAmplitudeGainDb = 0.0f;
    float lastAmplitude = 1.0f;

    int type = lowpass;
    double sampleRate = 44100.0;
    int switchFadeLength = 1;
    bool libraryTanh = false;
    StageChunkScratch* chunk = nullptr;
};

// The per-sample steps, inline: the band's roads call them every sample.
namespace StageFilterPathsDetail
{
// The driven input of a sample; a non-finite product is taken as silence.
inline float drivenInput (float drive, float x) noexcept
{
    const float d = drive * x;
    return std::isfinite (d) ? d : 0.0f;
}

// The same for count samples, four at a time in lanes.
inline void drivenInputs (float drive, const float* x, int count, float* out) noexcept
{
    using Lanes::Float4;
    const Float4 gain = Lanes::splat<Float4> (drive), zero {};
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const Float4 d = gain * Lanes::load<Float4> (x + k);
        Lanes::store (out + k, Lanes::where ((d - d) == zero, d));
    }
    for (; k < count; ++k)
        out[k] = drivenInput (drive, x[k]);
}
} // namespace StageFilterPathsDetail

inline void StageFilterPaths::commitTap (int tap) noexcept
{
    committedTap = tap;
    svf.outputTap = tap;
}

inline void StageFilterPaths::countDownFades() noexcept
{
    if (familyFade.remaining > 0)
        --familyFade.remaining;

    if (svfModeFade.remaining > 0 && --svfModeFade.remaining == 0 && isStateVariableType (type))
        commitTap (tapOf (type));
}

inline bool StageFilterPaths::needsTapSwitch (bool svRuns, int newTap, int oldTap) noexcept
{
    // A tap other than the committed one comes from a second core that starts
    // from cleared integrators the first time it is needed.
    const bool switchNeeded = svRuns && (newTap != committedTap || oldTap != committedTap);
    if (switchNeeded && ! tapSwitchActive)
    {
        tapSwitchSvf.resetState();
        tapSwitchActive = true;
    }
    else if (! switchNeeded)
    {
        tapSwitchActive = false;
    }
    return switchNeeded;
}

inline void StageFilterPaths::filterSample (float* const* channels, int numChannels, int i, const Values& smoothed,
                                            const StageModulation& modulation, bool mixOff, bool mixFull) noexcept
{
    const auto family = familyOf (type);
    const bool familyFading = familyFade.remaining > 0;
    const auto runs = [&] (Family f) { return family == f || (familyFading && familyFade.from == f); };

    const bool peakRuns = runs (Family::peak);
    const bool svRuns = runs (Family::stateVariable);

    const float q = smoothed[StageSmoothers::resonance];
    const float gainDb = modulation.gainDb;
    const float L = (float) switchFadeLength;

    const int newTap = tapOf (svfType);
    const bool newShelf = isShelf (svfType);

    const float familyWeight = familyFading ? 1.0f - (float) familyFade.remaining / L : 1.0f;

    const bool modeFading = svfModeFade.remaining > 0;
    float modeWeight = 1.0f;
    int oldTap = newTap;
    bool oldShelf = newShelf;
    if (modeFading)
    {
        modeWeight = 1.0f - (float) svfModeFade.remaining / L;
        oldTap = tapOf (svfModeFade.fromType);
        oldShelf = isShelf (svfModeFade.fromType);
    }

    const bool switchNeeded = needsTapSwitch (svRuns, newTap, modeFading ? oldTap : committedTap);

    // One family heard, with no crossfade of family, shelf or tap: its output alone,
    // both channels saturated together.
    if (! familyFading && ! modeFading && ! switchNeeded)
    {
        float raw[kMaxChannels] {};
        singleFamilyRaw (channels, numChannels, i, smoothed, modulation, raw);
        saturateAndMix (channels, numChannels, i, raw, smoothed[StageSmoothers::mix], mixOff, mixFull);
        return;
    }

    float peakA = 1.0f;
    float peakQ = q;
    if (peakRuns)
    {
        peakA = amplitudeForGain (gainDb);
        peakQ = FilterOutputs::peakQ (peakA, q);
    }

    // Only a shelf takes the gain's amplitude.
    float shelfFactor = 0.0f;
    if (svRuns && (newShelf || oldShelf))
        shelfFactor = FilterOutputs::shelfFactor (amplitudeForGain (gainDb));

    const PeakShape peakShape { peakA, peakQ };

    for (int c = 0; c < numChannels; ++c)
    {
        float* samples = channels[c];
        const float frequency = c == 0 ? modulation.leftFrequencyHz : modulation.rightFrequencyHz;
        const float x = samples[i];
        const float d = StageFilterPathsDetail::drivenInput (smoothed[StageSmoothers::drive], x);

        float outputs[6] = {};

        for (const auto f : { Family::notch, Family::allPass, Family::peak, Family::comb, Family::formant })
            if (runs (f))
                outputs[(int) f] = saturate (rawFamilyOutput (f, c, d, frequency, q, peakShape, smoothed, modulation));

        if (svRuns)
        {
            svf.setCoefficients (frequency, q);
            const auto mainTaps = svf.processSample (c, d);
            const float mainOutput = SVFCore::tapValue (mainTaps, committedTap);

            SvfTaps switchTaps;
            if (switchNeeded)
            {
                tapSwitchSvf.setCoefficients (frequency, q, sampleRate);
                switchTaps = tapSwitchSvf.processSample (c, d);
            }

            const auto tapOutput = [&] (int tap)
            { return tap == committedTap ? mainOutput : SVFCore::tapValue (switchTaps, tap); };

            const float newValue = tapOutput (newTap);
            const float newRaw = newShelf ? FilterOutputs::shelf (d, newValue, shelfFactor) : newValue;
            float svOutput = saturate (newRaw);

            if (modeFading)
            {
                const float oldValue = tapOutput (oldTap);
                const float oldRaw = oldShelf ? FilterOutputs::shelf (d, oldValue, shelfFactor) : oldValue;
                svOutput = modeWeight * svOutput + (1.0f - modeWeight) * saturate (oldRaw);
            }

            outputs[(int) Family::stateVariable] = svOutput;
        }

        float y = outputs[(int) family];
        if (familyFading)
            y = familyWeight * y + (1.0f - familyWeight) * outputs[(int) familyFade.from];

        if (mixOff)
            continue;
        samples[i] = mixFull ? y : DryWet::mixed (x, y, smoothed[StageSmoothers::mix]);
    }
}

inline void StageFilterPaths::singleFamilyRaw (float* const* channels, int numChannels, int i, const Values& smoothed,
                                               const StageModulation& modulation, float* raw) noexcept
{
    SampleFilterPlan plan;
    planSample (modulation, smoothed[StageSmoothers::resonance], numChannels, plan);
    stepSample (channels, numChannels, i, smoothed, modulation, plan, raw);
}

inline void StageFilterPaths::planShapes (float gainDb, float q, PeakShape& peakShape, float& shelfFactor) noexcept
{
    // What filterSample's prologue gives a sample without crossfades.
    const auto family = familyOf (type);
    peakShape = { 1.0f, q };
    if (family == Family::peak)
    {
        const float a = amplitudeForGain (gainDb);
        peakShape = { a, FilterOutputs::peakQ (a, q) };
    }
    shelfFactor = 0.0f;
    if (family == Family::stateVariable && isShelf (svfType))
        shelfFactor = FilterOutputs::shelfFactor (amplitudeForGain (gainDb));
}

inline void StageFilterPaths::planSample (const StageModulation& modulation, float q, int numChannels,
                                          SampleFilterPlan& plan) noexcept
{
    planShapes (modulation.gainDb, q, plan.peakShape, plan.shelfFactor);
    const auto family = familyOf (type);

    const auto take = [] (auto& core) { return SvfCoefficients { core.g, core.a1, core.k }; };
    for (int c = 0; c < numChannels; ++c)
    {
        const float frequency = c == 0 ? modulation.leftFrequencyHz : modulation.rightFrequencyHz;
        auto& coefficients = plan.coefficients[c];
        switch (family)
        {
            case Family::stateVariable:
                svf.setCoefficients (frequency, q);
                coefficients = take (svf);
                break;
            case Family::notch:
            case Family::allPass:
            case Family::peak:
            {
                auto& core = coreOf (family);
                core.setCoefficients (frequency, family == Family::peak ? plan.peakShape.q : q, sampleRate);
                coefficients = take (core);
                break;
            }
            case Family::comb:
            case Family::formant: break; // they set their own per sample
        }
    }
}

inline void StageFilterPaths::stepSample (float* const* channels, int numChannels, int i, const Values& smoothed,
                                          const StageModulation& modulation, const SampleFilterPlan& plan,
                                          float* raw) noexcept
{
    const auto family = familyOf (type);
    const float q = smoothed[StageSmoothers::resonance];
    const bool shelf = family == Family::stateVariable && isShelf (svfType);

    for (int c = 0; c < numChannels; ++c)
    {
        const float d = StageFilterPathsDetail::drivenInput (smoothed[StageSmoothers::drive], channels[c][i]);

        const auto index = (size_t) c;
        const auto& coefficients = plan.coefficients[c];
        switch (family)
        {
            case Family::stateVariable:
            {
                const float value = SVFCore::tapValue (
                    svfStep (coefficients, svf.integrator1[index], svf.integrator2[index], d), committedTap);
                raw[c] = shelf ? FilterOutputs::shelf (d, value, plan.shelfFactor) : value;
                break;
            }
            case Family::notch:
            case Family::allPass:
            case Family::peak:
            {
                auto& core = coreOf (family);
                raw[c] = tapsOutput (family,
                                     svfStep (coefficients, core.integrator1[index], core.integrator2[index], d), d, q,
                                     plan.peakShape);
                break;
            }
            case Family::comb:
            case Family::formant:
                raw[c] = rawFamilyOutput (family, c, d,
                                          c == 0 ? modulation.leftFrequencyHz : modulation.rightFrequencyHz, q,
                                          plan.peakShape, smoothed, modulation);
                break;
        }
    }
}

inline TwoChannelSvf& StageFilterPaths::coreOf (Family family) noexcept
{
    return family == Family::notch ? notchSvf : (family == Family::allPass ? allPassSvf : peakSvf);
}

inline float StageFilterPaths::tapsOutput (Family family, const SvfTaps& t, float d, float q,
                                           PeakShape peakShape) noexcept
{
    switch (family)
    {
        case Family::notch: return FilterOutputs::notch (t);
        case Family::allPass: return FilterOutputs::allPass (t, q);
        case Family::peak: return FilterOutputs::peak (t, d, q, peakShape.amplitude);
        case Family::stateVariable:
        case Family::comb:
        case Family::formant: break;
    }
    return d;
}

inline float StageFilterPaths::rawFamilyOutput (Family family, int c, float d, float frequency, float q,
                                                PeakShape peakShape, const Values& smoothed,
                                                const StageModulation& modulation) noexcept
{
    switch (family)
    {
        case Family::notch:
            notchSvf.setCoefficients (frequency, q, sampleRate);
            return tapsOutput (family, notchSvf.processSample (c, d), d, q, peakShape);
        case Family::allPass:
            allPassSvf.setCoefficients (frequency, q, sampleRate);
            return tapsOutput (family, allPassSvf.processSample (c, d), d, q, peakShape);
        case Family::peak:
            peakSvf.setCoefficients (frequency, peakShape.q, sampleRate);
            return tapsOutput (family, peakSvf.processSample (c, d), d, q, peakShape);
        case Family::comb: return processCombSample (c, d, smoothed, modulation);
        case Family::formant: return processFormantSample (c, d, smoothed, modulation);
        case Family::stateVariable: break;
    }
    return d;
}

inline float StageFilterPaths::processCombSample (int channel, float driven, const Values& smoothed,
                                                  const StageModulation& modulation) noexcept
{
    // Feedback and damping are per sample; channel 0 always comes first.
    if (channel == 0)
        combCore.setSampleParameters (smoothed[StageSmoothers::combFeedback], smoothed[StageSmoothers::combDamping]);
    return combCore.processSample (channel, driven,
                                   channel == 0 ? modulation.leftFrequencyHz : modulation.rightFrequencyHz);
}

inline float StageFilterPaths::processFormantSample (int channel, float driven, const Values& smoothed,
                                                     const StageModulation& modulation) noexcept
{
    if (channel == 0)
        formantCore.setSampleParameters (modulation.formantVowel, smoothed[StageSmoothers::resonance],
                                         modulation.formantAmount);
    return formantCore.processSample (
        channel, driven, channel == 0 ? modulation.leftFrequencyHz : modulation.rightFrequencyHz, sampleRate);
}

inline void StageFilterPaths::saturateAndMix (float* const* channels, int numChannels, int i, const float* raw,
                                              float mix, bool mixOff, bool mixFull) const noexcept
{
    float y[kMaxChannels] {};
    if (numChannels == 2 && ! libraryTanh)
        EngineApproximations::tanh2 (raw[0], raw[1], y[0], y[1]);
    else
        for (int c = 0; c < numChannels; ++c)
            y[c] = saturate (raw[c]);

    if (mixOff)
        return;

    for (int c = 0; c < numChannels; ++c)
    {
        float& sample = channels[c][i];
        sample = mixFull ? y[c] : DryWet::mixed (sample, y[c], mix);
    }
}

inline float StageFilterPaths::saturate (float v) const noexcept
{
    return libraryTanh ? std::tanh (v) : EngineApproximations::tanh (v);
}

inline float StageFilterPaths::amplitudeForGain (float gainDb) noexcept
{
    if (std::memcmp (&gainDb, &lastAmplitudeGainDb, sizeof (float)) != 0)
    {
        lastAmplitudeGainDb = gainDb;
        lastAmplitude = FilterOutputs::amplitudeForGain (gainDb);
    }
    return lastAmplitude;
}

inline void StageFilterPaths::changeType (int newType) noexcept
{
    const int oldType = type;
    const auto oldFamily = familyOf (oldType);
    const auto newFamily = familyOf (newType);

    if (newType == comb)
    {
        if (oldType != comb)
        {
            familyFade = { switchFadeLength, oldFamily };
            combCore.clear();
        }
    }
    else if (newFamily != oldFamily)
    {
        // A path that has not run since its family was left still holds the audio of
        // that time, which a resonant core would ring out: it starts from cleared states.
        // One that is fading out runs on into the new fade as it is.
        if (! (familyFade.remaining > 0 && familyFade.from == newFamily))
            clearCoreOf (newFamily);
        familyFade = { switchFadeLength, oldFamily };
    }

    const int newSvfType = newFamily == Family::stateVariable ? newType : (int) lowpass;

    // Lowpass, Bandpass and Highpass change among themselves by switching the
    // tap; every change that involves a shelf crossfades.
    bool svfModeFadeStarted = false;
    if (oldFamily == Family::stateVariable && oldType != newSvfType && (isShelf (oldType) || isShelf (newSvfType)))
    {
        svfModeFade = { switchFadeLength, oldType };
        svfModeFadeStarted = true;
    }

    type = newType;
    svfType = newSvfType;

    if (isStateVariableType (newType) && ! svfModeFadeStarted && tapOf (newType) != committedTap)
        commitTap (tapOf (newType));
}
