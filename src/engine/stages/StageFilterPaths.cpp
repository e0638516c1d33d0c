#include "engine/stages/StageFilterPaths.h"

#include "engine/common/EngineApproximations.h"
#include "engine/common/Exp2Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using Sm = StageSmoothers;

// The chunk's amplitudes padded to whole vectors with the last (lanes past count are never
// read).
int padToVectors (float* amplitudes, int count) noexcept
{
    const int padded = (count + 3) & ~3;
    std::fill (amplitudes + count, amplitudes + padded, count > 0 ? amplitudes[count - 1] : 1.0f);
    return padded;
}

// Per sample, the peak's Q (FilterOutputs::peakQ) and the weight of its band term
// (FilterOutputs::peakScale), four at a time with the float forms' steps on every lane: a
// moving gain otherwise takes a division per sample and channel in the filter's loop.
void peakShapesInLanes (float* amplitudes, int count, float q, float* qs, float* scales) noexcept
{
    using Lanes::Float4;
    const Float4 zero {}, one = zero + 1.0f, lowest = zero + FilterOutputs::kMinQ,
                          highest = zero + FilterOutputs::kMaxQ;
    const int padded = padToVectors (amplitudes, count);
    for (int k = 0; k < padded; k += 4)
    {
        const Float4 amplitude = Lanes::load<Float4> (amplitudes + k);
        const Float4 scaled = amplitude * q;
        Lanes::store (qs + k, scaled < lowest ? lowest : (scaled > highest ? highest : scaled));
        Lanes::store (scales + k, amplitude - one / amplitude);
    }
}

// The shelf's factor (FilterOutputs::shelfFactor) of each amplitude, four at a time.
void shelfFactorsInLanes (float* amplitudes, int count, float* factors) noexcept
{
    using Lanes::Float4;
    const int padded = padToVectors (amplitudes, count);
    for (int k = 0; k < padded; k += 4)
    {
        const Float4 amplitude = Lanes::load<Float4> (amplitudes + k);
        Lanes::store (factors + k, amplitude * amplitude - 1.0f);
    }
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

void StageFilterPaths::clearCoreOf (Family family) noexcept
{
    switch (family)
    {
        case Family::stateVariable:
            svf.resetState();
            // The tap-switch core starts from cleared states when it is next needed.
            tapSwitchActive = false;
            break;
        case Family::notch: notchSvf.resetState(); break;
        case Family::peak: peakSvf.resetState(); break;
        case Family::allPass: allPassSvf.resetState(); break;
        case Family::formant: formantCore.reset(); break;
        case Family::comb: break;
    }
}

void StageFilterPaths::beginBlock (StageChunkScratch& scratch, bool libraryFunctions) noexcept
{
    chunk = &scratch;
    libraryTanh = libraryFunctions;
    formantCore.libraryFunctions = libraryFunctions;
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
    const bool peakFamily = family == Family::peak;
    const bool shelf = family == Family::stateVariable && isShelf (svfType);
    float qs[kChunk];
    if (peakFamily || shelf)
    {
        float amplitudes[kChunk];
        chunkAmplitudes (gains, count, amplitudes);
        if (peakFamily)
            peakShapesInLanes (amplitudes, count, q, qs, chunk->chunkPeakScales);
        else
            shelfFactorsInLanes (amplitudes, count, chunk->chunkShelfFactors);
    }

    if (! stepsAStateVariableCore (family) || count <= 0 || numChannels <= 0)
        return;

    // Each channel's coefficients in one batch: they are a pure function of cutoff, Q and
    // rate, so computing a repeat again gives what a core's memory would.
    if (! peakFamily)
        std::fill (qs, qs + count, q);

    // Without a stereo skew both channels take the same cutoffs: the second channel then
    // takes the first's coefficients (a pure function of cutoff, Q and rate) instead of
    // computing the same tangents again.
    const double rate = family == Family::stateVariable ? svf.sampleRate : sampleRate;
    auto* batches = chunk->chunkCoefficients;
    for (int c = 0; c < numChannels; ++c)
    {
        if (c > 0 && std::memcmp (cutoffs[c], cutoffs[0], sizeof (float) * (size_t) count) == 0)
        {
            std::copy (batches[0].g, batches[0].g + count, batches[c].g);
            std::copy (batches[0].a1, batches[0].a1 + count, batches[c].a1);
            std::copy (batches[0].k, batches[0].k + count, batches[c].k);
            continue;
        }
        batches[c].compute (cutoffs[c], qs, count, rate);
    }

    // The core ends as the sample-by-sample road leaves it: set to the last inputs.
    const int lastChannel = numChannels - 1, last = count - 1;
    const float lastCutoff = cutoffs[lastChannel][last];
    if (family == Family::stateVariable)
        svf.setCoefficients (lastCutoff, qs[last], chunk->chunkCoefficients[lastChannel][last]);
    else
        coreOf (family).setCoefficients (lastCutoff, qs[last], sampleRate, chunk->chunkCoefficients[lastChannel][last]);
}

void StageFilterPaths::chunkAmplitudes (const float* gains, int count, float* amplitudes) noexcept
{
    // A gain that holds over the chunk takes its amplitude once (and keeps it); a moving one
    // takes the library's powers in lanes.
    if (Lanes::allSameBits (gains, count))
    {
        std::fill (amplitudes, amplitudes + count, count > 0 ? amplitudeForGain (gains[0]) : 1.0f);
        return;
    }
    for (int k = 0; k < count; ++k)
        amplitudes[k] = gains[k] / 40.0f;
    Exp2Lanes::tenToThe (amplitudes, amplitudes, count);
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
    const auto driven = [drive] (float x) { return StageFilterPathsDetail::drivenInput (drive, x); };

    if (family == Family::comb)
    {
        float frequencies[kMaxChannels][kChunk];
        for (int k = 0; k < count; ++k)
        {
            frequencies[0][k] = chunk->chunkModulation[k].leftFrequencyHz;
            frequencies[1][k] = chunk->chunkModulation[k].rightFrequencyHz;
        }
        const float* channelFrequencies[kMaxChannels] { frequencies[0], frequencies[1] };
        stepCombChunk (channels, numChannels, start, count, held, channelFrequencies);
        return;
    }

    if (family == Family::formant && count > 1)
    {
        // A vowel or frequency that moves through the chunk takes the whole chunk at once in
        // lanes; the rest as rawFamilyOutput takes it, sample by sample.
        float vowels[kChunk], amounts[kChunk], frequencies[kMaxChannels][kChunk], drivenInputs[kMaxChannels][kChunk];
        for (int k = 0; k < count; ++k)
        {
            const auto& modulation = chunk->chunkModulation[k];
            vowels[k] = modulation.formantVowel;
            amounts[k] = modulation.formantAmount;
            frequencies[0][k] = modulation.leftFrequencyHz;
            frequencies[1][k] = modulation.rightFrequencyHz;
        }
        const int channelsTaken = std::min (numChannels, (int) kMaxChannels);
        bool moving = ! Lanes::allSameBits (vowels, count);
        for (int c = 0; c < channelsTaken; ++c)
            moving = moving || ! Lanes::allSameBits (frequencies[c], count);
        if (moving)
        {
            FormantCore::Chunk formantChunk;
            formantChunk.count = count;
            formantChunk.numChannels = channelsTaken;
            formantChunk.vowel = vowels;
            formantChunk.amount = amounts;
            formantChunk.smoothedQ = q;
            formantChunk.sampleRate = sampleRate;
            for (int c = 0; c < channelsTaken; ++c)
            {
                StageFilterPathsDetail::drivenInputs (drive, channels[c] + start, count, drivenInputs[c]);
                formantChunk.frequencyHz[c] = frequencies[c];
                formantChunk.driven[c] = drivenInputs[c];
                formantChunk.raw[c] = chunk->rawChunk[c];
            }
            if (formantCore.processChunk (formantChunk, chunk->formantScratch))
                return;
        }
    }

    if (! stepsAStateVariableCore (family))
    {
        // The formant keeps its own state and coefficients: sample by sample, as the
        // per-sample road takes it.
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

    stepChunkCores (channels, numChannels, start, count, held, nullptr);
}

void StageFilterPaths::stepCombChunk (const float* const* channels, int numChannels, int start, int count,
                                      const Values& held, const float* const* frequencies) noexcept
{
    // The chunk's delays and line positions in lanes, then the line steps alone.
    static_assert (CombCore::kMaxChunk >= kChunk, "a chunk fits the comb's");
    const float drive = held[Sm::drive];
    float drivenInputs[kMaxChannels][kChunk];
    CombCore::Chunk combChunk;
    combChunk.count = count;
    combChunk.numChannels = std::min (numChannels, (int) kMaxChannels);
    combChunk.feedback = held[Sm::combFeedback];
    combChunk.damping = held[Sm::combDamping];
    for (int c = 0; c < combChunk.numChannels; ++c)
    {
        StageFilterPathsDetail::drivenInputs (drive, channels[c] + start, count, drivenInputs[c]);
        combChunk.frequencyHz[c] = frequencies[c];
        combChunk.driven[c] = drivenInputs[c];
        combChunk.raw[c] = chunk->rawChunk[c];
    }
    combCore.processChunk (combChunk);
}

void StageFilterPaths::stepChunkCores (const float* const* channels, int numChannels, int start, int count,
                                       const Values& held, const SampleFilterPlan* plan) noexcept
{
    if (plan == nullptr)
    {
        const auto* batches = chunk->chunkCoefficients;
        const float* peakScales = chunk->chunkPeakScales;
        const float* shelfFactors = chunk->chunkShelfFactors;
        stepChunkCoresWith (
            channels, numChannels, start, count, held, [batches] (int c, int k) { return batches[c][k]; },
            [peakScales] (int k) { return peakScales[k]; }, [shelfFactors] (int k) { return shelfFactors[k]; });
        return;
    }

    // Held coefficients: the same every sample, kept out of the loop.
    const SvfCoefficients held0 = plan->coefficients[0];
    const SvfCoefficients held1 = plan->coefficients[numChannels > 1 ? 1 : 0];
    const float scale = FilterOutputs::peakScale (plan->peakShape.amplitude);
    const float factor = plan->shelfFactor;
    stepChunkCoresWith (
        channels, numChannels, start, count, held, [held0, held1] (int c, int) { return c == 0 ? held0 : held1; },
        [scale] (int) { return scale; }, [factor] (int) { return factor; });
}

template <typename Coefficients, typename PeakScale, typename ShelfFactor>
void StageFilterPaths::stepChunkCoresWith (const float* const* channels, int numChannels, int start, int count,
                                           const Values& held, Coefficients coefficients, PeakScale peakScale,
                                           ShelfFactor shelfFactor) noexcept
{
    const auto family = familyOf (type);
    const float drive = held[Sm::drive];
    const float q = held[Sm::resonance];
    const auto driven = [drive] (float x) { return StageFilterPathsDetail::drivenInput (drive, x); };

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
                chunk->rawChunk[0][k] = output (k, dl, svfStep (coefficients (0, k), s1, s2, dl));
                chunk->rawChunk[1][k] = output (k, dr, svfStep (coefficients (1, k), r1, r2, dr));
            }
            integrator1[1] = r1;
            integrator2[1] = r2;
        }
        else
        {
            for (int k = 0; k < count; ++k)
            {
                const float d = driven (left[k]);
                chunk->rawChunk[0][k] = output (k, d, svfStep (coefficients (0, k), s1, s2, d));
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
                     [tap, &shelfFactor] (int k, float d, const SvfTaps& taps)
                     { return FilterOutputs::shelf (d, SVFCore::tapValue (taps, tap), shelfFactor (k)); });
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
                 [q, &peakScale] (int k, float d, const SvfTaps& taps)
                 {
                     float out;
                     FilterOutputs::peak (taps, d, q, peakScale (k), out);
                     return out;
                 });
            break;
    }
}

void StageFilterPaths::filterSettled (float* const* channels, int numChannels, int numSamples, const Values& held,
                                      const StageModulation& modulation, bool mixOff, bool mixFull) noexcept
{
    const auto family = familyOf (type);
    const bool cores = stepsAStateVariableCore (family) && numChannels > 0;

    // The plan of one sample: the gain's shapes, and each channel's coefficients set on
    // the core as the sample-by-sample road sets them (so the core ends as it leaves it).
    SampleFilterPlan plan;
    if (cores)
        planSample (modulation, held[Sm::resonance], numChannels, plan);

    // A comb takes nothing of the modulation but its channel frequencies.
    float combFrequencies[kMaxChannels][kChunk];
    const float* settledFrequencies[kMaxChannels] { combFrequencies[0], combFrequencies[1] };
    if (family == Family::comb)
    {
        std::fill (combFrequencies[0], combFrequencies[0] + kChunk, modulation.leftFrequencyHz);
        std::fill (combFrequencies[1], combFrequencies[1] + kChunk, modulation.rightFrequencyHz);
    }

    for (int start = 0; start < numSamples; start += kChunk)
    {
        const int count = std::min (kChunk, numSamples - start);
        if (cores)
            stepChunkCores (channels, numChannels, start, count, held, &plan);
        else if (family == Family::comb)
            stepCombChunk (channels, numChannels, start, count, held, settledFrequencies);
        else
        {
            // The formant reads each sample's modulation from the chunk's records.
            std::fill (chunk->chunkModulation, chunk->chunkModulation + count, modulation);
            planChunk (count, held[Sm::resonance], numChannels, false);
            stepChunk (channels, numChannels, start, count, held);
        }
        saturateAndMixChunk (channels, numChannels, start, count, held[Sm::mix], mixOff, mixFull);
    }
}

void StageFilterPaths::describeSettled (int numChannels, const Values& held, const StageModulation& modulation,
                                        bool mixOff, bool mixFull, SettledStageLanes::Stage& stage) noexcept
{
    using Stage = SettledStageLanes::Stage;
    const auto family = familyOf (type);

    SampleFilterPlan plan;
    planSample (modulation, held[Sm::resonance], numChannels, plan);
    for (int c = 0; c < kMaxChannels; ++c)
    {
        const auto& coefficients = plan.coefficients[std::min (c, numChannels - 1)];
        stage.g[c] = coefficients.g;
        stage.gPlusK[c] = coefficients.g + coefficients.k;
        stage.a1[c] = coefficients.a1;
    }

    auto& core = family == Family::stateVariable ? svf : coreOf (family);
    stage.integrator1 = core.integrator1.data();
    stage.integrator2 = core.integrator2.data();

    stage.output = family == Family::notch     ? Stage::notch
                   : family == Family::allPass ? Stage::allPass
                   : family == Family::peak    ? Stage::peak
                                               : Stage::tap;
    stage.tapIndex = committedTap;
    stage.shelf = family == Family::stateVariable && isShelf (svfType);
    stage.shelfFactor = plan.shelfFactor;
    stage.peakScale = FilterOutputs::peakScale (plan.peakShape.amplitude);
    stage.q = held[Sm::resonance];
    stage.drive = held[Sm::drive];
    stage.mix = held[Sm::mix];
    stage.mixOff = mixOff;
    stage.mixFull = mixFull;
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
        {
            // Eight at a time in the settled lanes' fused forms where they run (the same
            // floats), the rest as tanhMany takes them.
            const int inLanes = SettledStageLanes::available() ? count & ~7 : 0;
            SettledStageLanes::saturate (y, y, inLanes);
            EngineApproximations::tanhMany (y + inLanes, y + inLanes, count - inLanes);
        }

        float* samples = channels[c] + start;
        if (mixFull)
            std::copy (y, y + count, samples);
        else
            for (int k = 0; k < count; ++k)
                samples[k] = DryWet::mixed (samples[k], y[k], mix);
    }
}
