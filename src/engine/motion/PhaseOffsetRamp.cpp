#include "engine/motion/PhaseOffsetRamp.h"

#include "engine/motion/MotionShapes.h"

#include <algorithm>
#include <cmath>

void PhaseOffsetRamp::prepare (double sampleRate) noexcept
{
    const double samples = std::round (static_cast<double> (0.02f) * sampleRate);
    length = std::isfinite (samples) ? static_cast<int> (std::clamp (samples, 1.0, 1.0e9)) : 1;
}

void PhaseOffsetRamp::aimAt (float newDegrees) noexcept
{
    if (! std::isfinite (newDegrees))
        newDegrees = 0.0f;

    // Only reachable through a corrupted state; start over from the setting.
    if (! std::isfinite (current) || ! std::isfinite (target))
    {
        current = target = 0.0f, remaining = 0, step = 0.0f;
        degrees = 0.0f;
    }

    // The target of an unchanged setting is not rebuilt: current + d rounds differently
    // as current moves, and would restart a running glide from where it stands.
    if (newDegrees == degrees)
        return;
    degrees = newDegrees;

    const float t = newDegrees / 360.0f;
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
        land();

    return MotionShapes::wrap (current);
}

void PhaseOffsetRamp::land() noexcept
{
    remaining = 0;
    current = target;

    // Back into [0, 1) by whole cycles: without it every glide through 0 degrees in
    // the same direction would leave the offset a cycle further out, and precision
    // would drain away under long automation. The offset in effect keeps its bits
    // (wrap subtracts the same whole cycle), and no glide starts from it.
    const float whole = std::floor (target);
    if (whole != 0.0f)
    {
        current -= whole;
        target -= whole;
    }
}
