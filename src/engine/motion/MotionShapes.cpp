#include "engine/motion/MotionShapes.h"

#include <juce_core/juce_core.h>

#include "engine/common/EngineApproximations.h"
#include "engine/common/Lanes.h"

#include <cmath>

namespace MotionShapes
{
float periodic (int type, float p) noexcept
{
    switch (type)
    {
        // The engine's own sine, bit for bit the library's fused form, whichever form
        // the library picks on a machine: the four-at-a-time form below always
        // agrees with it.
        case motionSine: return EngineApproximations::sine (juce::MathConstants<float>::twoPi * p);
        case motionTriangle: return 4.0f * std::abs (p - floorOf (p + 0.75f) + 0.25f) - 1.0f;
        case motionSawUp: return 2.0f * p - 1.0f;
        case motionSawDown: return 1.0f - 2.0f * p;
        case motionSquare: return p < 0.5f ? 1.0f : -1.0f;
        default: return 0.0f;
    }
}

void periodicLanes (int type, const float* phases, float* values, int count) noexcept
{
    if (type == motionSine)
    {
        for (int i = 0; i < count; ++i)
            values[i] = juce::MathConstants<float>::twoPi * phases[i];
        EngineApproximations::sineMany (values, values, count);
        return;
    }

#if defined(__GNUC__)
    // The other shapes' steps four at a time. For a phase in [0, 1), p + 0.75 lies in
    // [0.75, 2), where floorOf is the comparison with 1.
    using Lanes::Float4;
    const Float4 zero {}, one = zero + 1.0f, half = zero + 0.5f;
    if (type == motionTriangle || type == motionSawUp || type == motionSawDown || type == motionSquare)
    {
        for (int i = 0; i < count; i += 4)
        {
            const Float4 p = Lanes::load<Float4> (phases + i);
            Float4 v;
            if (type == motionTriangle)
            {
                const Float4 x = p + 0.75f;
                const Float4 floor = x < one ? zero : one;
                v = 4.0f * Lanes::abs (p - floor + 0.25f) - 1.0f;
            }
            else if (type == motionSawUp)
                v = 2.0f * p - 1.0f;
            else if (type == motionSawDown)
                v = 1.0f - 2.0f * p;
            else
                v = p < half ? one : -one;
            Lanes::store (values + i, v);
        }
        return;
    }
#endif

    for (int i = 0; i < count; ++i)
        values[i] = periodic (type, phases[i]);
}
} // namespace MotionShapes
