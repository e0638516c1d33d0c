/*
 * Feeds known stereo signals to a sliding-window analyzer and checks the record it writes for each
 * window. prepare turns sample rate, window length and bucket length into whole sample counts,
 * feed fills buckets, and recentWindow (0) gives the newest finished record. The feeding tests use
 * 48 kHz with 0.05 s windows of 0.01 s buckets, so a window is 2400 samples in five buckets of
 * 480. prepare has to come before feed, and reset restarts the accumulation without emptying the
 * records.
 */
#include "analysis/MonoFoldWindowAnalyzer.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

using kavrin::dsp::MonoFoldWindowAnalyzer;

namespace
{
constexpr double kInf = std::numeric_limits<double>::infinity();
const double kHalfDb = 10.0 * std::log10 (0.5);
} // namespace

TEST (MonoFoldWindowAnalyzer, WindowSizesFromTheConfiguration)
{
    struct Case
    {
        double rate, windowSeconds, bucketSeconds;
        std::int64_t bucketSamples, buckets;
        bool active;
    };
    const Case cases[] = {
        { 44100.0, 0.05, 0.01, 441, 5, true },  { 48000.0, 0.05, 0.01, 480, 5, true },
        { 48000.0, 0.05, 0.03, 1440, 2, true }, // 1.67 buckets round to 2
        { 48000.0, 100.0, 0.01, 0, 0, false },  // 10000 buckets: too many
        { 48000.0, 0.0, 0.01, 0, 0, false },    { std::numeric_limits<double>::quiet_NaN(), 0.05, 0.01, 0, 0, false },
        { 48000.0, 4096.0, 1.0, 0, 0, false }, // 4096 x 48000 samples: window too long
    };

    for (const auto& c : cases)
    {
        MonoFoldWindowAnalyzer a;
        a.prepare (c.rate, c.windowSeconds, c.bucketSeconds);
        EXPECT_EQ (a.bucketSamples, c.bucketSamples) << c.windowSeconds << "/" << c.bucketSeconds;
        EXPECT_EQ (a.bucketsPerWindow, c.buckets);
        // The window length follows the rounded bucket count, not the request: 0.05 s over 0.03 s
        // buckets gives 2 x 1440 = 2880 samples, or 0.06 s.
        EXPECT_EQ (a.windowSamples, c.bucketSamples * c.buckets);
        EXPECT_EQ (a.active, c.active);
        if (! c.active)
        {
            EXPECT_EQ (a.sampleRate, 48000.0);
        }
    }
}

TEST (MonoFoldWindowAnalyzer, FoldFiguresForKnownChannelPairs)
{
    juce::Random random (11);
    const int n = 2400;
    std::vector<float> noiseA (n), noiseB (n), silent (n, 0.0f), negA (n);
    for (int i = 0; i < n; ++i)
    {
        // Taking off 0.5 centres the noise on zero. With the offset left in, the two streams would
        // share a constant part and no longer count as uncorrelated.
        noiseA[static_cast<size_t> (i)] = random.nextFloat() - 0.5f;
        noiseB[static_cast<size_t> (i)] = random.nextFloat() - 0.5f;
        negA[static_cast<size_t> (i)] = -noiseA[static_cast<size_t> (i)];
    }

    struct Case
    {
        const char* name;
        const std::vector<float>& left;
        const std::vector<float>& right;
        bool correlationValid;
        double correlation, foldCoefficient, monoGainDb, foldLossDb, tolerance;
        std::int32_t flags;
    };
    // With one silent channel there is no correlation to compute, but the fold figures stay valid
    // because the pair still has energy. For identical channels the formula below gives -3.01 dB,
    // yet the expected loss is 0: summing better than power summation is not reported as a
    // negative loss.
    const Case cases[] = {
        { "identical", noiseA, noiseA, true, 1.0, 1.0, 0.0, 0.0, 1e-9, 0 },
        { "opposite", noiseA, negA, true, -1.0, -1.0, -kInf, kInf, 1e-9, MonoFoldWindowAnalyzer::kFlagMonoCancels },
        // The loss is measured against power summation, -10 log10 (1 + fold), so
        // channels that do not correlate lose nothing although their mono gain is -3 dB.
        { "uncorrelated", noiseA, noiseB, true, 0.0, 0.0, kHalfDb, 0.0, 0.35, 0 },
        { "left silent", silent, noiseA, false, 0.0, 0.0, kHalfDb, 0.0, 1e-9, 0 },
    };

    for (const auto& c : cases)
    {
        MonoFoldWindowAnalyzer a;
        a.prepare (48000.0, 0.05, 0.01);
        a.feed (c.left.data(), c.right.data(), n);
        ASSERT_EQ (a.windowsWritten(), 1) << c.name;

        const auto& w = a.recentWindow (0);
        EXPECT_EQ (w.startSample, 0) << c.name;
        EXPECT_EQ (w.endSample, 2400) << c.name;
        EXPECT_EQ (w.correlationValid, c.correlationValid) << c.name;
        // The first letter of the name picks the tolerance. The 2400 random pairs of the
        // uncorrelated case scatter around zero by roughly 1 / sqrt (2400) = 0.02, so 0.1 leaves
        // room, while the other pairs must match to rounding error.
        EXPECT_NEAR (w.correlation, c.correlation, c.name[0] == 'u' ? 0.1 : 1e-9) << c.name;
        EXPECT_TRUE (w.foldValid) << c.name;
        EXPECT_NEAR (w.foldCoefficient, c.foldCoefficient, c.name[0] == 'u' ? 0.1 : 1e-9) << c.name;
        if (std::isinf (c.monoGainDb))
        {
            // Infinities need an exact comparison: EXPECT_NEAR would subtract them, and infinity
            // minus infinity is NaN.
            EXPECT_EQ (w.monoGainDb, c.monoGainDb) << c.name;
            EXPECT_EQ (w.foldLossDb, c.foldLossDb) << c.name;
        }
        else
        {
            EXPECT_NEAR (w.monoGainDb, c.monoGainDb, c.tolerance) << c.name;
            EXPECT_NEAR (w.foldLossDb, c.foldLossDb, c.tolerance) << c.name;
        }
        EXPECT_EQ (w.flags, c.flags) << c.name;
    }
}

TEST (MonoFoldWindowAnalyzer, WindowsSlideOneBucketAtATimeAndResetStartsOver)
{
    MonoFoldWindowAnalyzer a;
    a.prepare (48000.0, 0.05, 0.01);
    const std::vector<float> ones (480 * 8, 0.5f);

    // 2399 samples are one short of five buckets. The single sample that follows completes the
    // first window, and the next two buckets add one window each.
    a.feed (ones.data(), ones.data(), 480 * 4 + 479);
    EXPECT_EQ (a.windowsWritten(), 0);
    a.feed (ones.data(), ones.data(), 1);
    EXPECT_EQ (a.windowsWritten(), 1);
    a.feed (ones.data(), ones.data(), 480 * 2);
    EXPECT_EQ (a.windowsWritten(), 3);
    EXPECT_EQ (a.recentWindow (0).startSample, 960);
    EXPECT_EQ (a.recentWindow (0).endSample, 3360);
    EXPECT_EQ (a.samplesWrittenPublished.load(), 3360);

    const auto generation = a.generation.load();
    a.reset (1234);
    EXPECT_EQ (a.generation.load(), generation + 1);
    EXPECT_EQ (a.startSample, 1234);
    EXPECT_EQ (a.samplesWritten, 0);
    EXPECT_EQ (a.windowsWritten(), 3); // the ring keeps its records
    a.feed (ones.data(), ones.data(), 480 * 4);
    // Four buckets after the reset are not enough: a window needs five new ones, so buckets from
    // before the reset must not be counted in.
    EXPECT_EQ (a.windowsWritten(), 3);

    // Silence in both channels: nothing is valid and the gains read NaN.
    a.reset (0);
    const std::vector<float> silence (2400, 0.0f);
    a.feed (silence.data(), silence.data(), 2400);
    const auto& w = a.recentWindow (0);
    EXPECT_FALSE (w.correlationValid);
    EXPECT_FALSE (w.foldValid);
    EXPECT_TRUE (std::isnan (w.monoGain));
    EXPECT_TRUE (std::isnan (w.foldLossDb));
}

TEST (MonoFoldWindowAnalyzer, NonFiniteInputCountsAsZeroAndMarksTheWindow)
{
    MonoFoldWindowAnalyzer a;
    a.prepare (48000.0, 0.05, 0.01);
    std::vector<float> left (2400, 0.5f), right (2400, 0.5f);
    left[10] = std::numeric_limits<float>::quiet_NaN();
    right[10] = 0.0f;
    a.feed (left.data(), right.data(), 2400);

    const auto& w = a.recentWindow (0);
    EXPECT_EQ (w.flags & MonoFoldWindowAnalyzer::kFlagNonFiniteInput, MonoFoldWindowAnalyzer::kFlagNonFiniteInput);
    // The replaced sample stays in the divisor: 2399 squares of 0.25 over 2400 samples give about
    // 0.249896.
    EXPECT_NEAR (w.meanSquareLeft, 0.25 * 2399.0 / 2400.0, 1e-12);
    EXPECT_TRUE (std::isfinite (w.foldLossDb));
}
