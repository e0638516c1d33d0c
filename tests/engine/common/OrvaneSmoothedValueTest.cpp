/*
 * Checks how the linear and multiplicative smoothed values ramp to a target. A reset fixes the
 * ramp length, either as a step count or from a sample rate and a duration, and setting a target
 * then starts the countdown that getNextValue and skip run down. The tests pin exact step counts
 * and exact landing values, since a ramp that is one step off or ends beside its target changes
 * the output.
 */
#include "engine/common/OrvaneSmoothedValue.h"

#include <gtest/gtest.h>

TEST (OrvaneSmoothedValue, RampLengthDependsOnTheConstantsPrecision)
{
    struct Case
    {
        double rate;
        double seconds;
        int steps;
    };
    // The product of rate and seconds is cut to a whole number, not rounded. 0.02f widened to
    // double is just under 0.02, so 48000 times it is about 959.99998 and gives 959, while the
    // double 0.02 gives 960. A rate of zero or below gives no ramp.
    const Case cases[] = { { 48000.0, 0.02f, 959 }, { 44100.0, 0.02f, 881 }, { 48000.0, 0.02, 960 },
                           { 44100.0, 0.02, 882 },  { 48000.0, 0.01f, 479 }, { 44100.0, 0.01f, 440 },
                           { 48000.0, 0.01, 480 },  { 0.0, 0.02, 0 },        { -48000.0, 0.02, 0 } };
    for (const auto& c : cases)
    {
        LinearSmoothedValue s;
        s.reset (c.rate, c.seconds);
        EXPECT_EQ (s.getRampLength(), c.steps) << c.rate << " Hz, " << c.seconds << " s";
    }
}

TEST (OrvaneSmoothedValue, LinearRampLandsExactlyOnTarget)
{
    LinearSmoothedValue s;
    s.reset (3);
    s.setCurrentAndTargetValue (0.0f);
    s.setTargetValue (0.1f);
    EXPECT_TRUE (s.isSmoothing());
    EXPECT_FLOAT_EQ (s.getNextValue(), 0.1f / 3.0f);
    s.getNextValue();
    // The last step must return the target itself: adding a rounded third of 0.1f three times need
    // not end on its exact bits.
    EXPECT_EQ (s.getNextValue(), 0.1f);
    EXPECT_FALSE (s.isSmoothing());
    EXPECT_EQ (s.getNextValue(), 0.1f);
}

TEST (OrvaneSmoothedValue, TargetsWithinToleranceAreIgnored)
{
    LinearSmoothedValue s;
    s.reset (100);
    s.setCurrentAndTargetValue (1.0f);

    // One ulp above 1 is within the relative tolerance of 2^-23.
    s.setTargetValue (std::nextafter (1.0f, 2.0f));
    EXPECT_FALSE (s.isSmoothing());
    EXPECT_EQ (s.getTargetValue(), 1.0f);

    // Three ulps is not.
    s.setTargetValue (1.0f + 3.0f * std::numeric_limits<float>::epsilon());
    EXPECT_TRUE (s.isSmoothing());

    // Re-sending the target mid-ramp does not restart the countdown.
    s.getNextValue();
    const int remaining = s.getStepsRemaining();
    s.setTargetValue (s.getTargetValue());
    EXPECT_EQ (s.getStepsRemaining(), remaining);

    // Near zero the absolute tolerance of 2^-126 decides.
    LinearSmoothedValue z;
    z.reset (100);
    z.setTargetValue (std::numeric_limits<float>::min());
    EXPECT_FALSE (z.isSmoothing());
    z.setTargetValue (4.0f * std::numeric_limits<float>::min());
    EXPECT_TRUE (z.isSmoothing());
}

TEST (OrvaneSmoothedValue, WithoutRampLengthATargetIsTakenAtOnce)
{
    LinearSmoothedValue s;
    s.reset (0.0, 0.02);
    s.setTargetValue (0.7f);
    EXPECT_FALSE (s.isSmoothing());
    EXPECT_EQ (s.getCurrentValue(), 0.7f);
    EXPECT_EQ (s.getNextValue(), 0.7f);
}

TEST (OrvaneSmoothedValue, ResetSnapsToTheTarget)
{
    LinearSmoothedValue s;
    s.reset (10);
    s.setTargetValue (5.0f);
    s.getNextValue();
    s.reset (20);
    // One step of ten had been taken, yet the value jumps to 5 rather than staying partway.
    EXPECT_FALSE (s.isSmoothing());
    EXPECT_EQ (s.getCurrentValue(), 5.0f);
}

TEST (OrvaneSmoothedValue, MultiplicativeRampIsGeometric)
{
    // 1 to 16 over 959 steps (20 ms at 48 kHz as a float constant).
    MultiplicativeSmoothedValue s;
    EXPECT_EQ (s.getCurrentValue(), 1.0f);
    s.reset (48000.0, 0.02f);
    s.setTargetValue (16.0f);

    std::vector<float> path;
    for (int i = 0; i < 959; ++i)
        path.push_back (s.getNextValue());

    const double quarter = 959.0 / 4.0;
    for (int k = 1; k <= 3; ++k)
    {
        // path[i] holds the value after i + 1 steps, hence the minus one. For k = 1, 239.75 rounds
        // to step 240, where 16^(240/959) is about 2.0014, inside the one percent allowed around
        // 2.
        const auto index = (size_t) std::lround (k * quarter) - 1;
        const double expected = std::pow (16.0, (double) (index + 1) / 959.0);
        EXPECT_NEAR (path[index], expected, expected * 1.0e-4) << "at step " << index + 1;
        EXPECT_NEAR (path[index], std::pow (2.0, k), 0.01 * std::pow (2.0, k));
    }
    EXPECT_EQ (path.back(), 16.0f);
}

TEST (OrvaneSmoothedValue, SkipAdvancesLikeSingleSteps)
{
    LinearSmoothedValue a, b;
    a.reset (8);
    b.reset (8);
    a.setTargetValue (1.0f);
    b.setTargetValue (1.0f);
    for (int i = 0; i < 3; ++i)
        a.getNextValue();
    EXPECT_NEAR (b.skip (3), a.getCurrentValue(), 1.0e-7f);
    // Five of the eight steps are left, so skipping ten must stop at the target and not run past
    // it.
    EXPECT_EQ (b.skip (10), 1.0f);
    EXPECT_FALSE (b.isSmoothing());
}
