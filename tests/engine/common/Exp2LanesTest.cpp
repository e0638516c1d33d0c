#include "engine/common/Exp2Lanes.h"
#include "engine/WideLanesSwitch.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
std::uint32_t bitsOf (float x)
{
    std::uint32_t b;
    std::memcpy (&b, &x, sizeof b);
    return b;
}

float fromBits (std::uint32_t b)
{
    float x;
    std::memcpy (&x, &b, sizeof x);
    return x;
}

// Every 251st float of magnitude up to 8, and every float within 4096 steps of each
// multiple of 1/32 up to 2 (where the library's table steps), of both signs.
std::vector<float> powerInputs()
{
    std::vector<float> inputs;
    for (auto bits = bitsOf (0.0f); bits <= bitsOf (8.0f); bits += 251)
        for (const float sign : { 1.0f, -1.0f })
            inputs.push_back (sign * fromBits (bits));
    for (int k = 1; k <= 64; ++k)
    {
        const auto centre = bitsOf ((float) k / 32.0f);
        for (auto bits = centre - 4096; bits <= centre + 4096; ++bits)
            for (const float sign : { 1.0f, -1.0f })
                inputs.push_back (sign * fromBits (bits));
    }
    return inputs;
}
} // namespace

// The powers the engine asks for lie within +-2 (half a stereo skew of up to two octaves,
// and Motion 2's exponent on Motion 1's rate); the inputs above come out with the library's
// bits in every lane width (128-, 256- and 512-bit), in batches of odd lengths and in place.
TEST (Exp2Lanes, SameBitsAsTheLibrary)
{
    const auto inputs = powerInputs();

    for (const auto width : WideLanesSwitch::availableWidths())
    {
        const WideLanesSwitch lanes (width);
        std::vector<float> out (inputs.size());
        size_t done = 0;
        for (int batch = 1; done < inputs.size(); batch = batch % 37 + 1)
        {
            const int n = (int) std::min<size_t> ((size_t) batch, inputs.size() - done);
            Exp2Lanes::many (inputs.data() + done, out.data() + done, n);
            done += (size_t) n;
        }
        for (size_t i = 0; i < inputs.size(); ++i)
            ASSERT_EQ (bitsOf (out[i]), bitsOf (std::exp2 (inputs[i]))) << nameOf (width) << " lanes, 2^" << inputs[i];

        auto inPlace = inputs;
        Exp2Lanes::many (inPlace.data(), inPlace.data(), (int) inPlace.size());
        EXPECT_EQ (inPlace, out);
    }
}

// The pairs 2^x and 2^-x of a moving skew's factors: the library's bits for both, in every
// lane width and batch length, over the same inputs as above and those the library answers.
TEST (Exp2Lanes, PairsGiveTheLibrarysBitsBothWays)
{
    auto inputs = powerInputs();
    const float inf = std::numeric_limits<float>::infinity();
    for (const float x : { 64.0f, -64.0f, 100.0f, -150.0f, inf, -inf, std::nanf (""), -0.0f })
        inputs.push_back (x);

    for (const auto width : WideLanesSwitch::availableWidths())
    {
        const WideLanesSwitch lanes (width);
        std::vector<float> up (inputs.size()), down (inputs.size());
        size_t done = 0;
        for (int batch = 1; done < inputs.size(); batch = batch % 70 + 1)
        {
            const int n = (int) std::min<size_t> ((size_t) batch, inputs.size() - done);
            Exp2Lanes::pairs (inputs.data() + done, up.data() + done, down.data() + done, n);
            done += (size_t) n;
        }
        for (size_t i = 0; i < inputs.size(); ++i)
        {
            ASSERT_EQ (bitsOf (up[i]), bitsOf (std::exp2 (inputs[i]))) << nameOf (width) << " lanes, 2^" << inputs[i];
            ASSERT_EQ (bitsOf (down[i]), bitsOf (std::exp2 (-inputs[i])))
                << nameOf (width) << " lanes, 2^-" << inputs[i];
        }
    }
}

// Beyond the lanes' range and where the input is not a number the library answers.
TEST (Exp2Lanes, OutOfRangeAndNonFiniteInputs)
{
    const float inf = std::numeric_limits<float>::infinity();
    const float x[] { 0.0f, -0.0f, 64.0f, 100.0f, -150.0f, 128.0f, inf, -inf, std::nanf (""), 1.0f, -1.0f };
    constexpr int n = (int) std::size (x);
    for (const auto width : WideLanesSwitch::availableWidths())
    {
        const WideLanesSwitch lanes (width);
        float y[n];
        Exp2Lanes::many (x, y, n);
        for (int i = 0; i < n; ++i)
            EXPECT_EQ (bitsOf (y[i]), bitsOf (std::exp2 (x[i]))) << nameOf (width) << " lanes, 2^" << x[i];
    }
}

// The gains' amplitudes: 10^(dB / 40) for every 997th float of magnitude up to 0.6 and
// every float within 4096 steps of each multiple of 1/64 up to 0.6, in every lane width;
// beyond 0.625 and for what is not a number the library answers.
TEST (Exp2Lanes, TenToTheGivesTheLibrarysBits)
{
    std::vector<float> inputs;
    for (auto bits = bitsOf (0.0f); bits <= bitsOf (0.6f); bits += 997)
        for (const float sign : { 1.0f, -1.0f })
            inputs.push_back (sign * fromBits (bits));
    for (int k = 1; k <= 38; ++k)
    {
        const auto centre = bitsOf ((float) k / 64.0f);
        for (auto bits = centre - 4096; bits <= centre + 4096; ++bits)
            inputs.push_back (fromBits (bits));
    }
    for (const float x : { 0.625f, 0.7f, -3.0f, 30.0f, std::numeric_limits<float>::infinity(), std::nanf ("") })
        inputs.push_back (x);

    for (const auto width : WideLanesSwitch::availableWidths())
    {
        const WideLanesSwitch lanes (width);
        std::vector<float> out (inputs.size());
        Exp2Lanes::tenToThe (inputs.data(), out.data(), (int) inputs.size());
        for (size_t i = 0; i < inputs.size(); ++i)
            ASSERT_EQ (bitsOf (out[i]), bitsOf (std::pow (10.0f, inputs[i])))
                << nameOf (width) << " lanes, 10^" << inputs[i];
    }
}
