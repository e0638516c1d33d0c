#include "engine/common/StageFrequency.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace
{
bool sameBits (float a, float b) { return std::memcmp (&a, &b, sizeof (float)) == 0; }
} // namespace

// The engine keeps 2^(offset x spread) from block to block; whatever the sequence of
// inputs, the kept factor gives the bits the direct product gives.
TEST (StageFrequency, KeptOctaveFactorGivesTheDirectProduct)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    const float inputs[][3] = {
        { 1000.0f, 0.0f, 1.0f },       { 1000.0f, 0.0f, 1.0f },   { 1000.0f, -0.0f, 1.0f }, { 440.0f, 1.5f, 0.25f },
        { 440.0f, 1.5f, 0.25f },       { 20000.0f, 10.0f, 4.0f }, { 20.0f, -10.0f, 4.0f },  { 1000.0f, nan, 1.0f },
        { 1000.0f, nan, 1.0f },        { 800.0f, 0.5f, 2.0f },    { 800.0f, 2.0f, 0.5f }, // the same exponent
        { 1000.0f, -0.321928f, 1.0f },
    };
    StageFrequency::OctaveFactor kept;
    for (const auto& in : inputs)
    {
        const float direct = in[0] * std::exp2 (in[1] * in[2]);
        EXPECT_TRUE (sameBits (StageFrequency::nominalHz (in[0], in[1], in[2], kept), direct))
            << in[0] << " " << in[1] << " " << in[2];
        EXPECT_TRUE (sameBits (StageFrequency::nominalHz (in[0], in[1], in[2]), direct));
    }
}

// What the editor shows where a raw value is unusable: its own fallbacks, which are not
// the engine's 800 Hz.
TEST (StageFrequency, EditorFallbacks)
{
    constexpr float nan = std::numeric_limits<float>::quiet_NaN();
    constexpr float inf = std::numeric_limits<float>::infinity();
    const float atDefaultOffset = 1000.0f * std::exp2 (OrvaneParameters::kDefaultOctaveOffset);
    struct Case
    {
        float focus, offset, spread, shown;
    };
    const Case cases[] = {
        { 500.0f, 1.0f, 2.0f, 2000.0f },         { nan, 1.0f, 1.0f, 2000.0f },
        { -5.0f, 0.0f, 1.0f, 1000.0f },          { 500.0f, 1.0f, nan, 1000.0f },
        { 500.0f, 1.0f, 0.0f, 1000.0f },         { 1000.0f, nan, 1.0f, atDefaultOffset },
        { 1000.0f, inf, 1.0f, atDefaultOffset }, { 1.0e30f, 10.0f, 4.0f, 1000.0f }, // the product overflows
    };
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ (StageFrequency::shownHz (c.focus, c.offset, c.spread), c.shown)
            << c.focus << " " << c.offset << " " << c.spread;
    EXPECT_EQ (StageFrequency::clamp (nan, 20000.0f), StageFrequency::kFallbackHz);
}
