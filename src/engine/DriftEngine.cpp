#include "engine/DriftEngine.h"

#include "engine/EngineApproximations.h"
#include "engine/ParameterSanitiser.h"

#include <algorithm>
#include <cmath>

namespace
{
using ParameterSanitiser::finiteOr;

constexpr float kTwoPi = 6.2831855f;
constexpr float kHalfPi = 1.5707964f;

// Adds a phase increment; a result of one cycle or more wraps once.
void advancePhase (float& phase, float increment) noexcept
{
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
}
} // namespace

void DriftEngine::MotionChannelState::resetToSeed (long long seed) noexcept
{
    wowPhase = driftPhase = flutterPhase = rateWanderPhase = 0.0f;
    driftStream.restart (seed + 1);
    flutterStream.restart (seed + 2);
    rateStream.restart (seed + 3);
}

DriftEngine::ParameterValues DriftEngine::ParameterValues::fromRaw (float enabledRaw, float amountRaw, float rateRaw,
                                                                    float flutterRaw, float stereoRaw, float modeRaw) noexcept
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

float DriftEngine::stepTapeGenerators (MotionChannelState& state, double rateHz, double dt, float& drift,
                                       float& flicker) noexcept
{
    const auto rate = std::max (rateHz, 0.001);

    // The wow's speed wanders by up to 15 % along segments of 5 / rate seconds.
    const auto wander = state.rateStream.step (state.rateWanderPhase);
    advancePhase (state.rateWanderPhase, (float) (0.2 * rate * dt));
    advancePhase (state.wowPhase, std::max (0.0f, (1.0f + 0.15f * wander) * (float) (rate * dt)));

    drift = state.driftStream.step (state.driftPhase);
    advancePhase (state.driftPhase, (float) (0.12 * dt));

    flicker = state.flutterStream.step (state.flutterPhase);
    advancePhase (state.flutterPhase, (float) ((4.0 * rate + 3.0) * dt));
    return state.wowPhase;
}

float DriftEngine::stepVinylGenerators (MotionChannelState& state, double rateHz, double dt, float& drift,
                                        float& flicker) noexcept
{
    const auto rate = std::max (rateHz, 0.001);
    advancePhase (state.wowPhase, std::max (0.0f, (float) (rate * dt)));

    drift = state.driftStream.step (state.driftPhase);
    advancePhase (state.driftPhase, (float) (0.12 * dt));

    flicker = state.flutterStream.step (state.flutterPhase);
    advancePhase (state.flutterPhase, (float) ((4.0 * rate + 3.0) * dt));
    return state.wowPhase;
}

float DriftEngine::computeTapeValue (MotionChannelState& state, double rateHz, float flutter, float amount,
                                     double dt) noexcept
{
    float drift = 0.0f, flicker = 0.0f;
    const auto wowPhase = stepTapeGenerators (state, rateHz, dt, drift, flicker);
    const auto value = 0.35f * std::sin (kTwoPi * wowPhase) + 0.5f * drift + 0.15f * flicker * flutter * amount;
    return std::clamp (value, -1.0f, 1.0f);
}

float DriftEngine::computeVinylValue (MotionChannelState& state, double rateHz, float flutter, float amount,
                                      double dt) noexcept
{
    float drift = 0.0f, flicker = 0.0f;
    const auto wowPhase = stepVinylGenerators (state, rateHz, dt, drift, flicker);

    // An off-centre record: the fundamental with a second harmonic a quarter cycle behind.
    const auto wow = 0.85f * (std::sin (kTwoPi * wowPhase) + 0.25f * std::sin (2.0f * kTwoPi * wowPhase - kHalfPi)) / 1.25f;
    const auto value = wow + 0.12f * drift + 0.08f * flicker * flutter * amount;
    return std::clamp (value, -1.0f, 1.0f);
}

float DriftEngine::computeDepthSamples (double rate, float amount, float rateHz, float maxDepth) noexcept
{
    const auto depth = (float) rate * (kMaxDeviationCents * amount * amount) / (std::max (rateHz, 0.001f) * kCentsToDepth);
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
    core.buildInterpolationTable();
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
    flutterSmoother.setTargetValue (std::clamp (0.01f * finiteOr (flutterPercent, fallback.flutterPercent), 0.0f, 1.0f));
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
    for (int i = 0; i < numSamples; ++i)
    {
        amountSmoother.getNextValue();
        const auto rate = (double) rateSmoother.getNextValue();
        flutterSmoother.getNextValue();
        stereoSmoother.getNextValue();
        modeMixSmoother.getNextValue();

        // The wobble keeps its course while the wet signal is silent; its values go unheard.
        float drift = 0.0f, flicker = 0.0f;
        stepTapeGenerators (tapeLeft, rate, dt, drift, flicker);
        stepTapeGenerators (tapeRight, rate, dt, drift, flicker);
        stepVinylGenerators (vinylLeft, rate, dt, drift, flicker);
        stepVinylGenerators (vinylRight, rate, dt, drift, flicker);
    }
}

void DriftEngine::process (float* const* channels, int numChannels, int numSamples) noexcept
{
    if (! enabled)
        return;

    if (! activeRamp.isSmoothing() && activeRamp.getCurrentValue() <= 0.0f)
    {
        advanceIdle (numSamples);
        return;
    }

    core.chainedSums = EngineApproximations::referenceMode();
    const auto dt = 1.0 / sampleRate;
    const auto lines = std::min (numChannels, (int) core.lines.size());

    // With the mode crossfade resting on tape, the vinyl movement is weighted by exactly 0
    // for the whole block: its generators only step along, unheard.
    const bool vinylSilent = ! modeMixSmoother.isSmoothing() && modeMixSmoother.getTargetValue() == 0.0f;

    for (int i = 0; i < numSamples; ++i)
    {
        const auto act = activeRamp.getNextValue();
        const auto amount = amountSmoother.getNextValue();
        const auto rate = rateSmoother.getNextValue();
        const auto flutter = flutterSmoother.getNextValue();
        const auto stereo = stereoSmoother.getNextValue();
        const auto modeMix = modeMixSmoother.getNextValue();

        const auto tL = computeTapeValue (tapeLeft, (double) rate, flutter, amount, dt);
        float moveLeft = tL, moveRightOwn = 0.0f;
        if (vinylSilent)
        {
            float drift = 0.0f, flicker = 0.0f;
            stepVinylGenerators (vinylLeft, (double) rate, dt, drift, flicker);
            const auto tR = computeTapeValue (tapeRight, (double) rate, flutter, amount, dt);
            stepVinylGenerators (vinylRight, (double) rate, dt, drift, flicker);
            // tape + 0 x (vinyl - tape) is the tape value (up to the sign of a zero, which
            // the base delay absorbs).
            moveRightOwn = tR;
        }
        else
        {
            const auto vL = computeVinylValue (vinylLeft, (double) rate, flutter, amount, dt);
            const auto tR = computeTapeValue (tapeRight, (double) rate, flutter, amount, dt);
            const auto vR = computeVinylValue (vinylRight, (double) rate, flutter, amount, dt);
            moveLeft = tL + modeMix * (vL - tL);
            moveRightOwn = tR + modeMix * (vR - tR);
        }
        const auto moveRight = moveLeft + stereo * (moveRightOwn - moveLeft);

        const auto depth = computeDepthSamples (sampleRate, amount, rate, maxDepthSamples);
        const auto delayLeft = baseDelaySamples + depth * moveLeft;
        const auto delayRight = baseDelaySamples + depth * moveRight;

        if (lines == 2)
        {
            const auto xL = channels[0][i];
            const auto xR = channels[1][i];
            float yL = 0.0f, yR = 0.0f;
            core.readAndWriteTwo (delayLeft, delayRight, xL, xR, yL, yR);
            channels[0][i] = act >= 1.0f ? yL : xL + act * (yL - xL);
            channels[1][i] = act >= 1.0f ? yR : xR + act * (yR - xR);
            continue;
        }

        for (int c = 0; c < lines; ++c)
        {
            const auto x = channels[c][i];
            const auto y = core.readAndWrite (c, c == 0 ? delayLeft : delayRight, x);
            channels[c][i] = act >= 1.0f ? y : x + act * (y - x);
        }
    }
}
