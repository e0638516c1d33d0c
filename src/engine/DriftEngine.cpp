/*
 * Delays the audio by a slowly wandering number of samples, so that its pitch rises and falls as
 * on worn tape or an off-centre record. Parameters pass through smoothers; per sample these set
 * the generator steps and the depth, the generators give a movement within -1..1, and base delay
 * plus depth times movement tells the core where to read. Tape and vinyl states run side by side
 * for left and right and meet only as blended movements. prepare must come first, since it sizes
 * the lines for the longest delay that process can ask for.
 */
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
    // One subtraction is enough only for increments of at most one cycle: 0.98 + 0.05 gives 1.03
    // and wraps to 0.03, while an increment of 2.5 would leave the phase above 1.
    phase += increment;
    if (phase >= 1.0f)
        phase -= 1.0f;
}
} // namespace

void DriftEngine::MotionChannelState::resetToSeed (long long seed) noexcept
{
    // The three streams get neighbouring seeds: a seed of 10 restarts them with 11, 12 and 13.
    // Base seeds less than three apart would hand one restart value to two states.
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
    // The clamp comes before the cast because converting a float outside the range of int is
    // undefined. The cast drops the fraction, so 0.9 becomes mode 0, and a non-finite value gives
    // 0 as well.
    values.mode = std::isfinite (modeRaw) ? (int) std::clamp (modeRaw, -1.0e6f, 1.0e6f) : 0;
    return values;
}

DriftEngine::GeneratorSteps DriftEngine::GeneratorSteps::at (double rateHz, double dt) noexcept
{
    // The floor keeps the phases moving at a rate of zero. At 1 Hz the wow runs at 1 Hz, the
    // flutter at 4 + 3 = 7 Hz and the rate wander at 0.2 Hz; the drift stays at 0.12 Hz whatever
    // the rate.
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
    advancePhase (state.rateWanderPhase, steps.rateWander);
    // A wander of 1 turns a wow step of 0.001 into 0.00115. The floor at zero keeps the phase from
    // running backwards, since advancePhase wraps only at the upper end.
    advancePhase (state.wowPhase, std::max (0.0f, (1.0f + 0.15f * wander) * steps.wow));

    // Drift and flicker are taken at their phases before those move on, whereas the wow phase
    // returned below has already moved.
    drift = state.driftStream.step (state.driftPhase);
    advancePhase (state.driftPhase, steps.drift);

    flicker = state.flutterStream.step (state.flutterPhase);
    advancePhase (state.flutterPhase, steps.flutter);
    return state.wowPhase;
}

float DriftEngine::stepVinylGenerators (MotionChannelState& state, const GeneratorSteps& steps, float& drift,
                                        float& flicker) noexcept
{
    // The vinyl wow turns at an even speed, so the rate stream and its phase are left untouched
    // here.
    advancePhase (state.wowPhase, std::max (0.0f, steps.wow));

    drift = state.driftStream.step (state.driftPhase);
    advancePhase (state.driftPhase, steps.drift);

    flicker = state.flutterStream.step (state.flutterPhase);
    advancePhase (state.flutterPhase, steps.flutter);
    return state.wowPhase;
}

float DriftEngine::stepTapeGenerators (MotionChannelState& state, double rateHz, double dt, float& drift,
                                       float& flicker) noexcept
{
    // Works out the steps anew for a single sample; the block loops hold on to theirs and call the
    // other overload.
    return stepTapeGenerators (state, GeneratorSteps::at (rateHz, dt), drift, flicker);
}

float DriftEngine::stepVinylGenerators (MotionChannelState& state, double rateHz, double dt, float& drift,
                                        float& flicker) noexcept
{
    return stepVinylGenerators (state, GeneratorSteps::at (rateHz, dt), drift, flicker);
}

namespace
{
// The movement values from the sines of the wow (the vinyl's: its fundamental and the
// second harmonic a quarter cycle behind).
float tapeMovement (float wowSine, float drift, float flicker, float flutter, float amount) noexcept
{
    // The weights add up to 1, so inputs within -1..1 stay in range. The flicker is scaled by both
    // flutter and amount: sine 1, drift 0.4, flicker 1 and 0.5 for each of the two give 0.35 + 0.2
    // + 0.0375 = 0.5875.
    const auto value = 0.35f * wowSine + 0.5f * drift + 0.15f * flicker * flutter * amount;
    return std::clamp (value, -1.0f, 1.0f);
}

float vinylMovement (float wowSine, float harmonicSine, float drift, float flicker, float flutter,
                     float amount) noexcept
{
    // An off-centre record: the fundamental with a second harmonic a quarter cycle behind.
    const auto wow = 0.85f * (wowSine + 0.25f * harmonicSine) / 1.25f;
    // Dividing by 1.25 brings the peak of both sines back to 1, but the swing is lopsided: the wow
    // reaches 0.85 at phase 0.25 and only -0.51 at phase 0.75. The weights add up to 1.05, so here
    // the clamp can really cut in.
    const auto value = wow + 0.12f * drift + 0.08f * flicker * flutter * amount;
    return std::clamp (value, -1.0f, 1.0f);
}

float wowArgument (float wowPhase) noexcept
{
    return kTwoPi * wowPhase;
}

float harmonicArgument (float wowPhase) noexcept
{
    // Runs from -pi/2 up to just under 3.5 pi over one wow cycle; at phase 0.25 it is pi/2, where
    // the harmonic peaks together with the fundamental.
    return 2.0f * kTwoPi * wowPhase - kHalfPi;
}

float tapeMovementAt (float wowPhase, float drift, float flicker, float flutter, float amount) noexcept
{
    return tapeMovement (EngineApproximations::sine (wowArgument (wowPhase)), drift, flicker, flutter, amount);
}

float vinylMovementAt (float wowPhase, float drift, float flicker, float flutter, float amount) noexcept
{
    return vinylMovement (EngineApproximations::sine (wowArgument (wowPhase)),
                          EngineApproximations::sine (harmonicArgument (wowPhase)), drift, flicker, flutter, amount);
}

// The sines of count arguments, four at a time: the arrays hold count rounded up to four.
void sines (float* arguments, float* results, int count) noexcept
{
    // Pads the last group with zeros: a count of 62 fills entries 62 and 63. Both arrays are
    // written past count, so their size must allow for the rounding up.
    for (int i = count; (i & 3) != 0; ++i)
        arguments[i] = 0.0f;
    for (int i = 0; i < count; i += 4)
        EngineApproximations::sine4 (arguments + i, results + i);
}
} // namespace

float DriftEngine::computeTapeValue (MotionChannelState& state, double rateHz, float flutter, float amount,
                                     double dt) noexcept
{
    float drift = 0.0f, flicker = 0.0f;
    // Takes one sample through the same steps and weights as process, with a single sine call in
    // place of a group of four.
    const auto wowPhase = stepTapeGenerators (state, rateHz, dt, drift, flicker);
    return tapeMovementAt (wowPhase, drift, flicker, flutter, amount);
}

float DriftEngine::computeVinylValue (MotionChannelState& state, double rateHz, float flutter, float amount,
                                      double dt) noexcept
{
    float drift = 0.0f, flicker = 0.0f;
    const auto wowPhase = stepVinylGenerators (state, rateHz, dt, drift, flicker);
    return vinylMovementAt (wowPhase, drift, flicker, flutter, amount);
}

float DriftEngine::computeDepthSamples (double rate, float amount, float rateHz, float maxDepth) noexcept
{
    // The pitch swing of a modulated delay grows with depth times rate, so dividing by the rate
    // holds the swing steady: half the rate needs twice the depth. The amount counts squared, so
    // 0.5 gives a quarter of the full deviation.
    const auto depth = (float) rate * (kMaxDeviationCents * amount * amount) / (std::max (rateHz, 0.001f) * kCentsToDepth);
    // At slow rates the wanted depth can exceed what the lines hold; the limit then wins and the
    // pitch swing becomes smaller than asked.
    return std::clamp (depth, 0.0f, maxDepth);
}

void DriftEngine::reseedGenerators() noexcept
{
    // One seed per state gives each its own course, and every prepare or reset starts the four
    // from the same point again.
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
    // The depth limit grows with the sample rate to stay the same length of time: 2000 samples at
    // 48 kHz, 1837.5 at 44.1 kHz.
    maxDepthSamples = (float) (newSampleRate / 48000.0) * 2000.0f;
    baseDelaySamples = 40.0f + maxDepthSamples;

    // At 48 kHz the base delay is 2040 and the longest delay 4040, so the line gets 4050 samples.
    // The extra 10 match the core's delay margin: its upper limit of 4050 - 10 is just the longest
    // delay, which is therefore read without being clamped.
    const auto length = std::max ((int) std::ceil (baseDelaySamples + maxDepthSamples), 22) + 10;
    core.allocate (std::max (1, numOutputChannels), length);
    core.buildInterpolationTable();
    core.clear();
    reseedGenerators();

    // The ramp lengths are in seconds: 0.03 is 1440 samples at 48 kHz. The values are set after
    // this, so that the first block starts on them instead of gliding there.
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
    // Any mode above 0 is vinyl; 0 and negative modes are tape.
    modeMixSmoother.setCurrentAndTargetValue (lastMode > 0 ? 1.0f : 0.0f);
    lastActive = current.enabled && current.amountPercent > 0.0f;
    activeRamp.setCurrentAndTargetValue (lastActive ? 1.0f : 0.0f);
}

void DriftEngine::reset() noexcept
{
    // Only the audio history and the generators start over. The smoothers, the mode and the active
    // state carry on from where they are.
    core.clear();
    reseedGenerators();
}

void DriftEngine::setParameters (bool isEnabled, float amountPercent, float rateHz, float flutterPercent,
                                 float stereoPercent, int mode) noexcept
{
    const ParameterValues fallback;
    // Cleaned up first because the value is used twice, for the smoother and for the active test
    // below.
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

    // An amount of zero counts as inactive because the wet path would still lag by the base delay,
    // 2040 samples at 48 kHz, even with no movement. The ramp fades to the dry signal instead.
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
        // The smoothers step once per sample, just as in the audible path, so parameter glides end
        // at the same time whether or not the effect is heard.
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
    // When disabled, the channels are left as they are, and neither the smoothers nor the
    // generators move.
    if (! enabled)
        return;

    // Both tests are needed: a ramp that has just begun to rise may still read 0, and one that is
    // falling is still audible.
    if (! activeRamp.isSmoothing() && activeRamp.getCurrentValue() <= 0.0f)
    {
        advanceIdle (numSamples);
        return;
    }

    // Read once here so that a whole block is summed in one order, even if the switch changes
    // meanwhile.
    core.chainedSums = EngineApproximations::referenceMode();
    const auto dt = 1.0 / sampleRate;
    // Channels beyond the prepared lines pass through unchanged.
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

    // In chunks: first the generator steps of every sample of the chunk, then the sines
    // of their wow, four at a time, then the movements and the delay reads. Each sample's
    // path from the generators to the taps is long; run sample by sample, one sample's
    // path waits for the last, while split up the steps of many samples overlap and so
    // do the reads. The order within each state is unchanged.
    constexpr int kChunk = 64;
    struct GeneratorChunk
    {
        float argument[kChunk], harmonicArgument[kChunk], wowSine[kChunk], harmonicSine[kChunk];
        float drift[kChunk], flicker[kChunk];
    };
    // The vinyl arrays are not initialised and stay unwritten while vinylSilent holds, so every
    // read of them must sit behind that same flag.
    GeneratorChunk tape[2], vinyl[2];
    float delays[2][kChunk];
    float ramp[kChunk], amounts[kChunk], flutters[kChunk], stereos[kChunk], modeMixes[kChunk], depths[kChunk];

    for (int start = 0; start < numSamples; start += kChunk)
    {
        const int chunk = std::min (kChunk, numSamples - start);

        for (int j = 0; j < chunk; ++j)
        {
            // Every smoother steps exactly once per sample, and its value is stored because the
            // later loops need it after the smoother has moved on.
            ramp[j] = activeRamp.getNextValue();
            const auto amount = amountSmoother.getNextValue();
            const auto rate = rateSmoother.getNextValue();
            amounts[j] = amount;
            flutters[j] = flutterSmoother.getNextValue();
            stereos[j] = stereoSmoother.getNextValue();
            modeMixes[j] = modeMixSmoother.getNextValue();

            if (rate != stepsRate)
            {
                stepsRate = rate;
                steps = GeneratorSteps::at ((double) rate, dt);
            }
            if (rate != depthRate || amount != depthAmount)
            {
                depthRate = rate;
                depthAmount = amount;
                depth = computeDepthSamples (sampleRate, amount, rate, maxDepthSamples);
            }
            // Depth is stored per sample, since amount or rate may glide within the chunk.
            depths[j] = depth;

            tape[0].argument[j] = wowArgument (stepTapeGenerators (tapeLeft, steps, tape[0].drift[j], tape[0].flicker[j]));
            tape[1].argument[j] = wowArgument (stepTapeGenerators (tapeRight, steps, tape[1].drift[j], tape[1].flicker[j]));
            if (vinylSilent)
            {
                // The results are thrown away, but the steps must still run so that vinyl is at
                // its proper place when a crossfade begins.
                float drift = 0.0f, flicker = 0.0f;
                stepVinylGenerators (vinylLeft, steps, drift, flicker);
                stepVinylGenerators (vinylRight, steps, drift, flicker);
            }
            else
            {
                const auto left = stepVinylGenerators (vinylLeft, steps, vinyl[0].drift[j], vinyl[0].flicker[j]);
                const auto right = stepVinylGenerators (vinylRight, steps, vinyl[1].drift[j], vinyl[1].flicker[j]);
                vinyl[0].argument[j] = wowArgument (left);
                vinyl[0].harmonicArgument[j] = harmonicArgument (left);
                vinyl[1].argument[j] = wowArgument (right);
                vinyl[1].harmonicArgument[j] = harmonicArgument (right);
            }
        }

        // A chunk holds at most 64 samples, a multiple of four, so the padding written by sines
        // stays inside the arrays.
        for (auto& g : tape)
            sines (g.argument, g.wowSine, chunk);
        if (! vinylSilent)
            for (auto& g : vinyl)
            {
                sines (g.argument, g.wowSine, chunk);
                sines (g.harmonicArgument, g.harmonicSine, chunk);
            }

        for (int j = 0; j < chunk; ++j)
        {
            const auto tL = tapeMovement (tape[0].wowSine[j], tape[0].drift[j], tape[0].flicker[j], flutters[j], amounts[j]);
            const auto tR = tapeMovement (tape[1].wowSine[j], tape[1].drift[j], tape[1].flicker[j], flutters[j], amounts[j]);
            float moveLeft = tL, moveRightOwn = tR;
            if (! vinylSilent)
            {
                const auto vL = vinylMovement (vinyl[0].wowSine[j], vinyl[0].harmonicSine[j], vinyl[0].drift[j],
                                               vinyl[0].flicker[j], flutters[j], amounts[j]);
                const auto vR = vinylMovement (vinyl[1].wowSine[j], vinyl[1].harmonicSine[j], vinyl[1].drift[j],
                                               vinyl[1].flicker[j], flutters[j], amounts[j]);
                // Blends the movements, not two delayed signals, so one read per channel is
                // enough. With tape at 0.4, vinyl at -0.4 and a mix of 0.25 the movement is 0.2.
                moveLeft = tL + modeMixes[j] * (vL - tL);
                moveRightOwn = tR + modeMixes[j] * (vR - tR);
            }
            // (With the vinyl silent, tape + 0 x (vinyl - tape) is the tape value up to the
            // sign of a zero, which the base delay absorbs.)
            const auto moveRight = moveLeft + stereos[j] * (moveRightOwn - moveLeft);

            // Each movement is a blend of values within -1..1 and the depth is at most
            // maxDepthSamples, so the delay stays between 40 and 40 + 2 * maxDepthSamples. A depth
            // of 100 and a movement of -0.5 at 48 kHz read 1990 samples back. At stereo 0 both
            // delays are equal.
            delays[0][j] = baseDelaySamples + depths[j] * moveLeft;
            delays[1][j] = baseDelaySamples + depths[j] * moveRight;
        }

        if (lines == 2)
        {
            float* left = channels[0] + start;
            float* right = channels[1] + start;
            for (int j = 0; j < chunk; ++j)
            {
                const auto act = ramp[j];
                // The buffers are processed in place, so the dry samples are kept before the
                // output overwrites them.
                const auto xL = left[j];
                const auto xR = right[j];
                float yL = 0.0f, yR = 0.0f;
                core.readAndWriteTwo (delays[0][j], delays[1][j], xL, xR, yL, yR);
                // At full ramp the wet sample is taken as it is, which avoids the rounding of x +
                // (y - x) and keeps a non-finite dry sample out of the result. Below that, a ramp
                // of 0.25 between dry 0.8 and wet 0.4 gives 0.7.
                left[j] = act >= 1.0f ? yL : xL + act * (yL - xL);
                right[j] = act >= 1.0f ? yR : xR + act * (yR - xR);
            }
            continue;
        }

        for (int j = 0; j < chunk; ++j)
        {
            const auto act = ramp[j];
            for (int c = 0; c < lines; ++c)
            {
                const auto x = channels[c][start + j];
                // Serves every line count other than two. Channel 0 follows the left delay and all
                // further ones the right, so a mono signal gets the left movement.
                const auto y = core.readAndWrite (c, delays[c == 0 ? 0 : 1][j], x);
                channels[c][start + j] = act >= 1.0f ? y : x + act * (y - x);
            }
        }
    }
}
