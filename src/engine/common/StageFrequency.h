#pragma once

#include "params/ParameterSanitiser.h"

#include <algorithm>

// The limits every stage frequency is held to: at least 20 Hz, at most a fraction of
// the sample rate that the filter using it can still tune to, and 800 Hz where a value
// is not finite.
namespace StageFrequency
{
constexpr float kMinHz = 20.0f;
constexpr float kFallbackHz = 800.0f;
// A stage tunes up to 0.45 of the rate, a comb to a quarter.
constexpr double kMaxRatio = 0.45;
constexpr double kCombMaxRatio = 0.25;

// A finite frequency limited to [20, max (20, maxHz)]; anything else becomes 800 Hz.
// For a float or a vector of floats alike.
template <typename Float>
inline Float clamp (Float hz, float maxHz) noexcept
{
    return ParameterSanitiser::clampOr (hz, kMinHz, std::max (kMinHz, maxHz), kFallbackHz);
}

// The highest frequency at a sample rate for a ratio: max (20, ratio x rate), the
// product taken in double precision.
inline float maxFor (double sampleRate, double ratio = kMaxRatio) noexcept
{
    return std::max (kMinHz, (float) (ratio * sampleRate));
}
} // namespace StageFrequency
