/*
 * Holds the state-variable filter and its coefficients to references of three kinds: the analog
 * prototype in SvfTestMath, values worked out by hand, and SvfCoefficients::compute. The audio
 * tests send an impulse through a core and compare the spectrum of its taps with the prototype.
 * The lane and batch tests take compute as the truth and ask for the same bits from the forms that
 * work on several filters at once, while the float lanes get a tolerance. Comparisons by bits go
 * through memcmp, and the sweeps count their mismatches but print just the first five.
 */
#include "engine/filters/SVFCore.h"
#include "engine/filters/SvfTestMath.h"
#include "engine/WideLanesSwitch.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <tuple>

namespace
{
// Plays a unit impulse into channel 0 and keeps the three taps of each sample. The core must
// already have its rate, channels and coefficients, and must not have run before: the filter state
// is not cleared here, and old ringing would add to the response.
std::vector<SvfTaps> impulseTaps (SVFCore& core, int length)
{
    std::vector<SvfTaps> taps;
    for (int n = 0; n < length; ++n)
        taps.push_back (core.processSample (0, n == 0 ? 1.0f : 0.0f));
    return taps;
}
} // namespace

TEST (SVFCore, TapsFollowTheTrapezoidalPrototype)
{
    struct Case
    {
        float q;
        double f;
    };
    // The cutoff stays at 1000 Hz. The cases probe below, at and above it with Butterworth Q, on
    // and beside the peak of a strong resonance (Q 10), and far below it with heavy damping (Q
    // 0.3).
    const Case cases[] = { { 0.70710678f, 250.0 },  { 0.70710678f, 1000.0 }, { 0.70710678f, 2000.0 },
                           { 0.70710678f, 8000.0 }, { 10.0f, 1000.0 },       { 10.0f, 900.0 },
                           { 0.3f, 100.0 } };
    constexpr double fs = 48000.0;

    for (const auto& c : cases)
    {
        SVFCore core;
        // setCoefficients gets no rate as an argument, so the member has to be set first.
        core.sampleRate = fs;
        core.setNumChannels (2);
        core.setCoefficients (1000.0f, c.q);
        // Long enough for the tail to vanish: at Q 10 and 1000 Hz the ringing decays with a time
        // constant of Q / (pi x 1000) = 3.2 ms, about 153 samples, so 32768 samples span over 200
        // of them and cutting off the sum costs nothing measurable.
        const auto taps = impulseTaps (core, 32768);

        std::vector<float> low, band, high;
        for (const auto& t : taps)
        {
            low.push_back (t.low);
            band.push_back (t.band);
            high.push_back (t.high);
        }

        // At f = cutoff the two tangents cancel and s is j, so d is j / q and the three taps have
        // magnitude q: +20 dB for Q 10, -3.01 dB for Q 0.7071.
        const auto expected = SvfTestMath::prototype (c.f, 1000.0, fs, c.q);
        SCOPED_TRACE (testing::Message() << "q " << c.q << " at " << c.f << " Hz");
        // The last argument is the height of the impulse, 1.0, so the result is the plain gain of
        // the tap. A tolerance of 0.01 dB allows about 0.12 % in amplitude.
        EXPECT_NEAR (SvfTestMath::measuredDb (low, c.f, fs, 1.0), SvfTestMath::db (expected.low), 0.01);
        EXPECT_NEAR (SvfTestMath::measuredDb (band, c.f, fs, 1.0), SvfTestMath::db (expected.band), 0.01);
        EXPECT_NEAR (SvfTestMath::measuredDb (high, c.f, fs, 1.0), SvfTestMath::db (expected.high), 0.01);
    }
}

// Checks the reference itself, without running a filter, so that an error in SvfTestMath cannot
// pass unnoticed into the test above.
TEST (SVFCore, KnownPointsOfTheLowPass)
{
    // Butterworth Q at 48 kHz: -3.01 dB at the cutoff, -12.37 dB an octave above.
    const auto atCutoff = SvfTestMath::prototype (1000.0, 1000.0, 48000.0, 0.70710678);
    // Prewarping makes the octave slightly wider than 2: tan (pi x 2000 / 48000) / tan (pi x 1000
    // / 48000) is about 2.0086, which gives -12.37 dB where the analog filter would have -12.30
    // dB.
    const auto octaveUp = SvfTestMath::prototype (2000.0, 1000.0, 48000.0, 0.70710678);
    EXPECT_NEAR (SvfTestMath::db (atCutoff.low), -3.01, 0.005);
    EXPECT_NEAR (SvfTestMath::db (octaveUp.low), -12.37, 0.005);
}

TEST (SVFCore, CoefficientsStayFiniteForDegenerateRates)
{
    for (double rate : { 0.0, -48000.0, std::nan (""), 48000.0 })
        for (float cutoff : { 20.0f, 21600.0f, 1.0e20f, std::numeric_limits<float>::infinity() })
        {
            // Infinite or huge cutoffs and zero, negative or NaN rates have to end in finite
            // coefficients, because one infinity or NaN in them would stay in the filter's state
            // from then on.
            const auto c = SvfCoefficients::compute (cutoff, 0.3f, rate);
            SCOPED_TRACE (testing::Message() << "rate " << rate << " cutoff " << cutoff);
            EXPECT_TRUE (std::isfinite (c.g) && std::isfinite (c.a1) && std::isfinite (c.k));
            // A NaN fails this comparison too, and so does a negative g.
            EXPECT_GE (c.g, 0.0f);
        }

    // Without a usable rate the core passes its input to the high tap.
    SVFCore core;
    core.sampleRate = 0.0;
    core.setNumChannels (1);
    core.setCoefficients (1000.0f, 1.0f);
    const auto taps = core.processSample (0, 0.5f);
    // These are the values g = 0 gives: a1 = 1 / (1 + 0 + 0) = 1 and the integrators take nothing
    // in, so 0.5 arrives whole at the high tap and the low tap stays at 0.
    EXPECT_FLOAT_EQ (taps.high, 0.5f);
    EXPECT_FLOAT_EQ (taps.low, 0.0f);
}

TEST (SVFCore, CoefficientPrecisionMatchesTheFormula)
{
    const auto c = SvfCoefficients::compute (1000.0, 2.0f, 48000.0);
    // The tangent is taken in double and rounded to float once. Taking it in float could miss the
    // last bit, and the comparison below is exact.
    const float g = (float) std::tan (SvfTestMath::kPi * 1000.0 / 48000.0);
    EXPECT_EQ (c.g, g);
    EXPECT_EQ (c.k, 0.5f);
    // The order of the roundings is part of the expectation: both products are float products,
    // their sum and the division are done in double, and the result is rounded once. With g about
    // 0.0655 and k = 1 / 2 the sum is about 1.0371 and a1 about 0.9643.
    EXPECT_EQ (c.a1, (float) (1.0 / (1.0 + (double) (g * 0.5f) + (double) (g * g))));
}

TEST (TwoChannelSvf, ChannelsKeepSeparateStates)
{
    TwoChannelSvf svf;
    svf.setCoefficients (1000.0f, 1.0f, 48000.0);
    // A mono core with the same cutoff, Q and rate stands for the left channel, which must equal
    // it exactly, as both run the same arithmetic.
    SVFCore reference;
    reference.sampleRate = 48000.0;
    reference.setNumChannels (1);
    reference.setCoefficients (1000.0f, 1.0f);

    for (int n = 0; n < 64; ++n)
    {
        const float x = n == 0 ? 1.0f : 0.0f;
        // The channels alternate within each sample. If they shared a state, the left impulse
        // would show in the silent right channel straight away, and the right call would disturb
        // the next left one.
        const auto left = svf.processSample (0, x);
        const auto right = svf.processSample (1, 0.0f);
        const auto expected = reference.processSample (0, x);
        EXPECT_EQ (left.low, expected.low);
        EXPECT_EQ (left.band, expected.band);
        EXPECT_EQ (left.high, expected.high);
        EXPECT_EQ (right.low, 0.0f);
    }
}

// Both cores keep their coefficients while cutoff, Q and rate repeat; any change of one
// of them (a new rate after prepare, Q changing sign, a NaN cutoff) must recompute.
TEST (SVFCore, KeptCoefficientsAlwaysMatchAFreshComputation)
{
    struct Inputs
    {
        float cutoffHz;
        float q;
        double sampleRate;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // The order matters, as each entry is judged against what the one before it left behind. 0.0f
    // and -0.0f are equal under ==, so a test for change by == would keep old coefficients there,
    // while NaN differs even from itself. The last two entries go through an unusable rate and
    // back.
    const Inputs sequence[] = {
        { 1000.0f, 0.7f, 48000.0 }, { 1000.0f, 0.7f, 48000.0 }, { 1000.0f, 0.7f, 96000.0 }, { 1000.0f, 2.0f, 96000.0 },
        { 1200.0f, 2.0f, 96000.0 }, { 1200.0f, 2.0f, 96000.0 }, { nan, 2.0f, 96000.0 },     { nan, 2.0f, 96000.0 },
        { 0.0f, 2.0f, 96000.0 },    { -0.0f, 2.0f, 96000.0 },   { 500.0f, 0.0f, 44100.0 },  { 500.0f, -0.0f, 44100.0 },
        { 500.0f, 0.7f, 0.0 },      { 500.0f, 0.7f, 44100.0 },
    };

    // Constructed once, outside the loop, so that coefficients kept from the previous entry are
    // still there when the next one arrives.
    SVFCore core;
    TwoChannelSvf twoChannel;
    for (size_t n = 0; n < std::size (sequence); ++n)
    {
        const auto& in = sequence[n];
        const auto expected = SvfCoefficients::compute (in.cutoffHz, in.q, in.sampleRate);

        // The new rate reaches the core as a plain member, so it is up to setCoefficients to
        // notice that it changed, even when cutoff and Q repeat.
        core.sampleRate = in.sampleRate;
        core.setCoefficients (in.cutoffHz, in.q);
        twoChannel.setCoefficients (in.cutoffHz, in.q, in.sampleRate);

        for (const auto& [g, a1, k] :
             { std::tuple { core.g, core.a1, core.k }, std::tuple { twoChannel.g, twoChannel.a1, twoChannel.k } })
        {
            // Bits are compared, since EXPECT_EQ would accept 0 for -0 and reject a NaN against
            // the same NaN.
            EXPECT_EQ (std::memcmp (&g, &expected.g, sizeof g), 0) << n;
            EXPECT_EQ (std::memcmp (&a1, &expected.a1, sizeof a1), 0) << n;
            EXPECT_EQ (std::memcmp (&k, &expected.k, sizeof k), 0) << n;
        }
    }
}

// The tangent that sets g must give exactly the float of the library's tangent.
TEST (SVFCore, TangentMatchesTheLibraryBitForBit)
{
    constexpr double pi = 3.14159265358979323846;
    int mismatches = 0;
    const auto check = [&] (double angle)
    {
        const float expected = (float) std::tan (angle);
        const float actual = SvfCoefficients::tangent (angle);
        // The counter moves just on a mismatch, because && skips it otherwise. The first five
        // print their angle, and the total is checked at the end.
        if (std::memcmp (&expected, &actual, sizeof expected) != 0 && ++mismatches <= 5)
            ADD_FAILURE() << "angle " << angle << ": " << actual << " instead of " << expected;
    };

    // A dense sweep of the whole range, the cutoffs of every whole Hz at common rates,
    // and the edges (0, the quarter turn, the highest cutoff, beyond it, NaN).
    constexpr int steps = 1 << 21;
    // Both ends are included, which makes 2097153 angles about 7.3e-7 rad apart, from 0 to 0.49
    // pi.
    for (int i = 0; i <= steps; ++i)
        check (0.49 * pi * (double) i / (double) steps);
    // A cutoff of hz stands for the angle pi x hz / rate. At 48 kHz the loop ends at 23520 Hz,
    // which is 0.49 pi.
    for (const double rate : { 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (int hz = 1; hz <= (int) (0.49 * rate); ++hz)
            check (pi * (double) hz / rate);
    // The neighbours of pi / 4 lie one double to either side of it. 1.54 and 1.55 are just past
    // 0.49 pi (1.5394) but still short of the pole at pi / 2.
    for (const double angle : { 0.0, -0.0, 1.0e-300, 1.0e-8, pi / 4.0, std::nextafter (pi / 4.0, 1.0),
                                std::nextafter (pi / 4.0, 0.0), 0.49 * pi, 1.54, 1.55, -0.3 })
        check (angle);
    EXPECT_EQ (mismatches, 0);
    // NaN stays out of check, since two NaNs may differ in their bits and still both be right.
    EXPECT_TRUE (std::isnan (SvfCoefficients::tangent (std::numeric_limits<double>::quiet_NaN())));
}

// Coefficients of four filters computed together must be, lane by lane, the bits of the
// single computation: over every whole-Hz cutoff at common rates, around the edges of
// the lanes' fast path, and for cutoffs, Qs and rates the single computation guards.
TEST (SVFCore, CoefficientLanesMatchTheSingleComputationBitForBit)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    int mismatches = 0;
    // One object serves all the calls, so a lane that compute failed to write would keep an older
    // value and show as a mismatch.
    SvfCoefficientLanes lanes;

    const auto check = [&] (const float (&cutoff)[4], const float (&q)[4], double rate)
    {
        lanes.compute (cutoff, q, rate);
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto expected = SvfCoefficients::compute (cutoff[lane], q[lane], rate);
            if ((std::memcmp (&expected.g, &lanes.g[lane], sizeof (float)) != 0
                 || std::memcmp (&expected.a1, &lanes.a1[lane], sizeof (float)) != 0
                 || std::memcmp (&expected.k, &lanes.k[lane], sizeof (float)) != 0)
                && ++mismatches <= 5)
                ADD_FAILURE() << "cutoff " << cutoff[lane] << " q " << q[lane] << " rate " << rate;
        }
    };

    // Four different Qs, so that k and a1 differ between the lanes and a swap of lanes cannot go
    // unseen.
    const float qs[] = { 0.5f, 0.70710678f, 8.1f, 200.0f };
    // Steps of four with four neighbouring cutoffs cover each whole Hz. The sweep runs up to half
    // the rate, past the 0.49 x rate limit, so groups that straddle the limit are covered too.
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int hz = 1; hz <= (int) (0.5 * rate); hz += 4)
            check ({ (float) hz, (float) hz + 1.0f, (float) hz + 2.0f, (float) hz + 3.0f }, qs, rate);

    juce::Random random (7);
    for (int i = 0; i < 200000; ++i)
    {
        // The rate is 44100 Hz times 1, 2, 4 or 8. The cutoffs below spread evenly by octave from
        // 20 Hz to about 28963 Hz, so at 44100 Hz some exceed 0.49 x rate = 21609 Hz.
        const double rate = 44100.0 * std::exp2 (random.nextInt (4));
        float cutoff[4], q[4];
        for (int lane = 0; lane < 4; ++lane)
        {
            cutoff[lane] = (float) (20.0 * std::exp2 (random.nextDouble() * 10.5));
            q[lane] = 0.5f + 199.5f * random.nextFloat();
        }
        check (cutoff, q, rate);
    }

    for (const double rate : { 48000.0, 0.0, -48000.0, (double) nan, (double) inf, 1.0e-31, 1.0e-29, 1.0e29, 1.0e31 })
    {
        const auto at = [rate] (double normalised) { return (float) (normalised * rate); };
        check ({ 0.0f, -0.0f, -5.0f, nan }, { 1.0f, 0.0f, -0.0f, nan }, rate);
        check ({ inf, -inf, 1.0e-45f, 3.0e38f }, qs, rate);
        // One float below, exactly at and one float above each limit: 23040 Hz and 23520 Hz at 48
        // kHz. A comparison with < in place of <= would go wrong at just such a value.
        check ({ std::nextafter (at (0.48), 0.0f), at (0.48), std::nextafter (at (0.48), inf), at (0.485) }, qs, rate);
        check ({ std::nextafter (at (0.49), 0.0f), at (0.49), std::nextafter (at (0.49), inf), at (0.5) }, qs, rate);
        check ({ at (0.25), at (0.45), 20.0f, 1000.0f }, qs, rate);
    }
    EXPECT_EQ (mismatches, 0);
}

// A batch of coefficients, on every lane width, is entry by entry the bits of the single
// computation: for every count (whole groups of four or eight and the entries after them), for every whole-Hz cutoff at common rates, and with entries the lanes cannot
// take (edges of their fast path, guarded cutoffs, Qs and rates) among those they can, and
// batches whose cutoff (and Q) holds throughout.
TEST (SVFCore, CoefficientBatchMatchesTheSingleComputationBitForBit)
{
    constexpr int kMax = SvfCoefficientBatch::kMaxCount;
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();

    for (const auto width : WideLanesSwitch::availableWidths())
    {
        // Lives to the end of the loop pass, so the sweeps below run with this width.
        const WideLanesSwitch lanesSetting (width);
        SvfCoefficientBatch batch;
        int mismatches = 0;
        const auto check = [&] (const float* cutoff, const float* q, int count, double rate)
        {
            batch.compute (cutoff, q, count, rate);
            // Entries from count on are not looked at. A count of 0 still calls compute but
            // compares nothing.
            for (int i = 0; i < count; ++i)
            {
                const auto expected = SvfCoefficients::compute (cutoff[i], q[i], rate);
                const auto actual = batch[i];
                if ((std::memcmp (&expected.g, &actual.g, sizeof (float)) != 0
                     || std::memcmp (&expected.a1, &actual.a1, sizeof (float)) != 0
                     || std::memcmp (&expected.k, &actual.k, sizeof (float)) != 0)
                    && ++mismatches <= 5)
                    ADD_FAILURE() << nameOf (width) << " lanes, entry " << i << " of " << count << ": cutoff "
                                  << cutoff[i] << " q " << q[i] << " rate " << rate;
            }
        };

        float cutoff[kMax], q[kMax];
        for (const double rate : { 44100.0, 48000.0, 96000.0 })
            for (int first = 1; first <= (int) (0.5 * rate); first += kMax)
            {
                for (int i = 0; i < kMax; ++i)
                {
                    cutoff[i] = (float) (first + i);
                    // A period of three does not divide four or eight, so the two Qs wander
                    // through the lane positions from group to group.
                    q[i] = i % 3 == 0 ? 0.70710678f : 12.5f;
                }
                check (cutoff, q, kMax, rate);
            }

        // Seeded anew for each width, so the widths see the same batches and a failure in just one
        // of them points at that width.
        juce::Random random (11);
        for (const double rate : { 48000.0, 192000.0, 0.0, -48000.0, (double) nan, 1.0e-31, 1.0e31 })
        {
            const auto at = [rate] (double normalised) { return (float) (normalised * rate); };
            const float edges[] = { 0.0f,
                                    -0.0f,
                                    -5.0f,
                                    nan,
                                    inf,
                                    -inf,
                                    1.0e-45f,
                                    3.0e38f,
                                    std::nextafter (at (0.48), 0.0f),
                                    at (0.48),
                                    std::nextafter (at (0.48), inf),
                                    std::nextafter (at (0.49), 0.0f),
                                    at (0.49),
                                    at (0.5) };
            for (int trial = 0; trial < 300; ++trial)
            {
                for (int i = 0; i < kMax; ++i)
                {
                    // With one entry in eight an edge, about 59 % of the groups of four and 34 %
                    // of the groups of eight have none, so groups with and without edges both come
                    // up often.
                    const bool edge = random.nextInt (8) == 0;
                    cutoff[i] = edge ? edges[random.nextInt ((int) std::size (edges))]
                                     : (float) (20.0 * std::exp2 (random.nextDouble() * 10.5));
                    q[i] = random.nextInt (50) == 0 ? (random.nextBool() ? 0.0f : nan)
                                                    : 0.5f + 199.5f * random.nextFloat();
                }
                // Batches whose cutoff holds, and some whose Q holds too.
                if (trial % 3 == 0)
                    std::fill (cutoff + 1, cutoff + kMax, cutoff[0]);
                // Multiples of six are also multiples of three, so a held Q comes with a held
                // cutoff. The value held may itself be an edge or a NaN.
                if (trial % 6 == 0)
                    std::fill (q + 1, q + kMax, q[0]);
                // Odd counts leave entries after the whole groups: 13 is 8 + 5 or 3 x 4 + 1, and 5
                // is 4 + 1.
                for (const int count : { kMax, kMax - 1, kMax - 2, kMax - 3, kMax - 7, 13, 5, 1, 0 })
                    check (cutoff, q, count, rate);
            }
        }
        EXPECT_EQ (mismatches, 0) << nameOf (width) << " lanes";
    }
}

// The float coefficients of the moving formant resonators: g within a few float steps of
// the tangent's, a1 following it, k the same bits; whatever the float path does not take
// (cutoffs at or beyond 0.49 x rate, zero, NaN, unusable rates) is the exact computation.
TEST (SVFCore, FloatCoefficientLanesStayWithinAFewFloatStepsOfTheExactOnes)
{
    SvfCoefficientLanes lanes;
    double worstG = 0.0, worstA1 = 0.0;
    int kMismatches = 0;
    const float qs[] = { 0.5f, 2.0f, 14.0f, 200.0f };
    for (const double rate : { 22050.0, 44100.0, 48000.0, 96000.0, 192000.0 })
        for (int i = 0; i < 20000; ++i)
        {
            float cutoff[4];
            for (int lane = 0; lane < 4; ++lane)
                cutoff[lane] = (float) (20.0 * std::pow (0.45 * rate / 20.0, (4 * i + lane) / 79999.0));
            // The cutoffs rise geometrically: the index 4i + lane runs from 0 to 79999, so the
            // exponent goes from 0 to 1 and the cutoff from 20 Hz to 0.45 x rate (21600 Hz at 48
            // kHz).
            lanes.computeInFloat (cutoff, qs, rate);
            for (int lane = 0; lane < 4; ++lane)
            {
                const auto exact = SvfCoefficients::compute (cutoff[lane], qs[lane], rate);
                worstG = std::max (worstG, std::abs ((double) lanes.g[lane] / exact.g - 1.0));
                worstA1 = std::max (worstA1, std::abs ((double) lanes.a1[lane] / exact.a1 - 1.0));
                kMismatches += std::memcmp (&lanes.k[lane], &exact.k, sizeof (float)) != 0;
            }
        }
    // A float step is at most about 1.2e-7 of the value, so g may be off by some four steps and a1
    // by twice that.
    EXPECT_LT (worstG, 5.0e-7);
    EXPECT_LT (worstA1, 1.0e-6);
    EXPECT_EQ (kMismatches, 0);
    std::printf ("[          ] largest relative error of g %.3g, of a1 %.3g\n", worstG, worstA1);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case
    {
        float cutoff[4];
        double rate;
    };
    // In the first four cases just the second lane is out of range, yet all four lanes are
    // compared for equal bits: one such lane sends the whole group the exact way. 23520 Hz is
    // exactly 0.49 x 48000. The other cases have ordinary-looking cutoffs with a rate that is
    // zero, NaN, very high or very low.
    const Case exactCases[] = {
        { { 1000.0f, 0.0f, 2000.0f, 3000.0f }, 48000.0 },     { { 1000.0f, nan, 2000.0f, 3000.0f }, 48000.0 },
        { { 1000.0f, 23520.0f, 2000.0f, 3000.0f }, 48000.0 }, { { 1000.0f, 1.0e30f, 2000.0f, 3000.0f }, 48000.0 },
        { { 1000.0f, 1500.0f, 2000.0f, 3000.0f }, 0.0 },      { { 1000.0f, 1500.0f, 2000.0f, 3000.0f }, (double) nan },
        { { 1000.0f, 1500.0f, 2000.0f, 3000.0f }, 2.0e9 },    { { 0.2f, 0.3f, 0.4f, 0.45f }, 0.5 },
    };
    for (const auto& c : exactCases)
    {
        lanes.computeInFloat (c.cutoff, qs, c.rate);
        for (int lane = 0; lane < 4; ++lane)
        {
            const auto exact = SvfCoefficients::compute (c.cutoff[lane], qs[lane], c.rate);
            EXPECT_EQ (std::memcmp (&lanes.g[lane], &exact.g, sizeof (float)), 0) << c.cutoff[1] << " at " << c.rate;
            EXPECT_EQ (std::memcmp (&lanes.a1[lane], &exact.a1, sizeof (float)), 0) << c.cutoff[1] << " at " << c.rate;
        }
    }
}
