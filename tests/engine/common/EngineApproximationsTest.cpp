#include <gtest/gtest.h>

#include "engine/common/EngineApproximations.h"
#include "support/EngineScenarios.h"
#include "engine/WideLanesSwitch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iterator>
#include <limits>
#include <memory>
#include <vector>

namespace
{
float fromBits (std::uint32_t bits)
{
    float f;
    std::memcpy (&f, &bits, sizeof f);
    return f;
}

std::uint32_t bitsOf (float f)
{
    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof bits);
    return bits;
}

// Every 61st positive float from the smallest subnormal to infinity (a prime stride, so
// every position in the mantissa is visited), then every float in [0, 10] from 0.05 up,
// where the curve bends.
TEST (EngineApproximationsTanh, WithinHalfAFloatStepOfTheExactValueAcrossTheFloatRange)
{
    double worstError = 0.0;
    float worstInput = 0.0f;
    float previousOutput = 0.0f;
    long notCorrectlyRounded = 0;

    // The batch form on either lane width, on runs of inputs whose length leaves a tail.
    constexpr int kRun = 61;
    float run[kRun], expectedRun[kRun], batch[kRun];
    int runLength = 0;
    const auto checkRun = [&]
    {
        const int length = runLength;
        runLength = 0;
        for (const bool wide : WideLanesSwitch::available())
        {
            const WideLanesSwitch lanesSetting (wide);
            std::copy (run, run + length, batch);
            EngineApproximations::tanhMany (batch, batch, length);
            for (int i = 0; i < length; ++i)
                ASSERT_EQ (bitsOf (batch[i]), bitsOf (expectedRun[i])) << run[i] << (wide ? " wide" : " narrow");
        }
    };

    const auto check = [&] (std::uint32_t bits, bool ordered)
    {
        const float x = fromBits (bits);
        const float y = EngineApproximations::tanh (x);
        run[runLength] = (bits & 1) != 0 ? -x : x;
        expectedRun[runLength] = (bits & 1) != 0 ? -y : y;
        if (++runLength == kRun)
            checkRun();
        const double error = std::abs ((double) y - std::tanh ((double) x));
        if (error > worstError)
        {
            worstError = error;
            worstInput = x;
        }
        ASSERT_LE (y, 1.0f) << x;
        const float correctlyRounded = (float) std::tanh ((double) x);
        if (y != correctlyRounded)
            ++notCorrectlyRounded;
        ASSERT_EQ (bitsOf (EngineApproximations::tanh (-x)), bitsOf (-y)) << x;
        float pair[2];
        EngineApproximations::tanh2 (x, -x, pair[0], pair[1]); // both lanes: the same bits
        ASSERT_EQ (bitsOf (pair[0]), bitsOf (y)) << x;
        ASSERT_EQ (bitsOf (pair[1]), bitsOf (-y)) << x;
        if (ordered)
        {
            ASSERT_GE (y, previousOutput) << x; // never falls as the input rises
            previousOutput = y;
        }
    };

    for (std::uint64_t bits = 0; bits < 0x7f800000u; bits += 61)
        check ((std::uint32_t) bits, true);

    previousOutput = 0.0f;
    for (auto bits = bitsOf (0.05f); bits <= bitsOf (10.0f); ++bits)
        check (bits, true);
    checkRun();

    EXPECT_LE (worstError, 3.1e-8) << "at " << worstInput; // half a float step near 1
    std::printf ("[          ] largest error %.3g at %.9g; %ld results not the correctly rounded float\n", worstError,
                 (double) worstInput, notCorrectlyRounded);
}

TEST (EngineApproximationsTanh, LimitsZerosAndNaN)
{
    const auto inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (EngineApproximations::tanh (inf), 1.0f);
    EXPECT_EQ (EngineApproximations::tanh (-inf), -1.0f);
    EXPECT_EQ (EngineApproximations::tanh (std::numeric_limits<float>::max()), 1.0f);
    EXPECT_EQ (EngineApproximations::tanh (-std::numeric_limits<float>::max()), -1.0f);
    EXPECT_EQ (bitsOf (EngineApproximations::tanh (0.0f)), bitsOf (0.0f));
    EXPECT_EQ (bitsOf (EngineApproximations::tanh (-0.0f)), bitsOf (-0.0f));
    EXPECT_EQ (EngineApproximations::tanh (1.0e-30f), 1.0e-30f); // no flush of tiny values
    EXPECT_TRUE (std::isnan (EngineApproximations::tanh (std::numeric_limits<float>::quiet_NaN())));

    // The two-lane form on the same edges, and the batch form on either lane width.
    const float edges[] = {
        inf,   -inf,     std::numeric_limits<float>::max(),       0.0f,
        -0.0f, 1.0e-30f, std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN()
    };
    for (const bool wide : WideLanesSwitch::available())
    {
        const WideLanesSwitch lanesSetting (wide);
        float batch[std::size (edges)];
        EngineApproximations::tanhMany (edges, batch, (int) std::size (edges));
        for (size_t i = 0; i < std::size (edges); ++i)
            EXPECT_EQ (bitsOf (batch[i]), bitsOf (EngineApproximations::tanh (edges[i]))) << edges[i];
    }

    for (const float a : edges)
        for (const float b : edges)
        {
            float y0, y1;
            EngineApproximations::tanh2 (a, b, y0, y1);
            const float expected[] = { EngineApproximations::tanh (a), EngineApproximations::tanh (b) };
            const float actual[] = { y0, y1 };
            for (int lane = 0; lane < 2; ++lane)
                if (std::isnan (expected[lane]))
                    EXPECT_TRUE (std::isnan (actual[lane])) << a << " " << b;
                else
                    EXPECT_EQ (bitsOf (actual[lane]), bitsOf (expected[lane])) << a << " " << b;
        }
}

// Every 61st float from -87 to 88, then every float in [-3, 9] (the vowel's exponents:
// logarithms of frequencies and Qs, gains in dB times ln 10 / 20): within two float
// steps of e^x, and the four-at-once form gives the same bits. (Where the range
// reduction changes its power of two the result may fall back by a float step.)
TEST (EngineApproximationsExp, WithinTwoFloatStepsOfTheExactValueOverItsRange)
{
    double worstSteps = 0.0;
    float worstInput = 0.0f;
    float batch[4] {}, batchInputs[4] {}, batchResults[4] {};
    int filled = 0;

    const auto check = [&] (float x)
    {
        const float y = EngineApproximations::exp (x);
        const double exact = std::exp ((double) x);
        const double step = std::ldexp (1.0, std::ilogb (exact) - 23);
        const double steps = std::abs ((double) y - exact) / step;
        if (steps > worstSteps)
        {
            worstSteps = steps;
            worstInput = x;
        }
        batch[filled] = y;
        batchInputs[filled++] = x;
        if (filled == 4)
        {
            EngineApproximations::exp4 (batchInputs, batchResults);
            for (int i = 0; i < 4; ++i)
                ASSERT_EQ (bitsOf (batchResults[i]), bitsOf (batch[i])) << batchInputs[i];
            filled = 0;
        }
    };

    // Walks the magnitudes from `low` to `high` by `stride` representable floats, with the
    // given sign: stepping the bit pattern reaches the same floats as repeated nextafter.
    const auto sweep = [&] (float low, float high, std::uint32_t stride, float sign)
    {
        for (auto bits = bitsOf (low); bits <= bitsOf (high); bits += stride)
        {
            check (sign * fromBits (bits));
            if (::testing::Test::HasFatalFailure())
                return;
        }
    };

    // The whole input range, then every float from -3 to 9 whose magnitude reaches 1/16.
    // Below that the reduction leaves x itself for the series, which the strided walk
    // covers densely.
    sweep (0.0f, 88.0f, 61, 1.0f);
    sweep (0.0f, 87.0f, 61, -1.0f);
    sweep (0.0625f, 9.0f, 1, 1.0f);
    sweep (0.0625f, 3.0f, 1, -1.0f);

    EXPECT_LE (worstSteps, 2.0) << "at " << worstInput;
    std::printf ("[          ] largest error %.3g float steps at %.9g\n", worstSteps, (double) worstInput);
}

TEST (EngineApproximationsExp, HoldsItsRangeAndIsExactAtZero)
{
    EXPECT_EQ (EngineApproximations::exp (0.0f), 1.0f);
    EXPECT_EQ (EngineApproximations::exp (-1000.0f), EngineApproximations::exp (-87.0f));
    EXPECT_GT (EngineApproximations::exp (-1000.0f), 0.0f);
    EXPECT_EQ (EngineApproximations::exp (1000.0f), EngineApproximations::exp (88.0f));
    EXPECT_TRUE (std::isfinite (EngineApproximations::exp (std::numeric_limits<float>::infinity())));
}

// Whether the C library's float sine runs its fused multiply-add form here, the form
// the engine's sine reproduces bit for bit.
bool libraryRunsFusedSine()
{
#if defined(__GLIBC__) && defined(__x86_64__) && defined(__GNUC__)
    return __builtin_cpu_supports ("fma");
#else
    return false;
#endif
}

// Every 61st float of magnitude below 16 (the wow's arguments stay within -pi/2 and
// 4 pi), every 997th on up to 120 where the own reduction ends, and every float within
// 4096 steps of each multiple of pi/4 up to 4 pi, where the quadrant changes or the sine
// crosses zero. The four-wide form, the one-value form and the one with fused operations give
// the same bits, within one float step of the exact sine, and where the library runs
// its fused form, the library's bits.
TEST (EngineApproximationsSine, SameBitsAsTheLibrarysFusedFormAndWithinAFloatStep)
{
    const bool compareWithLibrary = libraryRunsFusedSine();
    double worstSteps = 0.0;
    float worstInput = 0.0f;
    long checked = 0;
    float inputs[4] {}, results[4] {};
    int filled = 0;

    const auto checkBatch = [&]
    {
        EngineApproximations::sine4 (inputs, results);
        for (int i = 0; i < filled; ++i)
        {
            const float x = inputs[i];
            const float y = results[i];
            ASSERT_EQ (bitsOf (y), bitsOf (EngineApproximations::SineDetail::sineFused (x))) << x;
            ASSERT_EQ (bitsOf (y), bitsOf (EngineApproximations::sine (x))) << x;
            if (compareWithLibrary)
            {
                ASSERT_EQ (bitsOf (y), bitsOf (std::sin (x))) << x;
            }

            const double exact = std::sin ((double) x);
            const double step = std::ldexp (1.0, std::max (std::ilogb (exact), -126) - 23);
            const double steps = std::abs ((double) y - exact) / step;
            if (steps > worstSteps)
            {
                worstSteps = steps;
                worstInput = x;
            }
            ++checked;
        }
        filled = 0;
    };
    const auto check = [&] (float x)
    {
        inputs[filled++] = x;
        if (filled == 4)
            checkBatch();
    };
    const auto sweep = [&] (float low, float high, std::uint32_t stride)
    {
        for (auto bits = bitsOf (low); bits <= bitsOf (high); bits += stride)
            for (const float sign : { 1.0f, -1.0f })
            {
                check (sign * fromBits (bits));
                if (::testing::Test::HasFatalFailure())
                    return;
            }
    };

    sweep (0.0f, 16.0f, 61);
    sweep (16.0f, 120.0f, 997);
    for (int k = 1; k <= 16; ++k)
    {
        const auto centre = bitsOf ((float) (k * 0.78539816339744831));
        sweep (fromBits (centre - 4096), fromBits (centre + 4096), 1);
    }
    if (filled > 0)
        checkBatch();

    EXPECT_LE (worstSteps, 1.0) << "at " << worstInput;
    std::printf ("[          ] %ld inputs%s; largest error %.3g float steps at %.9g\n", checked,
                 compareWithLibrary ? ", all with the library's bits" : "", worstSteps, (double) worstInput);
}

TEST (EngineApproximationsSine, TinyLargeAndNonFiniteInputs)
{
    using EngineApproximations::sine;
    const auto inf = std::numeric_limits<float>::infinity();
    EXPECT_EQ (bitsOf (sine (0.0f)), bitsOf (0.0f));
    EXPECT_EQ (bitsOf (sine (-0.0f)), bitsOf (-0.0f));
    EXPECT_EQ (sine (1.0e-30f), 1.0e-30f);
    EXPECT_EQ (sine (-0x1.fffffep-13f), -0x1.fffffep-13f); // just below 2^-12 the sine is the input
    // From 120 on, and for what is not finite, the library answers.
    for (const float x : { 120.0f, -121.5f, 1.0e6f, 3.0e38f })
        EXPECT_EQ (bitsOf (sine (x)), bitsOf (std::sin (x))) << x;
    EXPECT_TRUE (std::isnan (sine (inf)));
    EXPECT_TRUE (std::isnan (sine (-inf)));
    EXPECT_TRUE (std::isnan (sine (std::numeric_limits<float>::quiet_NaN())));
}

// The many-value form gives sine4's bits in every lane width, in place too: every 997th
// float of magnitude up to 120, those within 4096 steps of each multiple of pi/4 up to
// 4 pi, and inputs the library answers.
TEST (EngineApproximationsSine, ManyGivesSine4sBitsInEveryLaneWidth)
{
    std::vector<float> inputs;
    for (auto bits = bitsOf (0.0f); bits <= bitsOf (120.0f); bits += 997)
        inputs.push_back (fromBits (bits));
    for (int k = 1; k <= 16; ++k)
    {
        const auto centre = bitsOf ((float) (k * 0.78539816339744831));
        for (auto bits = centre - 4096; bits <= centre + 4096; ++bits)
            inputs.push_back (fromBits (bits));
    }
    for (const float x :
         { 1.0e-30f, 121.5f, 1.0e6f, std::numeric_limits<float>::infinity(), std::numeric_limits<float>::quiet_NaN() })
        inputs.push_back (x);
    const auto count = inputs.size();
    for (size_t i = 0; i < count; ++i)
        inputs.push_back (-inputs[i]);
    while (inputs.size() % 4 != 0)
        inputs.push_back (0.5f);

    std::vector<float> expected (inputs.size());
    for (size_t i = 0; i < inputs.size(); i += 4)
        EngineApproximations::sine4 (inputs.data() + i, expected.data() + i);

    // Whole vectors of eight and a last four.
    for (const auto width : WideLanesSwitch::availableWidths())
        for (const size_t length : { inputs.size() & ~(size_t) 7, (inputs.size() & ~(size_t) 7) - 4 })
        {
            const WideLanesSwitch lanes (width);
            auto actual = inputs;
            EngineApproximations::sineMany (actual.data(), actual.data(), (int) length);
            for (size_t i = 0; i < length; ++i)
                ASSERT_EQ (bitsOf (actual[i]), bitsOf (expected[i])) << nameOf (width) << " lanes, " << inputs[i];
        }
}

// The engine rendered with the approximations against the same engine taking the
// library functions and plain summation order: the largest difference in any output
// sample, in dB relative to full scale.
using namespace EngineScenarios;

struct ReferenceModeGuard
{
    ~ReferenceModeGuard() { EngineApproximations::setReferenceMode (false); }
};

double maxDifferenceDb (double sampleRate, int blockSize, const std::function<void (Rig&)>& setUp, bool flipModes,
                        double seconds)
{
    ReferenceModeGuard guard;
    Rig reference (sampleRate, blockSize);
    Rig approximated (sampleRate, blockSize);
    setUp (reference);
    setUp (approximated);
    reference.prepare();
    approximated.prepare();

    std::unique_ptr<ModeSwitcher> referenceSwitcher, approximatedSwitcher;
    if (flipModes)
    {
        referenceSwitcher = std::make_unique<ModeSwitcher> (reference);
        approximatedSwitcher = std::make_unique<ModeSwitcher> (approximated);
    }

    double maxDifference = 0.0;
    const int numBlocks = (int) std::ceil (seconds * sampleRate / blockSize);
    for (int b = 0; b < numBlocks; ++b)
    {
        if (flipModes)
        {
            referenceSwitcher->switchModes();
            approximatedSwitcher->switchModes();
        }
        EngineApproximations::setReferenceMode (true);
        reference.processOneBlock();
        EngineApproximations::setReferenceMode (false);
        approximated.processOneBlock();

        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* r = reference.buffer.getReadPointer (ch);
            const auto* a = approximated.buffer.getReadPointer (ch);
            for (int i = 0; i < blockSize; ++i)
                maxDifference = std::max (maxDifference, (double) std::abs (r[i] - a[i]));
        }
    }
    return maxDifference > 0.0 ? 20.0 * std::log10 (maxDifference) : -400.0;
}

struct ApproximationLoad
{
    const char* name;
    double sampleRate;
    int blockSize;
    std::function<void (Rig&)> setUp;
    bool flipModes;
    double boundDb;
};

void PrintTo (const ApproximationLoad& load, std::ostream* os) { *os << load.name; }

class ApproximatedRender : public ::testing::TestWithParam<ApproximationLoad>
{
};

TEST_P (ApproximatedRender, DiffersFromTheLibraryRenderWithinItsBound)
{
    const auto& load = GetParam();
    const auto db = maxDifferenceDb (load.sampleRate, load.blockSize, load.setUp, load.flipModes, 2.0);
    RecordProperty ("maxDifferenceDb", std::to_string (db));
    std::printf ("[          ] %s: largest difference %.1f dBFS\n", load.name, db);
    EXPECT_LT (db, load.boundDb);
}

// The saturation's approximation renders these loads exactly as a correctly rounded
// tanh does; what is left is the library's own rounding (up to a couple of float steps),
// amplified by the stages that follow. Drift's regrouped tap sum differs from the
// chained one by the rounding of sixteen additions. The vowel's own e^x (up to two float
// steps off) moves the formant frequencies, Qs and gains by as much: -114 dBFS on the
// vowel load. The formant resonators' float coefficients (g a few float steps off) and
// band taps weighted by a kept gain / Q stay below that: with them -116 dBFS on the vowel
// load and -132 dBFS on the mode switching one. Eight stages at resonance 20 lift a last-bit
// change by tens of dB, hence the wider bounds of the resonant loads.
const ApproximationLoad kLoads[] = {
    { "StateVariableMotion", kSampleRate, kBlockSize, setUpB1, false, -90.0 },
    { "FormantVowelMotion", kSampleRate, kBlockSize, setUpB2, false, -105.0 },
    { "Comb", kSampleRate, kBlockSize, setUpB3, false, -110.0 },
    { "ModeSwitchDrift", kModeSwitchSampleRate, kModeSwitchBlockSize, setUpB4, true, -120.0 },
    { "DriftAlone", kSampleRate, kBlockSize, setUpDrift, false, -120.0 },
    { "Resonant", kSampleRate, kBlockSize, setUpResonant, false, -75.0 },
};

INSTANTIATE_TEST_SUITE_P (Loads, ApproximatedRender, ::testing::ValuesIn (kLoads),
                          [] (const ::testing::TestParamInfo<ApproximationLoad>& row)
                          { return std::string (row.param.name); });
} // namespace
