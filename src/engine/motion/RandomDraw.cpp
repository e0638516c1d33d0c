#include "engine/motion/RandomDraw.h"

#include <algorithm>
#include <cstdint>

namespace RandomDraw
{
float unit (juce::Random& rng) noexcept
{
    const auto bits = static_cast<std::uint32_t> (rng.nextInt());
    // 2^-32 is exact in float, so this is the same as dividing by 2^32.
    const float u = static_cast<float> (bits) * 2.3283064365386963e-10f;
    return std::min (u, kMaxUnit);
}

float bipolar (juce::Random& rng) noexcept { return 2.0f * unit (rng) - 1.0f; }
} // namespace RandomDraw
