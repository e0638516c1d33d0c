#include "engine/PhaseOffsetRamp.h"

#include "engine/MotionShapes.h"

#include <algorithm>
#include <cmath>

void PhaseOffsetRamp::prepare (double sampleRate) noexcept
{
    const double samples = std::round (static_cast<double> (0.02f) * sampleRate);
    length = std::isfinite (samples) ? static_cast<int> (std::clamp (samples, 1.0, 1.0e9)) : 1;
}

void PhaseOffsetRamp::setTargetDegrees (float degrees) noexcept
{
    if (! std::isfinite (degrees))
        degrees = 0.0f;

    // Only reachable through a corrupted state; start over from the setting.
    if (! std::isfinite (current) || ! std::isfinite (target))
        current = target = 0.0f, remaining = 0, step = 0.0f;

    const float t = degrees / 360.0f;
    float d = t - current;
    d -= std::round (d); // std::round takes halves away from zero
    const float newTarget = current + d;

    if (newTarget != target)
    {
        target = newTarget;
        remaining = length;
        step = (target - current) / static_cast<float> (length);
    }
}

float PhaseOffsetRamp::advanceRamp() noexcept
{
    current += step;

    if (--remaining == 0)
    {
        current = target;

        // Keep the offset near [0, 1) so repeated forward turns never cost precision.
        const float whole = std::floor (target);
        if (whole != 0.0f)
        {
            current -= whole;
            target -= whole;
        }
    }

    return MotionShapes::wrap (current);
}
