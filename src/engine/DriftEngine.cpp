#include "engine/DriftEngine.h"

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

float DriftEngine::computeTapeValue (MotionChannelState& state, double rateHz, float flutter, float amount,
                                     double dt) noexcept
{
    const auto rate = std::max (rateHz, 0.001);

    // The wow's speed wanders by up to 15 % along segments of 5 / rate seconds.
    const auto wander = state.rateStream.step (state.rateWanderPhase);
    advancePhase (state.rateWanderPhase, (float) (0.2 * rate * dt));
    advancePhase (state.wowPhase, std::max (0.0f, (1.0f + 0.15f * wander) * (float) (rate * dt)));

    const auto drift = state.driftStream.step (state.driftPhase);
    advancePhase (state.driftPhase, (float) (0.12 * dt));

    const auto flicker = state.flutterStream.step (state.flutterPhase);
    advancePhase (state.flutterPhase, (float) ((4.0 * rate + 3.0) * dt));

    const auto value = 0.35f * std::sin (kTwoPi * state.wowPhase) + 0.5f * drift + 0.15f * flicker * flutter * amount;
    return std::clamp (value, -1.0f, 1.0f);
}

float DriftEngine::computeVinylValue (MotionChannelState& state, double rateHz, float flutter, float amount,
                                      double dt) noexcept
{
    const auto rate = std::max (rateHz, 0.001);
    advancePhase (state.wowPhase, std::max (0.0f, (float) (rate * dt)));

    const auto drift = state.driftStream.step (state.driftPhase);
    advancePhase (state.driftPhase, (float) (0.12 * dt));

    const auto flicker = state.flutterStream.step (state.flutterPhase);
    advancePhase (state.flutterPhase, (float) ((4.0 * rate + 3.0) * dt));

    // An off-centre record: the fundamental with a second harmonic a quarter cycle behind.
    const auto wow = 0.85f * (std::sin (kTwoPi * state.wowPhase) + 0.25f * std::sin (2.0f * kTwoPi * state.wowPhase - kHalfPi)) / 1.25f;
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
        const auto amount = amountSmoother.getNextValue();
        const auto rate = (double) rateSmoother.getNextValue();
        const auto flutter = flutterSmoother.getNextValue();
        stereoSmoother.getNextValue();
        modeMixSmoother.getNextValue();

        // The wobble keeps its course while the wet signal is silent.
        computeTapeValue (tapeLeft, rate, flutter, amount, dt);
        computeTapeValue (tapeRight, rate, flutter, amount, dt);
        computeVinylValue (vinylLeft, rate, flutter, amount, dt);
        computeVinylValue (vinylRight, rate, flutter, amount, dt);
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

    const auto dt = 1.0 / sampleRate;
    const auto lines = std::min (numChannels, (int) core.lines.size());

    for (int i = 0; i < numSamples; ++i)
    {
        const auto act = activeRamp.getNextValue();
        const auto amount = amountSmoother.getNextValue();
        const auto rate = rateSmoother.getNextValue();
        const auto flutter = flutterSmoother.getNextValue();
        const auto stereo = stereoSmoother.getNextValue();
        const auto modeMix = modeMixSmoother.getNextValue();

        const auto tL = computeTapeValue (tapeLeft, (double) rate, flutter, amount, dt);
        const auto vL = computeVinylValue (vinylLeft, (double) rate, flutter, amount, dt);
        const auto tR = computeTapeValue (tapeRight, (double) rate, flutter, amount, dt);
        const auto vR = computeVinylValue (vinylRight, (double) rate, flutter, amount, dt);

        const auto moveLeft = tL + modeMix * (vL - tL);
        const auto moveRightOwn = tR + modeMix * (vR - tR);
        const auto moveRight = moveLeft + stereo * (moveRightOwn - moveLeft);

        const auto depth = computeDepthSamples (sampleRate, amount, rate, maxDepthSamples);
        const auto delayLeft = baseDelaySamples + depth * moveLeft;
        const auto delayRight = baseDelaySamples + depth * moveRight;

        for (int c = 0; c < lines; ++c)
        {
            const auto x = channels[c][i];
            const auto y = core.readAndWrite (c, c == 0 ? delayLeft : delayRight, x);
            channels[c][i] = act >= 1.0f ? y : x + act * (y - x);
        }
    }
}
