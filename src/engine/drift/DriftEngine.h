#pragma once

#include "engine/common/DryWet.h"
#include "engine/drift/DriftCore.h"
#include "params/ParameterSanitiser.h"
#include "engine/common/OrvaneSmoothedValue.h"
#include "engine/motion/RandomSegmentStream.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>

// Tape and vinyl transport wobble through an interpolated modulated delay. Four
// slow generators (tape and vinyl, left and right) move the read position of each
// channel's line around a fixed base delay; the delayed signal replaces the input
// through a 40 ms on/off ramp.
class DriftEngine
{
public:
    // Linear ramps whose unchanged targets never restart a ramp.
    using Smoother = LinearSmoothedValue;

    // One generator: the phases of its wow, drift, flutter and rate wander, and the
    // random lines behind the last three. Each phase (in cycles, [0, 1)) is a float with a
    // carry beside it: what the rounding of its sums has left out of the steps so far,
    // which the next step takes in. Plain float sums gained or lost up to half the phase's
    // last bit at every step, the same way at a given rate, which moved the slowest
    // periods by whole percents; carried, each period is its rate's to within the
    // increment's own rounding (some 1e-7) over any length of session.
    struct MotionChannelState
    {
        float wowPhase = 0.0f;
        float driftPhase = 0.0f;
        float flutterPhase = 0.0f;
        float rateWanderPhase = 0.0f;
        float wowCarry = 0.0f;
        float driftCarry = 0.0f;
        float flutterCarry = 0.0f;
        float rateWanderCarry = 0.0f;
        RandomSegmentStream driftStream;
        RandomSegmentStream flutterStream;
        RandomSegmentStream rateStream;

        void resetToSeed (long long seed) noexcept;
    };

    // The Drift parameters as the host holds them; the member values are the
    // fallbacks for a parameter that is missing or not finite.
    struct ParameterValues
    {
        bool enabled = false;
        float amountPercent = 20.0f;
        float rateHz = 0.55f;
        float flutterPercent = 15.0f;
        float stereoPercent = 0.0f;
        int mode = 0;

        // Reads raw values; non-finite numbers take the fallbacks above.
        static ParameterValues fromRaw (float enabled, float amountPercent, float rateHz, float flutterPercent,
                                        float stereoPercent, float mode) noexcept;
    };

    static constexpr float kMinRateHz = 0.05f;
    static constexpr float kMaxRateHz = 3.0f;
    // 2 pi x 1200 / ln 2: turns a peak pitch deviation in cents into a delay depth.
    static constexpr float kCentsToDepth = 10877.664f;
    static constexpr float kMaxDeviationCents = 65.0f;
    static constexpr long long kSeeds[4] { 1000, 2000, 3000, 4000 };

    DriftEngine() = default;

    void prepare (double sampleRate, int numOutputChannels);
    void prepare (double sampleRate, int numOutputChannels, const ParameterValues& current);
    void reset() noexcept;

    void setParameters (bool enabled, float amountPercent, float rateHz, float flutterPercent, float stereoPercent,
                        int mode) noexcept;

    // Runs the engine in place over a block; numChannels never exceeds the lines. Off or
    // idle, the block passes untouched and the lines only take it in. Switched off while
    // its wet signal is heard, it runs on until the on/off ramp has taken it out.
    void process (float* const* channels, int numChannels, int numSamples) noexcept;

    // The Drift step of the road: engine, then the drift mix against the copy of the
    // block taken just before it. With Drift off the block passes untouched.
    template <typename MixSmoother>
    void processBlockStep (float* const* channels, int numChannels, int numSamples, const ParameterValues& values,
                           float driftMixPercent, juce::AudioBuffer<float>& driftDryBuffer,
                           MixSmoother& driftMixSmoother) noexcept;

    // The phase increments of one sample at a rate, shared by all four generators; they
    // change only with the rate, so the engine keeps them while the rate holds.
    struct GeneratorSteps
    {
        float rateWander = 0.0f; // the tape's wander line
        float wow = 0.0f;        // the wow before the tape's wander (vinyl: as it is, at least 0)
        float drift = 0.0f;
        float flutter = 0.0f;

        static GeneratorSteps at (double rateHz, double sampleDuration) noexcept;
    };

    // The state steps of the two generators (phases and random lines), without the wow
    // itself: they return the new wow phase and hand out the drift and flutter line values.
    static float stepTapeGenerators (MotionChannelState& state, const GeneratorSteps& steps, float& drift,
                                     float& flicker) noexcept;
    static float stepVinylGenerators (MotionChannelState& state, const GeneratorSteps& steps, float& drift,
                                      float& flicker) noexcept;

    // A chunk's movement: per generator (tape left, tape right, vinyl left, vinyl right) a
    // row with an entry per sample, the controls per sample, and the delays of both lines.
    struct Movement
    {
        static constexpr int kMaxSamples = 64;
        alignas (32) float sines[4][kMaxSamples];     // the wow's sine
        alignas (32) float harmonics[2][kMaxSamples]; // the vinyl's second harmonic (left, right)
        alignas (32) float drifts[4][kMaxSamples];
        alignas (32) float flickers[4][kMaxSamples];
        alignas (32) float amounts[kMaxSamples], flutters[kMaxSamples], stereos[kMaxSamples];
        alignas (32) float modeMixes[kMaxSamples], depths[kMaxSamples];
        alignas (32) float delays[2][kMaxSamples];
    };

    // The delays of sample j: a tape lane moves by 0.35 wow + 0.5 drift + 0.15 flicker x
    // flutter x amount; a vinyl lane (an off-centre record: the fundamental with a second
    // harmonic a quarter cycle behind) by 0.85 (wow + 0.25 harmonic) / 1.25 + 0.12 drift +
    // 0.08 flicker x flutter x amount; each limited to [-1, 1], then mixed by mode (unless
    // the vinyl is silent: then its rows go unread) and stereo width around the base delay.
    static void takeSampleDelays (Movement& m, int j, bool vinylSilent, float baseDelaySamples) noexcept;

    // takeSampleDelays for samples 0 to count - 1 (at most kMaxSamples), the samples side
    // by side in lanes, with the same bits.
    static void takeDelays (Movement& m, int count, bool vinylSilent, float baseDelaySamples) noexcept;

    // Delay depth in samples for a smoothed amount (0 to 1) and rate, limited to [0, maxDepth].
    static float computeDepthSamples (double sampleRate, float amount, float rateHz, float maxDepth) noexcept;

    DriftCore core;
    MotionChannelState tapeLeft, tapeRight, vinylLeft, vinylRight;
    double sampleRate = 44100.0;
    float baseDelaySamples = 0.0f;
    float maxDepthSamples = 0.0f;
    bool enabled = false;
    int lastMode = 0;
    bool lastActive = false;
    Smoother amountSmoother, rateSmoother, flutterSmoother, stereoSmoother, modeMixSmoother, activeRamp;

    // Whether Drift is off and its on/off ramp has ended: nothing of it is heard.
    bool fadedOut() const noexcept { return ! enabled && ! activeRamp.isSmoothing(); }

private:
    void reseedGenerators() noexcept;
    void advanceIdle (int numSamples) noexcept;
};

template <typename MixSmoother>
void DriftEngine::processBlockStep (float* const* channels, int numChannels, int numSamples,
                                    const ParameterValues& values, float driftMixPercent,
                                    juce::AudioBuffer<float>& driftDryBuffer, MixSmoother& driftMixSmoother) noexcept
{
    // A drift mix that is not a number means fully wet.
    const auto mixTarget = ParameterSanitiser::clampOr (0.01f * driftMixPercent, 0.0f, 1.0f, 1.0f);

    setParameters (values.enabled, values.amountPercent, values.rateHz, values.flutterPercent, values.stereoPercent,
                   values.mode);

    // Off, once the wet signal has faded out: the block passes untouched (the lines only
    // take it in) and the mix only takes its new target. Until then the wet signal and
    // the mix play on under the on/off ramp, so that switching Drift off never clicks.
    if (fadedOut())
    {
        process (channels, numChannels, numSamples);
        driftMixSmoother.setTargetValue (mixTarget);
        return;
    }

    const auto dryChannels = std::min (numChannels, driftDryBuffer.getNumChannels());
    const auto drySamples = std::min (numSamples, driftDryBuffer.getNumSamples());
    for (int c = 0; c < dryChannels; ++c)
        juce::FloatVectorOperations::copy (driftDryBuffer.getWritePointer (c), channels[c], drySamples);

    process (channels, numChannels, numSamples);

    driftMixSmoother.setTargetValue (mixTarget);
    DryWet::crossfade<false> (channels, numChannels, numSamples, driftDryBuffer, driftMixSmoother);
}
