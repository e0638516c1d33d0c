/*
 * Checks a multi-line fractional delay, first its table of interpolation weights alone, then the
 * sound path through readAndWrite, fed one sample per call with a ramp, a sine and a single
 * impulse. A core that renders audio here is allocated and has its table built beforehand; the
 * table test needs no allocation.
 */
#include <gtest/gtest.h>

#include "engine/DriftCore.h"

#include <cmath>
#include <limits>

namespace
{
constexpr double kPi = 3.14159265358979323846;
}

TEST (DriftCore, InterpolationTableIsAUnitGainWindowedSinc)
{
    DriftCore core;
    core.buildInterpolationTable();
    const auto& table = core.interpolationTable;

    for (int i = 0; i < DriftCore::kNumTaps; ++i)
    {
        // Row 0 puts the whole weight on tap 7 and row 256 on tap 8, one sample further, so whole
        // delays pass samples unaltered. Row 128 lies midway and mirrors around the gap between
        // those taps.
        EXPECT_NEAR (table[0][(size_t) i], i == 7 ? 1.0f : 0.0f, 1.0e-6f) << i;
        EXPECT_NEAR (table[256][(size_t) i], i == 8 ? 1.0f : 0.0f, 1.0e-6f) << i;
        EXPECT_NEAR (table[128][(size_t) i], table[128][(size_t) (15 - i)], 1.0e-6f) << i;
    }

    for (const auto& row : table)
    {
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
    core.buildInterpolationTable();

    for (int i = 0; i < 1000; ++i)
    {
        const auto y = core.readAndWrite (0, 100.0f, (float) i);
        // The ramp's value is its index: at i = 250 a delay of 100 must give 150. The tolerance
        // grows with i because float rounding grows with the value.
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
    core.buildInterpolationTable();

    const double omega = 2.0 * kPi * 440.0 / 48000.0;
    for (int i = 0; i < 2000; ++i)
    {
        const auto x = (float) std::sin (omega * i);
        const auto y0 = core.readAndWrite (0, 150.25f, x);
        const auto y1 = core.readAndWrite (1, 150.75f, x);
        // By sample 200 the line holds sine under all the taps, not the initial silence.
        if (i >= 200)
        {
            ASSERT_NEAR (y0, std::sin (omega * (i - 150.25)), 2.0e-4) << i;
            ASSERT_NEAR (y1, std::sin (omega * (i - 150.75)), 2.0e-4) << i;
        }
    }
}

TEST (DriftCore, DelayIsKeptInsideTheLineAndNonFiniteInputIsStoredAsSilence)
{
    struct Case { float delay; int expectedDelay; };
    // In a line of 100 samples the delay stays within 10 to 90. Infinity falls back to 10 like
    // NaN, not to the upper limit.
    const Case cases[] = { { 2.0f, 10 }, { std::numeric_limits<float>::quiet_NaN(), 10 },
                           { 1.0e9f, 90 }, { std::numeric_limits<float>::infinity(), 10 } };

    for (const auto& c : cases)
    {
        DriftCore core;
        core.allocate (1, 100);
        core.buildInterpolationTable();
        for (int i = 0; i < 300; ++i)
        {
            const auto y = core.readAndWrite (0, c.delay, i == 150 ? 1.0f : 0.0f);
            ASSERT_NEAR (y, i == 150 + c.expectedDelay ? 1.0f : 0.0f, 1.0e-6f) << c.delay << " at " << i;
        }
    }

    DriftCore core;
    core.allocate (1, 100);
    core.buildInterpolationTable();
    for (int i = 0; i < 200; ++i)
    {
        // A stored NaN would spoil each output whose taps touch it, here around i = 25.
        const auto x = i == 5 ? std::numeric_limits<float>::quiet_NaN() : 0.0f;
        ASSERT_TRUE (std::isfinite (core.readAndWrite (0, 20.5f, x))) << i;
    }

    core.clear();
    EXPECT_EQ (core.lines[0].writeIndex, 0);
    EXPECT_EQ (core.lines[0].buffer.size(), 100u);
}
