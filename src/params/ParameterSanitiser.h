#pragma once

#include <cmath>
#include <type_traits>

// Turns raw parameter values into values that are safe to use on the audio
// thread. A value that is not finite never reaches a filter, smoother or index:
// it falls back first, and an index is converted to int only after it is known
// to be finite and in range (converting NaN or a huge float to int is undefined).
namespace ParameterSanitiser
{
// Whether raw is finite: a bool for a float, a lane mask for a vector of floats
// (raw - raw is 0 exactly for a finite raw and NaN otherwise).
template <typename Float>
inline auto isFinite (Float raw) noexcept
{
    if constexpr (std::is_same_v<Float, float>)
        return std::isfinite (raw);
    else
        return (raw - raw) == Float {};
}

// Non-finite -> fallback; otherwise limited to [low, high]. For a float or a vector of
// floats alike.
template <typename Float>
inline Float clampOr (Float raw, float low, float high, float fallback) noexcept
{
    static_assert (! std::is_integral_v<Float> && ! std::is_same_v<Float, double>, "a float or a vector of floats");
    const Float lo = Float {} + low, hi = Float {} + high;
    return isFinite (raw) ? (raw < lo ? lo : (raw > hi ? hi : raw)) : Float {} + fallback;
}

// Non-finite -> fallback; otherwise unchanged.
inline float finiteOr (float raw, float fallback) noexcept { return std::isfinite (raw) ? raw : fallback; }

// A switch reads on at 0.5 and above; NaN reads off.
inline bool flag (float raw) noexcept { return raw >= 0.5f; }

// The raw value truncated toward zero when that lies in [low, high]; otherwise
// (non-finite included) outOfRange.
inline int indexOr (float raw, int low, int high, int outOfRange) noexcept
{
    if (! std::isfinite (raw))
        return outOfRange;
    const float truncated = std::trunc (raw);
    if (truncated < (float) low || truncated > (float) high)
        return outOfRange;
    return (int) truncated;
}

// The raw value truncated toward zero and limited to [low, high]; NaN gives nanValue.
inline int clampedIndex (float raw, int low, int high, int nanValue) noexcept
{
    if (std::isnan (raw))
        return nanValue;
    const float truncated = std::trunc (raw);
    if (truncated <= (float) low)
        return low;
    if (truncated >= (float) high)
        return high;
    return (int) truncated;
}
} // namespace ParameterSanitiser
