/*
 * Tests DriftCore's delay lines: the interpolation table, whole and fractional delays, the limits
 * on a delay, and the block calls against the one-sample calls. A core needs allocate() with its
 * line count and length before samples go in; the table can be read without it. Each
 * readAndWrite() stores one sample and returns the one lying the given delay back, so the expected
 * output follows from the loop index. The last two tests feed two cores alike and compare bits,
 * with line contents and write positions carried from block to block.
 */
#include <gtest/gtest.h>

#include "engine/drift/DriftCore.h"

#include <juce_core/juce_core.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

TEST (DriftCore, InterpolationTableIsAUnitGainWindowedSinc)
{
    DriftCore core;
    const auto& table = core.interpolationTable;

    for (int i = 0; i < DriftCore::kNumTaps; ++i)
    {
        // Rows step by 1/256 of a sample: row 0 takes tap 7 alone, row 256 has moved one whole tap
        // on to tap 8, and row 128, halfway, mirrors itself (tap 0 equals tap 15).
        EXPECT_NEAR (table[0][(size_t) i], i == 7 ? 1.0f : 0.0f, 1.0e-6f) << i;
        EXPECT_NEAR (table[256][(size_t) i], i == 8 ? 1.0f : 0.0f, 1.0e-6f) << i;
        EXPECT_NEAR (table[128][(size_t) i], table[128][(size_t) (15 - i)], 1.0e-6f) << i;
    }

    for (const auto& row : table)
    {
        // Taps that sum to 1 pass a constant signal at its own level. The sum is in double so its
        // rounding stays far below the tolerance.
        double sum = 0.0;
        for (auto c : row)
            sum += c;
        ASSERT_NEAR (sum, 1.0, 1.0e-6);
    }
    // Half a sample: the two middle taps carry most of the weight, equally.
    EXPECT_GT (table[128][7], 0.6f);
}

TEST (DriftCore, WholeDelayReturnsTheSampleWrittenThatLongAgo)
{
    DriftCore core;
    core.allocate (1, 300);

    for (int i = 0; i < 1000; ++i)
    {
        const auto y = core.readAndWrite (0, 100.0f, (float) i);
        // The input is its own index, so sample 250 must return 150. The tolerance grows with the
        // index because float error grows with the stored values; the first 100 reads meet the
        // cleared line.
        if (i >= 100)
            ASSERT_NEAR (y, (float) (i - 100), 1.0e-3f * (float) i) << i;
        else
            ASSERT_NEAR (y, 0.0f, 1.0e-6f);
    }
}

TEST (DriftCore, FractionalDelayInterpolatesASmoothSignal)
{
    DriftCore core;
    core.allocate (2, 400);

    const double omega = 2.0 * kPi * 440.0 / 48000.0;
    for (int i = 0; i < 2000; ++i)
    {
        const auto x = (float) std::sin (omega * i);
        const auto y0 = core.readAndWrite (0, 150.25f, x);
        const auto y1 = core.readAndWrite (1, 150.75f, x);
        // The first outputs are skipped, as their taps still reach the silence from before the
        // sine began.
        if (i >= 200)
        {
            ASSERT_NEAR (y0, std::sin (omega * (i - 150.25)), 2.0e-4) << i;
            ASSERT_NEAR (y1, std::sin (omega * (i - 150.75)), 2.0e-4) << i;
        }
    }
}

TEST (DriftCore, DelayIsKeptInsideTheLineAndNonFiniteInputIsStoredAsSilence)
{
    struct Case
    {
        float delay;
        int expectedDelay;
    };
    // A line of 100 reads from 10 to 90 samples back. The impulse at 150 thus returns at 160 or
    // 240, and an infinite delay falls to the lower limit, unlike the merely huge 1e9.
    const Case cases[] = { { 2.0f, 10 },
                           { std::numeric_limits<float>::quiet_NaN(), 10 },
                           { 1.0e9f, 90 },
                           { std::numeric_limits<float>::infinity(), 10 } };

    for (const auto& c : cases)
    {
        DriftCore core;
        core.allocate (1, 100);
        for (int i = 0; i < 300; ++i)
        {
            const auto y = core.readAndWrite (0, c.delay, i == 150 ? 1.0f : 0.0f);
            ASSERT_NEAR (y, i == 150 + c.expectedDelay ? 1.0f : 0.0f, 1.0e-6f) << c.delay << " at " << i;
        }
    }

    DriftCore core;
    core.allocate (1, 100);
    for (int i = 0; i < 200; ++i)
    {
        // Were the NaN stored as it is, the outputs whose taps cover it would not be finite.
        const auto x = i == 5 ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
        ASSERT_TRUE (std::isfinite (core.readAndWrite (0, 20.5f, x))) << i;
    }

    core.clear();
    EXPECT_EQ (core.lines[0].writeIndex, 0);
    EXPECT_EQ (core.lines[0].buffer.size(), 100u);
}

// The block form against the one-sample form on two identical cores: the same output
// bits, through the wrap of the line (where the taps run over its end), for runs that are
// not whole groups of four, and for delays out of range, not finite, on whole samples
// and just below them.
TEST (DriftCore, BlockReadsGiveTheBitsOfSampleBySampleReads)
{
    constexpr int kLength = 300;
    DriftCore block, single;
    for (auto* core : { &block, &single })
        core->allocate (2, kLength);

    const auto inf = std::numeric_limits<float>::infinity();
    const float specials[] = { 5.0f,
                               289.75f,
                               1.0e9f,
                               -3.0f,
                               inf,
                               -inf,
                               std::numeric_limits<float>::quiet_NaN(),
                               17.0f,
                               std::nextafter (17.0f, 0.0f),
                               10.0f,
                               290.0f,
                               123.99999f };
    juce::Random random (7);
    std::vector<float> delays[2], inputs[2], blockOut[2], singleOut[2];
    int samples = 0;
    for (const int count : { 37, 64, 130, 3, 200, 1, 90, 180 })
    {
        for (int c = 0; c < 2; ++c)
        {
            delays[c].resize ((size_t) count);
            inputs[c].resize ((size_t) count);
            blockOut[c].assign ((size_t) count, 0.0f);
            singleOut[c].assign ((size_t) count, 0.0f);
            for (int i = 0; i < count; ++i)
            {
                const auto k = samples + i;
                delays[c][(size_t) i] = k % 29 == c ? specials[(size_t) (k / 29) % std::size (specials)]
                                                    : 10.0f + random.nextFloat() * 280.0f;
                inputs[c][(size_t) i] = random.nextFloat() * 2.0f - 1.0f;
            }
        }
        samples += count;

        block.readAndWriteTwo (delays[0].data(), delays[1].data(), inputs[0].data(), inputs[1].data(),
                               blockOut[0].data(), blockOut[1].data(), count);
        for (int i = 0; i < count; ++i)
            single.readAndWriteTwo (delays[0][(size_t) i], delays[1][(size_t) i], inputs[0][(size_t) i],
                                    inputs[1][(size_t) i], singleOut[0][(size_t) i], singleOut[1][(size_t) i]);

        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < count; ++i)
                ASSERT_EQ (std::memcmp (&blockOut[c][(size_t) i], &singleOut[c][(size_t) i], sizeof (float)), 0)
                    << "line " << c << ", delay " << delays[c][(size_t) i] << ", sample " << samples - count + i;
    }
    EXPECT_GT (samples, 2 * kLength); // the write position went round the line twice
    EXPECT_EQ (block.lines[0].writeIndex, single.lines[0].writeIndex);
}

TEST (DriftCore, BlockWritesLeaveTheLinesAsSampleBySampleWrites)
{
    // Blocks shorter and longer than the line, across its end, with non-finite samples
    // (stored as silence) and one channel more than there are lines.
    DriftCore block, single;
    block.allocate (2, 100);
    single.allocate (2, 100);
    juce::Random random (7);
    // The writes start at 0, 7, 71, 70, 70, 20 and 23: the block of 99 crosses the end, the block
    // of 100 fills the line exactly, and the block of 250 overwrites its own first samples.
    for (const int count : { 7, 64, 99, 100, 250, 3, 1 })
    {
        std::vector<float> inputs[3];
        for (auto& channel : inputs)
            for (int i = 0; i < count; ++i)
                channel.push_back (random.nextFloat() - 0.5f);
        inputs[0][(size_t) count / 2] = std::numeric_limits<float>::quiet_NaN();
        inputs[1][0] = -std::numeric_limits<float>::infinity();
        // In the block of one sample this replaces the infinity set just above. Negative zero
        // differs from zero only in its sign bit, which the memcmp below sees.
        inputs[1][(size_t) count - 1] = -0.0f;

        const float* channels[] = { inputs[0].data(), inputs[1].data(), inputs[2].data() };
        block.writeBlock (channels, 3, count);
        // Only the write counts here; the returned sample is dropped.
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < 2; ++c)
                single.readAndWrite (c, 20.0f, inputs[c][(size_t) i]);

        for (size_t c = 0; c < 2; ++c)
        {
            ASSERT_EQ (block.lines[c].writeIndex, single.lines[c].writeIndex) << count;
            ASSERT_EQ (0,
                       std::memcmp (block.lines[c].buffer.data(), single.lines[c].buffer.data(), 100 * sizeof (float)))
                << count;
        }
    }
}
