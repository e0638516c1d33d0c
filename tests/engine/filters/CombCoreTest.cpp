/*
 * Checks the CombCore feedback comb against closed-form answers and against itself. The first
 * tests prepare a core, feed it an impulse, sine, burst or single sample through channel 0, and
 * compare the output or the public state with values worked out from delay = sample rate /
 * frequency and the feedback. The final test drives two cores with the same random material, one
 * through processChunk for two chunks in three and the other sample by sample, and demands
 * identical bits in outputs and state. Settings go in through setSampleParameters before a
 * processSample call, while a chunk carries its own.
 */
#include <gtest/gtest.h>

#include "engine/filters/CombCore.h"
#include "engine/WideLanesSwitch.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// Runs one channel of the comb over an input with fixed settings.
std::vector<float> runComb (CombCore& comb, const std::vector<float>& input, float frequencyHz, float feedback,
                            float damping)
{
    std::vector<float> out;
    out.reserve (input.size());
    for (auto x : input)
    {
        // The settings are passed again before each sample, the same calling pattern the chunk
        // test uses for its sample-by-sample core.
        comb.setSampleParameters (feedback, damping);
        out.push_back (comb.processSample (0, x, frequencyHz));
    }
    return out;
}

// Steady-state gain in dB of the comb for a sine, measured by correlation over whole periods.
double steadyGainDb (double sampleRate, float combHz, double sineHz, float feedback)
{
    CombCore comb;
    comb.prepare (sampleRate, 1);

    // One second lets the start-up transient die away: at 1000 Hz and a feedback of 0.5 the loop
    // has gone round about 1000 times, halving on each pass.
    const int settle = (int) sampleRate;
    // A tenth of a second holds whole periods for sines at multiples of 10 Hz, such as 150 periods
    // of 1500 Hz in 4800 samples at 48 kHz. A partial period would leak into the correlation and
    // bias the gain.
    const int measure = (int) (sampleRate / 10.0);
    std::vector<float> input ((size_t) (settle + measure));
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = (float) (0.25 * std::sin (2.0 * kPi * sineHz * (double) i / sampleRate));

    const auto out = runComb (comb, input, combHz, feedback, 0.0f);

    double re = 0.0, im = 0.0;
    for (int i = settle; i < settle + measure; ++i)
    {
        const auto phase = 2.0 * kPi * sineHz * (double) i / sampleRate;
        re += out[(size_t) i] * std::cos (phase);
        im += out[(size_t) i] * std::sin (phase);
    }
    // Correlating a sine of amplitude A with the matching sine over N samples sums to A N / 2,
    // hence the factor 2 / measure. Combining both parts makes the result independent of the
    // comb's phase shift.
    const auto amplitude = 2.0 * std::sqrt (re * re + im * im) / measure;
    return 20.0 * std::log10 (amplitude / 0.25);
}
} // namespace

TEST (CombCore, LineLengthHoldsOnePeriodOfTheLowestFrequency)
{
    struct Case
    {
        double sampleRate;
        int channels;
        int lineLength;
        size_t lines;
    };
    // The expected length is the period at 20 Hz plus 4 samples: 44100 / 20 + 4 = 2209, and 80 /
    // 20 + 4 = 8. The last case asks for zero channels and still expects one line.
    const Case cases[] = {
        { 44100.0, 2, 2209, 2 }, { 48000.0, 2, 2404, 2 }, { 96000.0, 1, 4804, 1 }, { 80.0, 0, 8, 1 }
    };

    for (const auto& c : cases)
    {
        CombCore comb;
        comb.prepare (c.sampleRate, c.channels);
        EXPECT_EQ (comb.lineLength, c.lineLength) << c.sampleRate;
        ASSERT_EQ (comb.lines.size(), c.lines);
        for (const auto& line : comb.lines)
            EXPECT_EQ (line.buffer.size(), (size_t) c.lineLength);
    }
}

TEST (CombCore, ImpulseEchoesOncePerPeriodAtTheFeedbackPower)
{
    CombCore comb;
    comb.prepare (48000.0, 2);

    std::vector<float> input (200, 0.0f);
    input[0] = 1.0f;
    const auto out = runComb (comb, input, 1000.0f, 0.5f, 0.0f);

    EXPECT_FLOAT_EQ (comb.delaySamples, 48.0f);
    for (size_t i = 0; i < out.size(); ++i)
    {
        // The delay is exactly 48 samples, so an echo falls on a single sample with nothing spread
        // to its neighbours. Sample 96 is the second echo, 0.5 squared = 0.25, and the samples
        // between echoes are zero.
        const float expected = i % 48 == 0 ? std::pow (0.5f, (float) (i / 48)) : 0.0f;
        EXPECT_FLOAT_EQ (out[i], expected) << "sample " << i;
    }
}

TEST (CombCore, PeaksAtHarmonicsAndTroughsHalfwayBetween)
{
    // A feedback comb 1 / (1 - f z^-D): +6.02 dB on the harmonics and -3.52 dB between them at f = 0.5.
    const auto peakDb = 20.0 * std::log10 (1.0 / (1.0 - 0.5));
    const auto troughDb = 20.0 * std::log10 (1.0 / (1.0 + 0.5));

    // The loop delay is 48 samples. It holds two full periods of 2000 Hz, so the echo adds in
    // phase, but one and a half periods of 1500 Hz, so the echo arrives inverted and subtracts.
    EXPECT_NEAR (steadyGainDb (48000.0, 1000.0f, 2000.0, 0.5f), peakDb, 0.05);
    EXPECT_NEAR (steadyGainDb (48000.0, 1000.0f, 1500.0, 0.5f), troughDb, 0.05);
    // Negative feedback swaps them.
    EXPECT_NEAR (steadyGainDb (48000.0, 1000.0f, 1500.0, -0.5f), peakDb, 0.05);
    EXPECT_NEAR (steadyGainDb (48000.0, 1000.0f, 2000.0, -0.5f), troughDb, 0.05);
}

TEST (CombCore, DelayFollowsTheLimitedCombFrequency)
{
    struct Case
    {
        double sampleRate;
        float frequencyHz;
        float delay;
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const Case cases[] = {
        { 48000.0, 20.0f, 2400.0f },                              // lowest frequency, still inside the 2404-sample line
        { 48000.0, 5.0f, 2400.0f },                               // below 20 Hz stops at 20 Hz
        { 48000.0, 12000.0f, 4.0f },                              // the ceiling: 0.25 x 48 kHz
        { 48000.0, 20000.0f, 4.0f }, { 40000.0, 15000.0f, 4.0f }, // 10 kHz at 40 kHz
        { 44100.0, 441.0f, 100.0f }, { 48000.0, 2400.0f * 7.0f / 8.0f, 48000.0f / 2100.0f },
        { 48000.0, nan, 60.0f }, // 800 Hz fallback
    };

    for (const auto& c : cases)
    {
        CombCore comb;
        comb.prepare (c.sampleRate, 1);
        comb.setSampleParameters (0.5f, 0.3f);
        // The delay is worked out while a sample is processed, so one silent sample is needed
        // before delaySamples can be read.
        comb.processSample (0, 0.0f, c.frequencyHz);
        EXPECT_FLOAT_EQ (comb.delaySamples, c.delay) << c.sampleRate << " Hz rate, " << c.frequencyHz << " Hz";
    }

    EXPECT_FLOAT_EQ (CombCore::limitFrequency (15000.0f, 44100.0), 11025.0f);
}

TEST (CombCore, FeedbackAndDampingAreLimited)
{
    struct Case
    {
        float feedbackIn, dampingIn, feedback, damping;
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    // Feedback is held to +/-0.999 and becomes 0 when it is not finite. Damping is clamped to 0..1
    // and then scaled by 0.999, so 0.3 gives 0.2997 and 5 gives 0.999. Infinite damping counts as
    // the upper limit, unlike infinite feedback, while NaN gives 0.
    const Case cases[] = {
        { 0.5f, 0.3f, 0.5f, 0.3f * 0.999f }, { 2.0f, 1.0f, 0.999f, 0.999f }, { -2.0f, 5.0f, -0.999f, 0.999f },
        { nan, -0.5f, 0.0f, 0.0f },          { inf, nan, 0.0f, 0.0f },       { 0.0f, inf, 0.0f, 0.999f },
    };

    CombCore comb;
    comb.prepare (48000.0, 1);
    for (const auto& c : cases)
    {
        comb.setSampleParameters (c.feedbackIn, c.dampingIn);
        EXPECT_FLOAT_EQ (comb.feedback, c.feedback);
        EXPECT_FLOAT_EQ (comb.damping, c.damping);
    }
}

TEST (CombCore, DampingLowPassesTheRecirculation)
{
    // With damping d' the first echo of an impulse is f (1 - d'), spread by the one-pole filter.
    CombCore comb;
    comb.prepare (48000.0, 1);
    // Sixty samples cover the first echo at 48 and its tail, and end before the second echo at 96
    // could add to it.
    std::vector<float> input (60, 0.0f);
    input[0] = 1.0f;
    const auto out = runComb (comb, input, 1000.0f, 0.5f, 0.5f);

    // Damping 0.5 is scaled to d = 0.4995. The echo is then 0.5 x 0.5005 = 0.25025, and the
    // filter's memory leaves d times that, about 0.125, one sample later.
    const auto d = 0.5f * 0.999f;
    EXPECT_FLOAT_EQ (out[48], 0.5f * (1.0f - d));
    EXPECT_FLOAT_EQ (out[49], 0.5f * d * (1.0f - d));
}

TEST (CombCore, HighFeedbackRingsBoundedAndClearSilencesTheLines)
{
    CombCore comb;
    comb.prepare (48000.0, 2);
    std::vector<float> input (48000, 0.0f);
    // The burst lasts 480 samples, exactly one loop at 100 Hz, so later passes repeat it without
    // overlap.
    for (size_t i = 0; i < 480; ++i)
        input[i] = (i % 2 == 0) ? 1.0f : -1.0f;

    const auto out = runComb (comb, input, 100.0f, 0.95f, 0.0f);
    float peak = 0.0f;
    for (auto y : out)
        peak = std::max (peak, std::abs (y));
    EXPECT_LE (peak, 20.0f); // 1 / (1 - 0.95)
    // These samples lie in the hundredth pass, where the burst has shrunk to 0.95^99, about 0.006.
    // Taking three samples keeps the check from depending on a single one that happens to be zero.
    EXPECT_GT (std::abs (out.back()) + std::abs (out[out.size() - 2]) + std::abs (out[out.size() - 300]), 0.0f);

    comb.clear();
    const auto silent = runComb (comb, std::vector<float> (1000, 0.0f), 100.0f, 0.95f, 0.0f);
    for (auto y : silent)
        ASSERT_EQ (y, 0.0f);
    // The line is 2404 samples long, so 1000 steps from zero do not wrap. Had clear() left the
    // write position where the 48000 earlier samples put it, the index would be 49000 mod 2404 =
    // 920.
    EXPECT_EQ (comb.lines[0].writeIndex, 1000);
}

TEST (CombCore, NonFiniteInputDoesNotStickInTheLine)
{
    CombCore comb;
    comb.prepare (48000.0, 1);

    std::vector<float> input (400, 0.0f);
    input[0] = std::numeric_limits<float>::quiet_NaN();
    input[1] = std::numeric_limits<float>::infinity();
    // The echoes of samples 0 and 1 would fall on 192, 193, 240 and 241, so samples 200 and 248
    // show this impulse and its echo alone.
    input[200] = 1.0f;
    const auto out = runComb (comb, input, 1000.0f, 0.5f, 0.0f);

    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out[i])) << i;
    EXPECT_EQ (out[48], 0.0f);
    EXPECT_FLOAT_EQ (out[200], 1.0f);
    EXPECT_FLOAT_EQ (out[248], 0.5f);
}

namespace
{
// Whether two cores hold the same bits: the last delay, feedback and damping, and every
// line's write position, damping state and contents.
bool sameCore (const CombCore& a, const CombCore& b)
{
    // Comparing bytes tells +0 from -0 and accepts equal NaN patterns, neither of which == does.
    const auto sameBits = [] (float x, float y) { return std::memcmp (&x, &y, sizeof x) == 0; };
    if (! sameBits (a.delaySamples, b.delaySamples) || ! sameBits (a.feedback, b.feedback)
        || ! sameBits (a.damping, b.damping) || a.lines.size() != b.lines.size())
        return false;
    for (size_t c = 0; c < a.lines.size(); ++c)
    {
        const auto &x = a.lines[c], &y = b.lines[c];
        // The sizes are compared before memcmp, which would otherwise read past the shorter
        // buffer.
        if (x.writeIndex != y.writeIndex || ! sameBits (x.dampState, y.dampState) || x.buffer.size() != y.buffer.size()
            || std::memcmp (x.buffer.data(), y.buffer.data(), sizeof (float) * x.buffer.size()) != 0)
            return false;
    }
    return true;
}
} // namespace

// A chunk taken whole must give every output the bits that the same samples taken one at a
// time give, and leave the core as they do, at every lane width and chunk length, on lines
// short enough to wrap several times in a chunk and on a core with one line fed two
// channels; through frequencies that move, repeat, give whole delays, clamp below 20 Hz and
// above a quarter of the rate, or are not finite, the same on both channels or not; inputs
// that are not finite; feedback and damping at and past their limits; mono chunks; and
// chunks taken sample by sample in between.
TEST (CombCore, ChunkTakenWholeGivesTheBitsOfSampleBySampleSteps)
{
    struct Setup
    {
        double rate;
        int lines;
    };
    // At 200 Hz a line is 14 samples long, at 80 Hz 8.
    const Setup setups[] = {
        { 44100.0, 2 }, { 48000.0, 2 }, { 96000.0, 2 }, { 200.0, 2 }, { 80.0, 2 }, { 22050.0, 1 }
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const float feedbacks[] = { -0.999f, 0.999f, 1.5f, -3.0f, 0.0f, nan, inf };
    const float dampings[] = { 0.0f, 1.0f, 2.0f, -0.5f, nan, inf };

    for (const bool wide : WideLanesSwitch::available())
    {
        // The switch stays in scope for the whole loop body, so both cores run at the selected
        // width in every setup.
        const WideLanesSwitch lanes (wide);
        for (const auto& setup : setups)
        {
            CombCore whole, direct;
            whole.prepare (setup.rate, setup.lines);
            direct.prepare (setup.rate, setup.lines);
            // The fixed seed restarts for each setup, so a failure can be repeated and both widths
            // meet the same draws.
            juce::Random random (7);
            const auto quarter = (float) setup.rate * 0.25f;
            int mismatches = 0;
            for (int chunk = 0; chunk < 400; ++chunk)
            {
                constexpr int kMax = CombCore::kMaxChunk;
                const int count = 1 + random.nextInt (kMax);
                const int numChannels = chunk % 7 == 5 ? 1 : 2;
                const bool skew = random.nextBool();
                float frequencies[2][kMax], inputs[2][kMax], outputs[2][kMax];
                for (int k = 0; k < count; ++k)
                    for (int c = 0; c < 2; ++c)
                    {
                        const int kind = random.nextInt (24);
                        // After the non-finite and clamped kinds, kind 4 gives a whole delay:
                        // 48000 / 4 = 12000 Hz is 4 samples. Kinds 5 to 9 repeat the previous
                        // value, which needs k > 0. At a rate of 80 Hz a quarter is 20 Hz, so the
                        // last branch yields 20 Hz every time.
                        frequencies[c][k] = kind == 0   ? nan
                                            : kind == 1 ? (random.nextBool() ? inf : -inf)
                                            : kind == 2 ? 19.0f * random.nextFloat()
                                            : kind == 3 ? quarter * (1.0f + random.nextFloat())
                                            : kind == 4 ? (float) setup.rate / (float) (4 + random.nextInt (60))
                                            : kind < 10 && k > 0 ? frequencies[c][k - 1]
                                                                 : 20.0f + (quarter - 20.0f) * random.nextFloat();
                        const int inputKind = random.nextInt (60);
                        inputs[c][k] = inputKind == 0 ? nan : inputKind == 1 ? -inf : random.nextFloat() * 2.0f - 1.0f;
                    }
                // Copying after the draws leaves the random sequence independent of skew.
                if (! skew)
                    std::copy (frequencies[0], frequencies[0] + count, frequencies[1]);
                const float feedback = random.nextInt (4) == 0 ? feedbacks[random.nextInt (7)]
                                                               : random.nextFloat() * 1.8f - 0.9f;
                const float damping = random.nextInt (4) == 0 ? dampings[random.nextInt (6)] : random.nextFloat();

                // Every third chunk the whole core takes sample by sample too.
                const bool chunked = chunk % 3 != 2;
                if (chunked)
                {
                    CombCore::Chunk taken;
                    taken.count = count;
                    taken.numChannels = numChannels;
                    // The raw settings go in unlimited, so processChunk has to apply the same
                    // limits as setSampleParameters to match the other core.
                    taken.feedback = feedback;
                    taken.damping = damping;
                    for (int c = 0; c < 2; ++c)
                    {
                        taken.frequencyHz[c] = frequencies[c];
                        taken.driven[c] = inputs[c];
                        taken.raw[c] = outputs[c];
                    }
                    whole.processChunk (taken);
                }
                for (int k = 0; k < count; ++k)
                {
                    direct.setSampleParameters (feedback, damping);
                    if (! chunked)
                        whole.setSampleParameters (feedback, damping);
                    for (int c = 0; c < numChannels; ++c)
                    {
                        const float b = direct.processSample (c, inputs[c][k], frequencies[c][k]);
                        const float a = chunked ? outputs[c][k]
                                                : whole.processSample (c, inputs[c][k], frequencies[c][k]);
                        // The count rises only when bits differ, and messages stop after five, so
                        // one early divergence does not flood the log.
                        if (std::memcmp (&a, &b, sizeof (float)) != 0 && ++mismatches <= 5)
                            ADD_FAILURE()
                                << (wide ? "wide" : "narrow") << " at " << setup.rate << " Hz, chunk " << chunk
                                << " sample " << k << " channel " << c << ": " << a << " instead of " << b;
                    }
                }
                // The state is checked as well because a wrong value in a line stays inaudible
                // until the delay reads it, perhaps chunks later.
                if (! sameCore (whole, direct) && ++mismatches <= 5)
                    ADD_FAILURE() << (wide ? "wide" : "narrow") << " at " << setup.rate
                                  << " Hz: the core differs after chunk " << chunk;
            }
            EXPECT_EQ (mismatches, 0) << (wide ? "wide" : "narrow") << " at " << setup.rate << " Hz";
        }
    }
}
