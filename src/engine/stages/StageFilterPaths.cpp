#include "engine/stages/StageFilterPaths.h"

#include "engine/common/EngineApproximations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using Sm = StageSmoothers;

// The driven input of a sample; a non-finite product is taken as silence.
inline float drivenInput (float drive, float x) noexcept
{
    const float d = drive * x;
    return std::isfinite (d) ? d : 0.0f;
}
} // namespace

void StageFilterPaths::prepare (double newSampleRate, int numChannels, int newType, int fadeLength)
{
    sampleRate = newSampleRate;
    switchFadeLength = fadeLength;
    type = newType;
    svf.sampleRate = newSampleRate;
    // The stage loop indexes at most two channels; the integrators always cover
    // them, whatever channel count the host announced.
    svf.setNumChannels (kMaxChannels);
    svf.updateCoefficients();

    notchSvf.resetState();
    tapSwitchSvf.resetState();
    peakSvf.resetState();
    allPassSvf.resetState();
    combCore.prepare (newSampleRate, numChannels);
    formantCore.reset();

    svfType = isStateVariableType (newType) ? newType : (int) lowpass;
}

void StageFilterPaths::reset (int newType) noexcept
{
    type = newType;
    svf.resetState();
    notchSvf.resetState();
    tapSwitchSvf.resetState();
    peakSvf.resetState();
    combCore.clear();
    formantCore.reset();
    allPassSvf.resetState();

    familyFade.remaining = 0;
    svfModeFade.remaining = 0;
    tapSwitchActive = false;
    commitTap (tapOf (newType));
}

void StageFilterPaths::changeType (int newType) noexcept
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

void StageFilterPaths::commitTap (int tap) noexcept
{
    committedTap = tap;
    svf.outputTap = tap;
}

void StageFilterPaths::beginBlock (StageChunkScratch& scratch, bool libraryFunctions) noexcept
{
    chunk = &scratch;
    libraryTanh = libraryFunctions;
    formantCore.libraryFunctions = libraryFunctions;
}

void StageFilterPaths::countDownFades() noexcept
{
    if (familyFade.remaining > 0)
        --familyFade.remaining;

    if (svfModeFade.remaining > 0 && --svfModeFade.remaining == 0 && isStateVariableType (type))
        commitTap (tapOf (type));
}

void StageFilterPaths::filterSample (float* const* channels, int numChannels, int i, const Values& smoothed,
                                     const StageModulation& modulation, bool mixOff, bool mixFull) noexcept
{
    const auto family = familyOf (type);
    const bool familyFading = familyFade.remaining > 0;
    const auto runs = [&] (Family f) { return family == f || (familyFading && familyFade.from == f); };

    const bool peakRuns = runs (Family::peak);
    const bool svRuns = runs (Family::stateVariable);

    const float q = smoothed[Sm::resonance];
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

    // A tap other than the committed one comes from a second core that starts
    // from cleared integrators the first time it is needed.
    bool switchNeeded = false;
    if (svRuns)
        switchNeeded = newTap != committedTap || (modeFading && oldTap != committedTap);
    if (switchNeeded && ! tapSwitchActive)
    {
        tapSwitchSvf.resetState();
        tapSwitchActive = true;
    }
    else if (! switchNeeded)
    {
        tapSwitchActive = false;
    }

    // One family heard, with no crossfade of family, shelf or tap: its output alone,
    // both channels saturated together.
    if (! familyFading && ! modeFading && ! switchNeeded)
    {
        float raw[kMaxChannels] {};
        singleFamilyRaw (channels, numChannels, i, smoothed, modulation, raw);
        saturateAndMix (channels, numChannels, i, raw, smoothed[Sm::mix], mixOff, mixFull);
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
        const float d = drivenInput (smoothed[Sm::drive], x);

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
        samples[i] = mixFull ? y : x + (y - x) * smoothed[Sm::mix];
    }
}

void StageFilterPaths::singleFamilyRaw (float* const* channels, int numChannels, int i, const Values& smoothed,
                                        const StageModulation& modulation, float* raw) noexcept
{
    SampleFilterPlan plan;
    planSample (modulation, smoothed[Sm::resonance], numChannels, plan);
    stepSample (channels, numChannels, i, smoothed, modulation, plan, raw);
}

void StageFilterPaths::planShapes (float gainDb, float q, PeakShape& peakShape, float& shelfFactor) noexcept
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

void StageFilterPaths::planSample (const StageModulation& modulation, float q, int numChannels,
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

void StageFilterPaths::planChunk (int count, float q, int numChannels, bool fromLanes) noexcept
{
    // The chunk's channel frequencies and gains: the mapping's lanes where it filled them,
    // otherwise gathered from the samples' modulation.
    float gathered[kMaxChannels + 1][kChunk];
    const float* cutoffs[kMaxChannels] { chunk->restingLanes.leftFrequencyHz, chunk->restingLanes.rightFrequencyHz };
    const float* gains = chunk->restingLanes.gainDb;
    if (! fromLanes)
    {
        for (int k = 0; k < count; ++k)
        {
            gathered[0][k] = chunk->chunkModulation[k].leftFrequencyHz;
            gathered[1][k] = chunk->chunkModulation[k].rightFrequencyHz;
            gathered[2][k] = chunk->chunkModulation[k].gainDb;
        }
        cutoffs[0] = gathered[0];
        cutoffs[1] = gathered[1];
        gains = gathered[2];
    }

    // The shapes planShapes gives, with the family's choice taken once for the chunk.
    // (Only the peak reads its shapes and only a shelf its factors.)
    const auto family = familyOf (type);
    if (family == Family::peak)
        for (int k = 0; k < count; ++k)
        {
            const float a = amplitudeForGain (gains[k]);
            chunk->chunkPeakShapes[k] = { a, FilterOutputs::peakQ (a, q) };
        }
    if (family == Family::stateVariable && isShelf (svfType))
        for (int k = 0; k < count; ++k)
            chunk->chunkShelfFactors[k] = FilterOutputs::shelfFactor (amplitudeForGain (gains[k]));

    if (! stepsAStateVariableCore (family) || count <= 0 || numChannels <= 0)
        return;

    // Each channel's coefficients in one batch: they are a pure function of cutoff, Q and
    // rate, so computing a repeat again gives what a core's memory would.
    float qs[kChunk];
    if (family == Family::peak)
        for (int k = 0; k < count; ++k)
            qs[k] = chunk->chunkPeakShapes[k].q;
    else
        std::fill (qs, qs + count, q);

    const double rate = family == Family::stateVariable ? svf.sampleRate : sampleRate;
    for (int c = 0; c < numChannels; ++c)
        chunk->chunkCoefficients[c].compute (cutoffs[c], qs, count, rate);

    // The core ends as the sample-by-sample road leaves it: set to the last inputs.
    const int lastChannel = numChannels - 1, last = count - 1;
    const float lastCutoff = cutoffs[lastChannel][last];
    if (family == Family::stateVariable)
        svf.setCoefficients (lastCutoff, qs[last], chunk->chunkCoefficients[lastChannel][last]);
    else
        coreOf (family).setCoefficients (lastCutoff, qs[last], sampleRate, chunk->chunkCoefficients[lastChannel][last]);
}

void StageFilterPaths::stepSample (float* const* channels, int numChannels, int i, const Values& smoothed,
                                   const StageModulation& modulation, const SampleFilterPlan& plan, float* raw) noexcept
{
    const auto family = familyOf (type);
    const float q = smoothed[Sm::resonance];
    const bool shelf = family == Family::stateVariable && isShelf (svfType);

    for (int c = 0; c < numChannels; ++c)
    {
        const float d = drivenInput (smoothed[Sm::drive], channels[c][i]);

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

void StageFilterPaths::filterChunk (float* const* channels, int numChannels, int start, int count, const Values& held,
                                    bool fromLanes, bool mixOff, bool mixFull) noexcept
{
    planChunk (count, held[Sm::resonance], numChannels, fromLanes);
    stepChunk (channels, numChannels, start, count, held);
    saturateAndMixChunk (channels, numChannels, start, count, held[Sm::mix], mixOff, mixFull);
}

void StageFilterPaths::stepChunk (const float* const* channels, int numChannels, int start, int count,
                                  const Values& held) noexcept
{
    // A block without channels has nothing to step (and no first channel to read).
    if (numChannels <= 0)
        return;

    const auto family = familyOf (type);
    const float drive = held[Sm::drive];
    const float q = held[Sm::resonance];
    const auto driven = [drive] (float x) { return drivenInput (drive, x); };

    if (! stepsAStateVariableCore (family))
    {
        // Comb and formant keep their own state and coefficients: sample by sample, as
        // the per-sample road takes them.
        for (int k = 0; k < count; ++k)
            for (int c = 0; c < numChannels; ++c)
            {
                const auto& modulation = chunk->chunkModulation[k];
                chunk->rawChunk[c][k] = rawFamilyOutput (family, c, driven (channels[c][start + k]),
                                                         c == 0 ? modulation.leftFrequencyHz
                                                                : modulation.rightFrequencyHz,
                                                         q, PeakShape { 1.0f, q }, held, modulation);
            }
        return;
    }

    // The integrators stay in registers for the whole chunk, and the two channels'
    // steps (independent of each other) are written side by side.
    const auto run = [&] (float* integrator1, float* integrator2, auto output)
    {
        const float* left = channels[0] + start;
        float s1 = integrator1[0], s2 = integrator2[0];
        if (numChannels > 1)
        {
            const float* right = channels[1] + start;
            float r1 = integrator1[1], r2 = integrator2[1];
            for (int k = 0; k < count; ++k)
            {
                const float dl = driven (left[k]);
                const float dr = driven (right[k]);
                chunk->rawChunk[0][k] = output (k, dl, svfStep (chunk->chunkCoefficients[0][k], s1, s2, dl));
                chunk->rawChunk[1][k] = output (k, dr, svfStep (chunk->chunkCoefficients[1][k], r1, r2, dr));
            }
            integrator1[1] = r1;
            integrator2[1] = r2;
        }
        else
        {
            for (int k = 0; k < count; ++k)
            {
                const float d = driven (left[k]);
                chunk->rawChunk[0][k] = output (k, d, svfStep (chunk->chunkCoefficients[0][k], s1, s2, d));
            }
        }
        integrator1[0] = s1;
        integrator2[0] = s2;
    };

    switch (family)
    {
        case Family::stateVariable:
        {
            const int tap = committedTap;
            if (isShelf (svfType))
                run (svf.integrator1.data(), svf.integrator2.data(),
                     [this, tap] (int k, float d, const SvfTaps& taps)
                     { return FilterOutputs::shelf (d, SVFCore::tapValue (taps, tap), chunk->chunkShelfFactors[k]); });
            else
                run (svf.integrator1.data(), svf.integrator2.data(),
                     [tap] (int, float, const SvfTaps& taps) { return SVFCore::tapValue (taps, tap); });
            break;
        }
        case Family::notch:
            run (notchSvf.integrator1.data(), notchSvf.integrator2.data(),
                 [] (int, float, const SvfTaps& taps) { return FilterOutputs::notch (taps); });
            break;
        case Family::allPass:
            run (allPassSvf.integrator1.data(), allPassSvf.integrator2.data(),
                 [q] (int, float, const SvfTaps& taps) { return FilterOutputs::allPass (taps, q); });
            break;
        case Family::peak:
        case Family::comb:
        case Family::formant:
            run (peakSvf.integrator1.data(), peakSvf.integrator2.data(),
                 [this, q] (int k, float d, const SvfTaps& taps)
                 { return FilterOutputs::peak (taps, d, q, chunk->chunkPeakShapes[k].amplitude); });
            break;
    }
}

TwoChannelSvf& StageFilterPaths::coreOf (Family family) noexcept
{
    return family == Family::notch ? notchSvf : (family == Family::allPass ? allPassSvf : peakSvf);
}

float StageFilterPaths::tapsOutput (Family family, const SvfTaps& t, float d, float q, PeakShape peakShape) noexcept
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

float StageFilterPaths::rawFamilyOutput (Family family, int c, float d, float frequency, float q, PeakShape peakShape,
                                         const Values& smoothed, const StageModulation& modulation) noexcept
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

float StageFilterPaths::processCombSample (int channel, float driven, const Values& smoothed,
                                           const StageModulation& modulation) noexcept
{
    // Feedback and damping are per sample; channel 0 always comes first.
    if (channel == 0)
        combCore.setSampleParameters (smoothed[Sm::combFeedback], smoothed[Sm::combDamping]);
    return combCore.processSample (channel, driven,
                                   channel == 0 ? modulation.leftFrequencyHz : modulation.rightFrequencyHz);
}

float StageFilterPaths::processFormantSample (int channel, float driven, const Values& smoothed,
                                              const StageModulation& modulation) noexcept
{
    if (channel == 0)
        formantCore.setSampleParameters (modulation.formantVowel, smoothed[Sm::resonance], modulation.formantAmount);
    return formantCore.processSample (
        channel, driven, channel == 0 ? modulation.leftFrequencyHz : modulation.rightFrequencyHz, sampleRate);
}

void StageFilterPaths::saturateAndMix (float* const* channels, int numChannels, int i, const float* raw, float mix,
                                       bool mixOff, bool mixFull) const noexcept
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
        sample = mixFull ? y[c] : sample + (y[c] - sample) * mix;
    }
}

void StageFilterPaths::saturateAndMixChunk (float* const* channels, int numChannels, int start, int count, float mix,
                                            bool mixOff, bool mixFull) noexcept
{
    // The saturation has no other effect than its output.
    if (mixOff)
        return;

    for (int c = 0; c < numChannels; ++c)
    {
        float* y = chunk->rawChunk[c];
        if (libraryTanh)
            for (int k = 0; k < count; ++k)
                y[k] = std::tanh (y[k]);
        else
            EngineApproximations::tanhMany (y, y, count);

        float* samples = channels[c] + start;
        if (mixFull)
            std::copy (y, y + count, samples);
        else
            for (int k = 0; k < count; ++k)
                samples[k] = samples[k] + (y[k] - samples[k]) * mix;
    }
}

float StageFilterPaths::saturate (float v) const noexcept
{
    return libraryTanh ? std::tanh (v) : EngineApproximations::tanh (v);
}

float StageFilterPaths::amplitudeForGain (float gainDb) noexcept
{
    if (std::memcmp (&gainDb, &lastAmplitudeGainDb, sizeof (float)) != 0)
    {
        lastAmplitudeGainDb = gainDb;
        lastAmplitude = FilterOutputs::amplitudeForGain (gainDb);
    }
    return lastAmplitude;
}
