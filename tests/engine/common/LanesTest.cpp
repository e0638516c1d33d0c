#include <gtest/gtest.h>

#include "engine/common/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
std::uint32_t bitsOf (float f)
{
    std::uint32_t bits;
    std::memcpy (&bits, &f, sizeof bits);
    return bits;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Pairs where the order of the operands decides the result: NaN on either side, zeros
// of both signs, infinities, equal values.
constexpr float kPairs[][2] { { 1.0f, 2.0f },  { 2.0f, 1.0f },  { kNaN, 1.0f }, { 1.0f, kNaN },   { 0.0f, -0.0f },
                              { -0.0f, 0.0f }, { -kInf, kInf }, { kInf, kNaN }, { -3.0f, -3.0f }, { 1e-40f, 0.0f } };

// Every helper gives, lane by lane, the bits of the scalar expression the engine's plain
// paths compute; the vector paths rely on that to match them bit for bit.
TEST (Lanes, HelpersGiveTheBitsOfTheirScalarExpressions)
{
    using Lanes::Float4;
    for (const auto& pair : kPairs)
    {
        const float a = pair[0], b = pair[1];
        SCOPED_TRACE (testing::Message() << a << ", " << b);
        const Float4 va = Lanes::splat<Float4> (a), vb = Lanes::splat<Float4> (b);
        const auto less = va < vb;

        EXPECT_EQ (bitsOf (Lanes::min (va, vb)[2]), bitsOf (a < b ? a : b));
        EXPECT_EQ (bitsOf (Lanes::max (va, vb)[1]), bitsOf (a > b ? a : b));
        EXPECT_EQ (bitsOf (Lanes::select (less, va, vb)[3]), bitsOf (a < b ? a : b));
        EXPECT_EQ (bitsOf (Lanes::where (less, va)[0]), bitsOf (a < b ? a : 0.0f));
        EXPECT_EQ (bitsOf (Lanes::abs (va)[0]), bitsOf (std::abs (a)));
        EXPECT_EQ (Lanes::maskBits (less), a < b ? 0xf : 0);
        EXPECT_EQ (Lanes::anyOf (less), a < b);
        EXPECT_EQ (Lanes::allOf (less), a < b);

        const Lanes::Double2 doubles { (double) a, (double) b };
        const Float4 rounded = Lanes::toFloats (doubles * 3.0);
        EXPECT_EQ (bitsOf (rounded[0]), bitsOf ((float) ((double) a * 3.0)));
        EXPECT_EQ (bitsOf (rounded[1]), bitsOf ((float) ((double) b * 3.0)));
        EXPECT_EQ (bitsOf (rounded[2]) | bitsOf (rounded[3]), 0u);
    }

    // Lanes keep their places through conversions, shuffles and masks.
    const Float4 v { 1.5f, -2.5f, 3.75f, -4.25f };
    EXPECT_EQ (Lanes::highToDoubles (v)[1], -4.25);
    EXPECT_EQ (Lanes::lowToDoubles (v)[1], -2.5);
    const auto whole = Lanes::truncated (v);
    EXPECT_EQ (whole[1], -2);
    EXPECT_EQ (whole[3], -4);
    EXPECT_EQ (Lanes::toFloats (whole)[2], 3.0f);
    EXPECT_EQ (Lanes::truncated (Lanes::Double2 { -7.9, 8.9 })[1], 8);
    EXPECT_EQ (Lanes::lowToDoubles (Lanes::Int4 { -3, 9, 0, 0 })[1], 9.0);
    EXPECT_EQ (Lanes::maskBits (v < 0.0f), 0xa);
    EXPECT_EQ (Lanes::maskBits (Lanes::Double2 { 1.0, -1.0 } < 0.0), 2);
    const Float4 reversed = Lanes::shuffle<3, 2, 1, 0> (v);
    EXPECT_EQ (reversed[0], -4.25f);
    EXPECT_EQ (Lanes::lowHalves (v, reversed)[3], 3.75f);
    const auto words = Lanes::lowWords (Lanes::DoubleBits2 { 0x100000002u, 3u },
                                        Lanes::DoubleBits2 { 4u, 0xffffffff00000005u });
    EXPECT_EQ (words[0], 2);
    EXPECT_EQ (words[1], 3);
    EXPECT_EQ (words[2], 4);
    EXPECT_EQ (words[3], 5);
}

// allSameBits compares bits, not values (zeros of both signs and NaNs differ from their
// twins by their bits), for every count, with the odd one at every place, four at a time
// and in the tail; three rows of sixteen formants' values take one sample per vector.
TEST (Lanes, SameBitsAndFormantColumnsKeepEveryLane)
{
    for (const float odd : { 2.0f, -0.0f, kNaN, std::nextafter (1.0f, 2.0f) })
        for (int count = 0; count <= 33; ++count)
        {
            float values[33];
            std::fill (values, values + 33, odd == -0.0f ? 0.0f : 1.0f);
            EXPECT_TRUE (Lanes::allSameBits (values, count)) << count;
            for (int at = 0; at < count; ++at)
            {
                float changed[33];
                std::copy (values, values + 33, changed);
                changed[at] = odd;
                EXPECT_EQ (Lanes::allSameBits (changed, count), count == 1) << count << " at " << at << " " << odd;
            }
        }

    using Lanes::Float4;
    alignas (16) float columns[16];
    Lanes::storeFormantColumns (Float4 { 0, 1, 2, 3 }, Float4 { 10, 11, 12, 13 }, Float4 { 20, 21, 22, 23 }, columns);
    for (int sample = 0; sample < 4; ++sample)
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ (columns[4 * sample + lane], (float) (10 * std::min (lane, 2) + sample))
                << sample << ", " << lane;
}

// The 256-bit helpers against the 128-bit ones, in a function built for the wide lanes.
ORVANE_WIDE_LANES void wideForms (const float* x, float* doubledBack, int& negativeBits, float* picked) noexcept
{
    const Lanes::Double4 wide = Lanes::toDoubles (Lanes::load<Lanes::Float4> (x));
    Lanes::store (doubledBack, Lanes::toFloats (wide * 3.0));
    negativeBits = Lanes::maskBits (wide < 0.0);
    Lanes::store (picked, Lanes::toFloats (Lanes::select (wide < 0.0, wide, wide * 0.5)));
}

TEST (Lanes, WideHelpersGiveTheBitsOfTheNarrowOnes)
{
    if (! Lanes::wideLanes())
        GTEST_SKIP() << "this processor has no 256-bit lanes";

    const float x[4] { 0.1f, -1.0e-30f, 3.3e38f, -kInf };
    float doubledBack[4], picked[4];
    int negativeBits = 0;
    wideForms (x, doubledBack, negativeBits, picked);

    const auto narrow = Lanes::load<Lanes::Float4> (x);
    const auto low = Lanes::lowToDoubles (narrow), high = Lanes::highToDoubles (narrow);
    const auto expected = Lanes::lowHalves (Lanes::toFloats (low * 3.0), Lanes::toFloats (high * 3.0));
    const auto expectedPicks = Lanes::lowHalves (Lanes::toFloats (Lanes::select (low < 0.0, low, low * 0.5)),
                                                 Lanes::toFloats (Lanes::select (high < 0.0, high, high * 0.5)));
    for (int i = 0; i < 4; ++i)
    {
        EXPECT_EQ (bitsOf (doubledBack[i]), bitsOf (expected[i])) << i;
        EXPECT_EQ (bitsOf (picked[i]), bitsOf (expectedPicks[i])) << i;
    }
    EXPECT_EQ (negativeBits, Lanes::maskBits (low < 0.0) | (Lanes::maskBits (high < 0.0) << 2));
}
} // namespace

namespace
{
#if ORVANE_LANES_X86
ORVANE_WIDEST_LANES int widestBelow (const std::uint64_t* a, const std::uint64_t* b) noexcept
{
    Lanes::DoubleBits8 x, y;
    Lanes::loadInto (x, a);
    Lanes::loadInto (y, b);
    return Lanes::lanesBelow (x, y);
}
#endif
} // namespace

// lanesBelow compares as unsigned integers: the top bit counts as a large value, equal
// lanes are not below, and each lane lands on its own bit.
TEST (Lanes, LanesBelowComparesUnsigned)
{
#if ORVANE_LANES_X86
    if (! Lanes::widestLanes())
        GTEST_SKIP() << "this processor has no 512-bit lanes";
    const std::uint64_t a[8] { 0, 1, 5, ~0ull, 1ull << 63, 7, 2, 0x10000000 };
    const std::uint64_t b[8] { 1, 1, 4, 0, 1, ~0ull, 3, 0x10000001 };
    int expected = 0;
    for (int i = 0; i < 8; ++i)
        expected |= (int) (a[i] < b[i]) << i;
    EXPECT_EQ (widestBelow (a, b), expected);
    EXPECT_EQ (expected, 0b11100001);
#else
    GTEST_SKIP() << "no vector lanes on this processor";
#endif
}
