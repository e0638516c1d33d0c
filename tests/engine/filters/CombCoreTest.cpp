#include <gtest/gtest.h>

#include "engine/filters/CombCore.h"

#include <cmath>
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

    const int settle = (int) sampleRate;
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
        const float expected = i % 48 == 0 ? std::pow (0.5f, (float) (i / 48)) : 0.0f;
        EXPECT_FLOAT_EQ (out[i], expected) << "sample " << i;
    }
}

TEST (CombCore, PeaksAtHarmonicsAndTroughsHalfwayBetween)
{
    // A feedback comb 1 / (1 - f z^-D): +6.02 dB on the harmonics and -3.52 dB between them at f = 0.5.
    const auto peakDb = 20.0 * std::log10 (1.0 / (1.0 - 0.5));
    const auto troughDb = 20.0 * std::log10 (1.0 / (1.0 + 0.5));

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
    std::vector<float> input (60, 0.0f);
    input[0] = 1.0f;
    const auto out = runComb (comb, input, 1000.0f, 0.5f, 0.5f);

    const auto d = 0.5f * 0.999f;
    EXPECT_FLOAT_EQ (out[48], 0.5f * (1.0f - d));
    EXPECT_FLOAT_EQ (out[49], 0.5f * d * (1.0f - d));
}

TEST (CombCore, HighFeedbackRingsBoundedAndClearSilencesTheLines)
{
    CombCore comb;
    comb.prepare (48000.0, 2);
    std::vector<float> input (48000, 0.0f);
    for (size_t i = 0; i < 480; ++i)
        input[i] = (i % 2 == 0) ? 1.0f : -1.0f;

    const auto out = runComb (comb, input, 100.0f, 0.95f, 0.0f);
    float peak = 0.0f;
    for (auto y : out)
        peak = std::max (peak, std::abs (y));
    EXPECT_LE (peak, 20.0f); // 1 / (1 - 0.95)
    EXPECT_GT (std::abs (out.back()) + std::abs (out[out.size() - 2]) + std::abs (out[out.size() - 300]), 0.0f);

    comb.clear();
    const auto silent = runComb (comb, std::vector<float> (1000, 0.0f), 100.0f, 0.95f, 0.0f);
    for (auto y : silent)
        ASSERT_EQ (y, 0.0f);
    EXPECT_EQ (comb.lines[0].writeIndex, 1000);
}

TEST (CombCore, NonFiniteInputDoesNotStickInTheLine)
{
    CombCore comb;
    comb.prepare (48000.0, 1);

    std::vector<float> input (400, 0.0f);
    input[0] = std::numeric_limits<float>::quiet_NaN();
    input[1] = std::numeric_limits<float>::infinity();
    input[200] = 1.0f;
    const auto out = runComb (comb, input, 1000.0f, 0.5f, 0.0f);

    for (size_t i = 0; i < out.size(); ++i)
        ASSERT_TRUE (std::isfinite (out[i])) << i;
    EXPECT_EQ (out[48], 0.0f);
    EXPECT_FLOAT_EQ (out[200], 1.0f);
    EXPECT_FLOAT_EQ (out[248], 0.5f);
}
