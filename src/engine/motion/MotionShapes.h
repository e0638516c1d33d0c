#pragma once

#include "params/OrvaneParameterTable.h"

#include <cmath>

// The seven motion sources, in the order of the source choices.
enum MotionSourceType
{
    motionSine = 0,
    motionTriangle = 1,
    motionSawUp = 2,
    motionSawDown = 3,
    motionSquare = 4,
    motionSampleAndHold = 5,
    motionSmoothRandom = 6
};

namespace MotionShapes
{
constexpr int kNumSources = OrvaneParameters::kNumMotionSources;

// Sample & Hold and Smooth Random follow the layer's own phase: phase
// offsets do not move them.
constexpr bool isRandom (int type) noexcept { return type == motionSampleAndHold || type == motionSmoothRandom; }

// The value of a periodic source (0 to 4) at phase p in [0, 1); the random
// sources and any unknown type give 0 here.
float periodic (int type, float phase) noexcept;

// periodic on count phases, each in [0, 1) as wrap gives them, four at a time (count
// a multiple of 4): bit for bit the same values.
void periodicLanes (int type, const float* phases, float* values, int count) noexcept;

// The floor of x; the values in [0, 2) that motion phases nearly always take are
// answered without the library call (baseline x86-64 has no rounding instruction).
inline float floorOf (float x) noexcept
{
    if (x >= 0.0f && x < 2.0f)
        return x < 1.0f ? 0.0f : 1.0f;
    return std::floor (x);
}

// One step of a phase in [0, 1): phase + increment, minus 1 when that reaches 1. Drift's
// generators step their phases with it (increments below 1); the motion layers keep
// theirs in fixed point (MotionPhase).
inline float stepPhase (float phase, float increment) noexcept
{
    const float p = phase + increment;
    return p >= 1.0f ? p - 1.0f : p;
}

// x - floor(x): a phase in [0, 1). A non-finite x gives 0. Inline: every motion
// evaluation wraps several phases per sample.
inline float wrap (float x) noexcept
{
    // In [0, 2) the difference is x or the exact x - 1.
    if (x >= 0.0f && x < 2.0f)
        return x < 1.0f ? x : x - 1.0f;

    if (! std::isfinite (x))
        return 0.0f;

    const float w = x - std::floor (x);
    // x - floor(x) rounds up to 1 for tiny negative x.
    return w < 1.0f ? w : 0.0f;
}
} // namespace MotionShapes
