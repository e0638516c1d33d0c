#include "engine/drift/DriftEngine.h"

#include <juce_core/juce_core.h>

#include "engine/common/EngineApproximations.h"
#include "engine/common/Lanes.h"
#include "params/ParameterSanitiser.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace
{
using ParameterSanitiser::finiteOr;

constexpr float kTwoPi = juce::MathConstants<float>::twoPi;
constexpr float kHalfPi = juce::MathConstants<float>::halfPi;

// Moves a phase on by increment and wraps it into [0, 1) by subtracting 1 once, as a
// compensated sum: the step adds what the rounding of the earlier sums left out (carry),
// and carry takes what this sum's rounding leaves out. (sum - phase) is the part of the
// step the float sum took in, exactly while the phase is not smaller than the step, which
// it is only for the sample after a wrap; subtracting 1 from a sum in [1, 2) is exact.
// Written once for a float and four lanes of floats, so both give the same bits; the
// build must not reassociate float sums, or the carry would fold away to 0.
template <typename Float>
void advancePhase (Float& phase, Float& carry, Float increment) noexcept
{
    const Float step = increment + carry;
    const Float sum = phase + step;
    carry = step - (sum - phase);
    if constexpr (std::is_same_v<Float, float>)
        phase = sum >= 1.0f ? sum - 1.0f : sum;
    else
        phase = Lanes::select (sum >= Lanes::splat<Float> (1.0f), sum - Lanes::splat<Float> (1.0f), sum);
}
} // namespace

void DriftEngine::MotionChannelState::resetToSeed (long long seed) noexcept
{
    wowPhase = driftPhase = flutterPhase = rateWanderPhase = 0.0f;
    wowCarry = driftCarry = flutterCarry = rateWanderCarry = 0.0f;
    driftStream.restart (seed + 1);
    flutterStream.restart (seed + 2);
    rateStream.restart (seed + 3);
}

DriftEngine::ParameterValues DriftEngine::ParameterValues::fromRaw (float enabledRaw, float amountRaw, float rateRaw,
                                                                    float flutterRaw, float stereoRaw,
                                                                    float modeRaw) noexcept
{
    ParameterValues values;
    values.enabled = ParameterSanitiser::flag (enabledRaw);
    values.amountPercent = finiteOr (amountRaw, values.amountPercent);
    values.rateHz = finiteOr (rateRaw, values.rateHz);
    values.flutterPercent = finiteOr (flutterRaw, values.flutterPercent);
    values.stereoPercent = finiteOr (stereoRaw, values.stereoPercent);
    values.mode = std::isfinite (modeRaw) ? (int) std::clamp (modeRaw, -1.0e6f, 1.0e6f) : 0;
    return values;
}

DriftEngine::GeneratorSteps DriftEngine::GeneratorSteps::at (double rateHz, double dt) noexcept
{
    const auto rate = std::max (rateHz, 0.001);
    GeneratorSteps steps;
    steps.rateWander = (float) (0.2 * rate * dt);
    steps.wow = (float) (rate * dt);
    steps.drift = (float) (0.12 * dt);
    steps.flutter = (float) ((4.0 * rate + 3.0) * dt);
    return steps;
}

float DriftEngine::stepTapeGenerators (MotionChannelState& state, const GeneratorSteps& steps, float& drift,
                                       float& flicker) noexcept
{
    // The wow's speed wanders by up to 15 % along segments of 5 / rate seconds.
    const auto wander = state.rateStream.step (state.rateWanderPhase);
    advancePhase (state.rateWanderPhase, state.rateWanderCarry, steps.rateWander);
    advancePhase (state.wowPhase, state.wowCarry, std::max (0.0f, (1.0f + 0.15f * wander) * steps.wow));

    drift = state.driftStream.step (state.driftPhase);
    advancePhase (state.driftPhase, state.driftCarry, steps.drift);

    flicker = state.flutterStream.step (state.flutterPhase);
    advancePhase (state.flutterPhase, state.flutterCarry, steps.flutter);
    return state.wowPhase;
}

float DriftEngine::stepVinylGenerators (MotionChannelState& state, const GeneratorSteps& steps, float& drift,
                                        float& flicker) noexcept
{
    advancePhase (state.wowPhase, state.wowCarry, std::max (0.0f, steps.wow));

    drift = state.driftStream.step (state.driftPhase);
    advancePhase (state.driftPhase, state.driftCarry, steps.drift);

    flicker = state.flutterStream.step (state.flutterPhase);
    advancePhase (state.flutterPhase, state.flutterCarry, steps.flutter);
    return state.wowPhase;
}

namespace
{
// Four floats side by side, one generator a lane.
using Lanes::Float4;
using Lanes::Mask4;
using Lanes::select;

Float4 splat (float x) noexcept { return Lanes::splat<Float4> (x); }

bool anySet (Mask4 mask) noexcept { return Lanes::anyOf (mask); }

// The four generators side by side, one lane each (tape left, tape right, vinyl left,
// vinyl right): their wow phases and their random lines. Every lane runs the float
// operations of the generator steps above, in their order, so the values are bit for
// bit those of stepping the generators one by one.
struct GeneratorLanes
{
    // One random line per lane: RandomSegmentStream::step, with its phase.
    struct Line
    {
        Float4 phase {}, carry {}, lastPhase {}, from {}, to {};
        RandomSegmentStream* streams[4] {};
        int numLanes = 4;

        void load (int lane, RandomSegmentStream& stream, float linePhase, float lineCarry) noexcept
        {
            streams[lane] = &stream;
            phase[lane] = linePhase;
            carry[lane] = lineCarry;
            lastPhase[lane] = stream.lastPhase;
            from[lane] = stream.from;
            to[lane] = stream.to;
        }

        void store (int lane, float& linePhase, float& lineCarry) const noexcept
        {
            auto& stream = *streams[lane];
            linePhase = phase[lane];
            lineCarry = carry[lane];
            stream.lastPhase = lastPhase[lane];
            stream.from = from[lane];
            stream.to = to[lane];
        }

        // The value at the current phase (a new segment where the phase wrapped), then
        // the phase moves on by increment.
        Float4 step (Float4 increment) noexcept
        {
            // A phase that is not finite counts as 0 (x - x is 0 exactly for finite x).
            const auto finite = select ((phase - phase) == splat (0.0f), phase, splat (0.0f));
            const auto restart = (lastPhase < splat (0.0f)) | (lastPhase > finite);
            if (anySet (restart))
                startSegments (restart);
            lastPhase = finite;
            const auto value = from + (to - from) * finite;
            advancePhase (phase, carry, increment);
            return value;
        }

        void startSegments (Mask4 restart) noexcept
        {
            for (int i = 0; i < numLanes; ++i)
            {
                if (restart[i] == 0)
                    continue;
                auto& stream = *streams[i];
                stream.from = from[i];
                stream.to = to[i];
                stream.startSegment();
                from[i] = stream.from;
                to[i] = stream.to;
            }
        }
    };

    Float4 wowPhase {}, wowCarry {};
    Line rate, drift, flutter; // rate: the tape's wander, lanes 0 and 1 only

    explicit GeneratorLanes (DriftEngine::MotionChannelState* const* states) noexcept
    {
        rate.numLanes = 2;
        for (int i = 0; i < 4; ++i)
        {
            auto& state = *states[i];
            wowPhase[i] = state.wowPhase;
            wowCarry[i] = state.wowCarry;
            drift.load (i, state.driftStream, state.driftPhase, state.driftCarry);
            flutter.load (i, state.flutterStream, state.flutterPhase, state.flutterCarry);
            if (i < 2)
                rate.load (i, state.rateStream, state.rateWanderPhase, state.rateWanderCarry);
        }
        // The vinyl lanes of the wander stay at phase 0 with both ends 0: their value is
        // exactly 0, which leaves the vinyl's wow increment as it is, and they never wrap.
    }

    void store (DriftEngine::MotionChannelState* const* states) const noexcept
    {
        for (int i = 0; i < 4; ++i)
        {
            auto& state = *states[i];
            state.wowPhase = wowPhase[i];
            state.wowCarry = wowCarry[i];
            drift.store (i, state.driftPhase, state.driftCarry);
            flutter.store (i, state.flutterPhase, state.flutterCarry);
            if (i < 2)
                rate.store (i, state.rateWanderPhase, state.rateWanderCarry);
        }
    }

    // One sample of stepTapeGenerators on the tape lanes and stepVinylGenerators on the
    // vinyl lanes; increments: the rate wander's (0 on the vinyl lanes), the wow's, the
    // drift's and the flutter's.
    void step (Float4 rateIncrement, Float4 wowIncrement, Float4 driftIncrement, Float4 flutterIncrement,
               Float4& driftValue, Float4& flickerValue) noexcept
    {
        const auto wander = rate.step (rateIncrement);
        const auto increment = (splat (1.0f) + splat (0.15f) * wander) * wowIncrement;
        advancePhase (wowPhase, wowCarry, select (splat (0.0f) < increment, increment, splat (0.0f)));
        driftValue = drift.step (driftIncrement);
        flickerValue = flutter.step (flutterIncrement);
    }
};
// The generators' increments side by side, one lane each (the rate wander only on the
// tape lanes).
template <typename Steps>
void incrementsAt (const Steps& s, Float4& rateIncrement, Float4& wowIncrement, Float4& driftIncrement,
                   Float4& flutterIncrement) noexcept
{
    rateIncrement = Float4 { s.rateWander, s.rateWander, 0.0f, 0.0f };
    wowIncrement = splat (s.wow);
    driftIncrement = splat (s.drift);
    flutterIncrement = splat (s.flutter);
}

constexpr int kChunk = DriftEngine::Movement::kMaxSamples;

// A chunk's samples, step by step: per sample, one lane per generator, the wow phase and
// the drift and flicker lines as the generators give them; the controls per sample; and
// the same turned into rows, a generator's samples side by side, with the wow's sines.
// (kChunk is a whole number of groups of four, so a last group can always be filled.)
struct DriftChunk
{
    struct Controls
    {
        Float4 wowPhases[kChunk], driftValues[kChunk], flickerValues[kChunk];
        float ramp[kChunk];
    } controls;
    DriftEngine::Movement movement;
};

// Four samples' lanes (from samples) as four rows of four samples, from column j of rows.
void transposeInto (const Float4* samples, float (&rows)[4][kChunk], int j) noexcept
{
    const Float4 low01 = Lanes::shuffle<0, 4, 1, 5> (samples[0], samples[1]);  // a0 b0 a1 b1
    const Float4 high01 = Lanes::shuffle<2, 6, 3, 7> (samples[0], samples[1]); // a2 b2 a3 b3
    const Float4 low23 = Lanes::shuffle<0, 4, 1, 5> (samples[2], samples[3]);
    const Float4 high23 = Lanes::shuffle<2, 6, 3, 7> (samples[2], samples[3]);
    Lanes::store (rows[0] + j, Lanes::shuffle<0, 1, 4, 5> (low01, low23));
    Lanes::store (rows[1] + j, Lanes::shuffle<2, 3, 6, 7> (low01, low23));
    Lanes::store (rows[2] + j, Lanes::shuffle<0, 1, 4, 5> (high01, high23));
    Lanes::store (rows[3] + j, Lanes::shuffle<2, 3, 6, 7> (high01, high23));
}

// The chunk's generator values as rows, and the wow's sines: the tape's only, or all four
// and the vinyl's second harmonic. (Rows are filled to a whole group of four, the samples
// past the chunk from zeros, so that the sines never read an unset value.)
void takeRows (DriftChunk& k, int chunk, bool vinylSilent) noexcept
{
    auto& c = k.controls;
    auto& m = k.movement;
    const int padded = (chunk + 3) & ~3;
    for (int j = chunk; j < padded; ++j)
        c.wowPhases[j] = c.driftValues[j] = c.flickerValues[j] = Float4 {};

    const int wowRows = vinylSilent ? 2 : 4;
    for (int j = 0; j < padded; j += 4)
    {
        transposeInto (c.driftValues + j, m.drifts, j);
        transposeInto (c.flickerValues + j, m.flickers, j);
        // The phases go where their sines will be, as the sines' arguments.
        transposeInto (c.wowPhases + j, m.sines, j);
        if (! vinylSilent)
            for (int h = 0; h < 2; ++h)
                Lanes::store (m.harmonics[h] + j,
                              splat (2.0f * kTwoPi) * Lanes::load<Float4> (m.sines[2 + h] + j) - splat (kHalfPi));
        for (int g = 0; g < wowRows; ++g)
            Lanes::store (m.sines[g] + j, splat (kTwoPi) * Lanes::load<Float4> (m.sines[g] + j));
    }

    for (int g = 0; g < wowRows; ++g)
        EngineApproximations::sineMany (m.sines[g], m.sines[g], padded);
    if (! vinylSilent)
        for (int h = 0; h < 2; ++h)
            EngineApproximations::sineMany (m.harmonics[h], m.harmonics[h], padded);
}

// takeSampleDelays for the samples from j that fill a vector, side by side: each lane
// takes the operations of its sample's generator lane, in their order, so the same bits.
// (The tape and vinyl movements are each computed only for their own generators.)
template <typename Float>
inline void delaysInLanes (DriftEngine::Movement& m, int j, bool vinylSilent, float baseDelaySamples) noexcept
{
    const Float zero {}, low = zero - 1.0f, high = zero + 1.0f;
    Float amount, flutter, sine, drift, flicker, harmonic;
    Lanes::loadInto (amount, m.amounts + j);
    Lanes::loadInto (flutter, m.flutters + j);

    Float moves[4];
    for (int g = 0; g < (vinylSilent ? 2 : 4); ++g)
    {
        Lanes::loadInto (sine, m.sines[g] + j);
        Lanes::loadInto (drift, m.drifts[g] + j);
        Lanes::loadInto (flicker, m.flickers[g] + j);
        Float value;
        if (g < 2)
            value = 0.35f * sine + 0.5f * drift + 0.15f * flicker * flutter * amount;
        else
        {
            Lanes::loadInto (harmonic, m.harmonics[g - 2] + j);
            value = 0.85f * (sine + 0.25f * harmonic) / 1.25f + 0.12f * drift + 0.08f * flicker * flutter * amount;
        }
        value = value < low ? low : value;
        moves[g] = high < value ? high : value;
    }

    Float left = moves[0], rightOwn = moves[1];
    if (! vinylSilent)
    {
        Float modeMix;
        Lanes::loadInto (modeMix, m.modeMixes + j);
        left = moves[0] + modeMix * (moves[2] - moves[0]);
        rightOwn = moves[1] + modeMix * (moves[3] - moves[1]);
    }
    Float stereo, depth;
    Lanes::loadInto (stereo, m.stereos + j);
    Lanes::loadInto (depth, m.depths + j);
    const Float right = left + stereo * (rightOwn - left);
    Lanes::store (m.delays[0] + j, baseDelaySamples + depth * left);
    Lanes::store (m.delays[1] + j, baseDelaySamples + depth * right);
}

#if ORVANE_LANES_X86
// The whole groups of eight samples in 256-bit lanes; returns how many samples they took.
ORVANE_WIDE_LANES int wideDelays (DriftEngine::Movement& m, int count, bool vinylSilent,
                                  float baseDelaySamples) noexcept
{
    int j = 0;
    for (; j + 8 <= count; j += 8)
        delaysInLanes<Lanes::Float8> (m, j, vinylSilent, baseDelaySamples);
    return j;
}
#endif
} // namespace

void DriftEngine::takeSampleDelays (Movement& m, int j, bool vinylSilent, float baseDelaySamples) noexcept
{
    // The four generators side by side, each lane taking the movement of its kind.
    const Float4 vinylLanes = Float4 { 0.0f, 0.0f, 1.0f, 1.0f };
    const Float4 driftWeights = Float4 { 0.5f, 0.5f, 0.12f, 0.12f };
    const Float4 flickerWeights = Float4 { 0.15f, 0.15f, 0.08f, 0.08f };
    const auto column = [j] (const float (&rows)[4][Movement::kMaxSamples]) {
        return Float4 { rows[0][j], rows[1][j], rows[2][j], rows[3][j] };
    };

    Float4 sine = Float4 { m.sines[0][j], m.sines[1][j], 0.0f, 0.0f };
    Float4 harmonicSine {};
    if (! vinylSilent)
    {
        sine = column (m.sines);
        harmonicSine = Float4 { 0.0f, 0.0f, m.harmonics[0][j], m.harmonics[1][j] };
    }
    const auto wow = select (vinylLanes > splat (0.0f),
                             splat (0.85f) * (sine + splat (0.25f) * harmonicSine) / splat (1.25f),
                             splat (0.35f) * sine);
    auto value = wow + driftWeights * column (m.drifts)
                 + flickerWeights * column (m.flickers) * splat (m.flutters[j]) * splat (m.amounts[j]);
    value = select (value < splat (-1.0f), splat (-1.0f), value);
    value = select (splat (1.0f) < value, splat (1.0f), value);

    const float tL = value[0], tR = value[1];
    float moveLeft = tL, moveRightOwn = tR;
    if (! vinylSilent)
    {
        moveLeft = tL + m.modeMixes[j] * (value[2] - tL);
        moveRightOwn = tR + m.modeMixes[j] * (value[3] - tR);
    }
    // (With the vinyl silent, tape + 0 x (vinyl - tape) is the tape value up to the sign
    // of a zero, which the base delay absorbs.)
    const auto moveRight = moveLeft + m.stereos[j] * (moveRightOwn - moveLeft);

    m.delays[0][j] = baseDelaySamples + m.depths[j] * moveLeft;
    m.delays[1][j] = baseDelaySamples + m.depths[j] * moveRight;
}

void DriftEngine::takeDelays (Movement& m, int count, bool vinylSilent, float baseDelaySamples) noexcept
{
    int j = 0;
#if ORVANE_LANES_X86
    if (Lanes::wideLanes())
        j = wideDelays (m, count, vinylSilent, baseDelaySamples);
#endif
    for (; j + 4 <= count; j += 4)
        delaysInLanes<Float4> (m, j, vinylSilent, baseDelaySamples);
    for (; j < count; ++j)
        takeSampleDelays (m, j, vinylSilent, baseDelaySamples);
}

namespace
{
// The wet signal y over the dry x by the on/off ramp, wholly wet from 1 on. Written once
// for a float and four lanes of floats, so both give the same bits.
template <typename Float>
Float overRamp (Float x, Float y, Float act) noexcept
{
    if constexpr (std::is_same_v<Float, float>)
        return act >= 1.0f ? y : x + act * (y - x);
    else
        return select (act >= splat (1.0f), y, x + act * (y - x));
}

// Reads the wet signal at the chunk's delays, writes the input into the lines and mixes
// the wet signal in by the on/off ramp.
void mixWetIn (DriftCore& core, DriftChunk& k, float* const* channels, int lines, int start, int chunk) noexcept
{
    const auto& ramp = k.controls.ramp;
    auto& delays = k.movement.delays;
    if (lines == 2)
    {
        float* left = channels[0] + start;
        float* right = channels[1] + start;
        float wet[2][kChunk];
        core.readAndWriteTwo (delays[0], delays[1], left, right, wet[0], wet[1], chunk);
        int j = 0;
        for (; j + 4 <= chunk; j += 4)
        {
            const auto act = Lanes::load<Float4> (ramp + j);
            Lanes::store (left + j, overRamp (Lanes::load<Float4> (left + j), Lanes::load<Float4> (wet[0] + j), act));
            Lanes::store (right + j, overRamp (Lanes::load<Float4> (right + j), Lanes::load<Float4> (wet[1] + j), act));
        }
        for (; j < chunk; ++j)
        {
            left[j] = overRamp (left[j], wet[0][j], ramp[j]);
            right[j] = overRamp (right[j], wet[1][j], ramp[j]);
        }
        return;
    }

    for (int j = 0; j < chunk; ++j)
    {
        const auto act = ramp[j];
        for (int c = 0; c < lines; ++c)
        {
            const auto x = channels[c][start + j];
            const auto y = core.readAndWrite (c, delays[c == 0 ? 0 : 1][j], x);
            channels[c][start + j] = overRamp (x, y, act);
        }
    }
}

// value in the first count entries of a row of kChunk, whole vectors at a time.
void fillRow (float* row, float value, int count) noexcept
{
    for (int j = 0; j < count; j += 4)
        Lanes::store (row + j, splat (value));
}

} // namespace

float DriftEngine::computeDepthSamples (double rate, float amount, float rateHz, float maxDepth) noexcept
{
    const auto depth = (float) rate * (kMaxDeviationCents * amount * amount)
                       / (std::max (rateHz, 0.001f) * kCentsToDepth);
    return std::clamp (depth, 0.0f, maxDepth);
}

void DriftEngine::reseedGenerators() noexcept
{
    tapeLeft.resetToSeed (kSeeds[0]);
    tapeRight.resetToSeed (kSeeds[1]);
    vinylLeft.resetToSeed (kSeeds[2]);
    vinylRight.resetToSeed (kSeeds[3]);
}

void DriftEngine::prepare (double newSampleRate, int numOutputChannels)
{
    prepare (newSampleRate, numOutputChannels, ParameterValues {});
}

void DriftEngine::prepare (double newSampleRate, int numOutputChannels, const ParameterValues& current)
{
    sampleRate = newSampleRate;
    maxDepthSamples = (float) (newSampleRate / 48000.0) * 2000.0f;
    baseDelaySamples = 40.0f + maxDepthSamples;

    const auto length = std::max ((int) std::ceil (baseDelaySamples + maxDepthSamples), 22) + 10;
    core.allocate (std::max (1, numOutputChannels), length);
    core.clear();
    reseedGenerators();

    amountSmoother.reset (newSampleRate, 0.03);
    rateSmoother.reset (newSampleRate, 0.03);
    flutterSmoother.reset (newSampleRate, 0.03);
    stereoSmoother.reset (newSampleRate, 0.03);
    modeMixSmoother.reset (newSampleRate, 0.15);
    activeRamp.reset (newSampleRate, 0.04);

    enabled = current.enabled;
    lastMode = current.mode;
    amountSmoother.setCurrentAndTargetValue (std::clamp (0.01f * current.amountPercent, 0.0f, 1.0f));
    rateSmoother.setCurrentAndTargetValue (std::clamp (current.rateHz, kMinRateHz, kMaxRateHz));
    flutterSmoother.setCurrentAndTargetValue (std::clamp (0.01f * current.flutterPercent, 0.0f, 1.0f));
    stereoSmoother.setCurrentAndTargetValue (std::clamp (0.01f * current.stereoPercent, 0.0f, 1.0f));
    modeMixSmoother.setCurrentAndTargetValue (lastMode > 0 ? 1.0f : 0.0f);
    lastActive = current.enabled && current.amountPercent > 0.0f;
    activeRamp.setCurrentAndTargetValue (lastActive ? 1.0f : 0.0f);
}

void DriftEngine::reset() noexcept
{
    core.clear();
    reseedGenerators();
}

void DriftEngine::setParameters (bool isEnabled, float amountPercent, float rateHz, float flutterPercent,
                                 float stereoPercent, int mode) noexcept
{
    const ParameterValues fallback;
    amountPercent = finiteOr (amountPercent, fallback.amountPercent);

    enabled = isEnabled;
    amountSmoother.setTargetValue (std::clamp (0.01f * amountPercent, 0.0f, 1.0f));
    rateSmoother.setTargetValue (std::clamp (finiteOr (rateHz, fallback.rateHz), kMinRateHz, kMaxRateHz));
    flutterSmoother.setTargetValue (
        std::clamp (0.01f * finiteOr (flutterPercent, fallback.flutterPercent), 0.0f, 1.0f));
    stereoSmoother.setTargetValue (std::clamp (0.01f * finiteOr (stereoPercent, fallback.stereoPercent), 0.0f, 1.0f));

    // Tape and vinyl crossfade their modulation over 150 ms, never the audio.
    if (mode != lastMode)
    {
        modeMixSmoother.setTargetValue (mode > 0 ? 1.0f : 0.0f);
        lastMode = mode;
    }

    const auto active = isEnabled && amountPercent > 0.0f;
    if (active != lastActive)
    {
        activeRamp.setTargetValue (active ? 1.0f : 0.0f);
        lastActive = active;
    }
}

void DriftEngine::advanceIdle (int numSamples) noexcept
{
    const auto dt = 1.0 / sampleRate;
    float stepsRate = rateSmoother.getCurrentValue();
    auto steps = GeneratorSteps::at ((double) stepsRate, dt);
    for (int i = 0; i < numSamples; ++i)
    {
        amountSmoother.getNextValue();
        const auto rate = rateSmoother.getNextValue();
        flutterSmoother.getNextValue();
        stereoSmoother.getNextValue();
        modeMixSmoother.getNextValue();

        if (rate != stepsRate)
        {
            stepsRate = rate;
            steps = GeneratorSteps::at ((double) rate, dt);
        }

        // The wobble keeps its course while the wet signal is silent; its values go unheard.
        float drift = 0.0f, flicker = 0.0f;
        stepTapeGenerators (tapeLeft, steps, drift, flicker);
        stepTapeGenerators (tapeRight, steps, drift, flicker);
        stepVinylGenerators (vinylLeft, steps, drift, flicker);
        stepVinylGenerators (vinylRight, steps, drift, flicker);
    }
}

void DriftEngine::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    // Off or silent, the lines still take the input, so that whenever the wet signal is
    // heard again it is the input of the last base delay, never older audio (nor an
    // empty line). Off, once the ramp has taken the wet signal out, nothing else runs.
    if (fadedOut())
    {
        core.writeBlock (channels, numChannels, numSamples);
        return;
    }

    if (! activeRamp.isSmoothing() && activeRamp.getCurrentValue() <= 0.0f)
    {
        advanceIdle (numSamples);
        core.writeBlock (channels, numChannels, numSamples);
        return;
    }

    core.chainedSums = EngineApproximations::referenceMode();
    const auto dt = 1.0 / sampleRate;
    const auto lines = std::min (numChannels, (int) core.lines.size());

    // With the mode crossfade resting on tape, the vinyl movement is weighted by exactly 0
    // for the whole block: its generators only step along, unheard.
    const bool vinylSilent = ! modeMixSmoother.isSmoothing() && modeMixSmoother.getTargetValue() == 0.0f;

    // The increments and the depth follow the rate and amount, which mostly hold still:
    // they are recomputed only when their inputs change.
    float stepsRate = rateSmoother.getCurrentValue();
    auto steps = GeneratorSteps::at ((double) stepsRate, dt);
    float depthAmount = amountSmoother.getCurrentValue();
    float depthRate = stepsRate;
    auto depth = computeDepthSamples (sampleRate, depthAmount, depthRate, maxDepthSamples);

    // In chunks: first the generator steps of every sample of the chunk, the four
    // generators side by side, then the sines of their wow, four at a time, then the
    // movements and the delay reads. Each sample's path from the generators to the taps
    // is long; run sample by sample, one sample's path waits for the last, while split up
    // the steps of many samples overlap and so do the reads. The order of the operations
    // within each generator is unchanged.
    MotionChannelState* const states[4] { &tapeLeft, &tapeRight, &vinylLeft, &vinylRight };
    GeneratorLanes generators (states);
    Float4 rateIncrement, wowIncrement, driftIncrement, flutterIncrement;
    incrementsAt (steps, rateIncrement, wowIncrement, driftIncrement, flutterIncrement);

    DriftChunk k;
    auto& [wowPhases, driftValues, flickerValues, ramp] = k.controls;
    auto& amounts = k.movement.amounts;
    auto& flutters = k.movement.flutters;
    auto& stereos = k.movement.stereos;
    auto& modeMixes = k.movement.modeMixes;
    auto& depths = k.movement.depths;

    // The generators' increments follow the rate, the delay depth the rate and amount.
    const auto followRateAndAmount = [&] (float rate, float amount)
    {
        if (rate != stepsRate)
        {
            stepsRate = rate;
            steps = GeneratorSteps::at ((double) rate, dt);
            incrementsAt (steps, rateIncrement, wowIncrement, driftIncrement, flutterIncrement);
        }
        if (rate != depthRate || amount != depthAmount)
        {
            depthRate = rate;
            depthAmount = amount;
            depth = computeDepthSamples (sampleRate, amount, rate, maxDepthSamples);
        }
    };

    for (int start = 0; start < numSamples; start += kChunk)
    {
        const int chunk = std::min (kChunk, numSamples - start);

        // Mostly every control holds still: then each gives its target for every sample
        // of the chunk, and the increments and depth stay as they are.
        const bool holding = ! (activeRamp.isSmoothing() || amountSmoother.isSmoothing() || rateSmoother.isSmoothing()
                                || flutterSmoother.isSmoothing() || stereoSmoother.isSmoothing()
                                || modeMixSmoother.isSmoothing());
        if (holding)
        {
            const auto amount = amountSmoother.getTargetValue();
            const auto rate = rateSmoother.getTargetValue();
            fillRow (ramp, activeRamp.getTargetValue(), chunk);
            fillRow (amounts, amount, chunk);
            fillRow (flutters, flutterSmoother.getTargetValue(), chunk);
            fillRow (stereos, stereoSmoother.getTargetValue(), chunk);
            fillRow (modeMixes, modeMixSmoother.getTargetValue(), chunk);
            followRateAndAmount (rate, amount);
            fillRow (depths, depth, chunk);

            for (int j = 0; j < chunk; ++j)
            {
                generators.step (rateIncrement, wowIncrement, driftIncrement, flutterIncrement, driftValues[j],
                                 flickerValues[j]);
                wowPhases[j] = generators.wowPhase;
            }
        }
        else
            for (int j = 0; j < chunk; ++j)
            {
                ramp[j] = activeRamp.getNextValue();
                const auto amount = amountSmoother.getNextValue();
                const auto rate = rateSmoother.getNextValue();
                amounts[j] = amount;
                flutters[j] = flutterSmoother.getNextValue();
                stereos[j] = stereoSmoother.getNextValue();
                modeMixes[j] = modeMixSmoother.getNextValue();

                followRateAndAmount (rate, amount);
                depths[j] = depth;

                generators.step (rateIncrement, wowIncrement, driftIncrement, flutterIncrement, driftValues[j],
                                 flickerValues[j]);
                wowPhases[j] = generators.wowPhase;
            }

        takeRows (k, chunk, vinylSilent);
        takeDelays (k.movement, chunk, vinylSilent, baseDelaySamples);
        mixWetIn (core, k, channels, lines, start, chunk);
    }

    generators.store (states);
}
