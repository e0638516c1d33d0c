#include <gtest/gtest.h>

#include "engine/stages/StageFilterPaths.h"

#include <cstring>
#include <limits>

// The lanes give every sample the bits of the one-at-a-time driven input, whole vectors and
// the remainder alike: products that overflow or are not numbers read as +0, and signed
// zeros and the smallest values keep their bits.
TEST (StageDrivenInput, LanesGiveTheBitsOfSampleBySampleInputs)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const auto tiny = std::numeric_limits<float>::denorm_min();
    const float inputs[] = { 0.5f, -0.0f, nan, inf, -inf, 3.0e38f, -3.0e38f, tiny, -1.0f, 0.0f, 1.0e-30f };
    constexpr int kCount = (int) (sizeof (inputs) / sizeof (inputs[0]));

    for (const float drive : { 1.0f, 4.0f, 0.0f, -0.0f, 1.0e-10f })
        for (int count = 0; count <= kCount; ++count)
        {
            float out[kCount];
            StageFilterPathsDetail::drivenInputs (drive, inputs, count, out);
            for (int k = 0; k < count; ++k)
            {
                const float expected = StageFilterPathsDetail::drivenInput (drive, inputs[k]);
                EXPECT_EQ (std::memcmp (&out[k], &expected, sizeof (float)), 0)
                    << "drive " << drive << ", sample " << k << " of " << count << ": " << out[k] << " instead of "
                    << expected;
            }
        }
}
