#include "engine/motion/MotionLayer.h"

#include "engine/motion/MotionShapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
float fadeWeight (const MotionLayer::SourceChoice& c) noexcept
{
    const int length = c.fadeLength > 0 ? c.fadeLength : 1;
    return 1.0f - static_cast<float> (c.remaining) / static_cast<float> (length);
}

float stagePhaseFor (int type, float phase, float offset) noexcept
{
    return MotionShapes::isRandom (type) ? phase : MotionShapes::wrap (phase + offset);
}
} // namespace

namespace MotionLayer
{
float stageValue (MotionRandomSources& random, const SourceChoice& c, float phase, float offset) noexcept
{
    if (c.remaining <= 0)
        return random.evaluate (c.current, stagePhaseFor (c.current, phase, offset));

    const float w = fadeWeight (c);
    const float oldValue = random.evaluate (c.from, stagePhaseFor (c.from, phase, offset));
    const float newValue = random.evaluate (c.current, stagePhaseFor (c.current, phase, offset));
    return (1.0f - w) * oldValue + w * newValue;
}

float globalValue (const GlobalMotionLayer& layer, const SourceChoice& c, float q, int i) noexcept
{
    if (c.remaining <= 0)
        return layer.valueAt (c.current, q, i);

    const float w = fadeWeight (c);
    return (1.0f - w) * layer.valueAt (c.from, q, i) + w * layer.valueAt (c.current, q, i);
}
} // namespace MotionLayer

float MotionLayer::advancePhaseBySteps (float phase, float increment, int count) noexcept
{
    float p = phase;
    const bool jumps = increment > 0.0f && increment < 0.5f;
    while (count > 0)
    {
        // One real step, then as many more as provably add the same amount.
        const float q = advancePhaseBy (p, increment);
        --count;
        const bool sameOrder = jumps && p >= std::numeric_limits<float>::min() && q > p && q < 1.0f
                               && std::ilogb (p) == std::ilogb (q);
        if (! sameOrder || count == 0)
        {
            p = q;
            continue;
        }

        // In the order [2^e, 2^(e+1)) the floats are the multiples of u = 2^(e - 23):
        // p + increment rounds to p + d, where d is the increment rounded to that grid,
        // for every p on the grid whose sum stays below 2^(e+1) - except where the
        // increment lies exactly halfway between two multiples (the tie then goes to
        // the even neighbour, which depends on p).
        const int e = std::ilogb (p);
        const double u = std::ldexp (1.0, e - 23);
        const double d = (double) q - (double) p; // exact: both on the grid
        if (std::abs ((double) increment - d) == 0.5 * u)
        {
            p = q;
            continue;
        }

        // Steps j = 1 .. k from q stay below the order's end 2^(e+1) (at most 1, so no
        // wrap either): on the grid, Q + j D <= 2^24 - 1.
        const auto grid = (std::int64_t) 1 << 24;
        const auto Q = (std::int64_t) ((double) q / u);
        const auto D = (std::int64_t) (d / u);
        const std::int64_t most = (grid - 1 - Q) / D;
        const auto k = (int) std::min<std::int64_t> (count, most);
        p = (float) ((double) q + (double) k * d); // exact: a grid point of the order
        count -= k;
    }
    return p;
}
