#pragma once

#include "params/OrvaneParameterTable.h"
#include "params/ParameterSanitiser.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>

// A stage's frequency, Focus x 2^(octave offset x Spread), and the limits every stage
// frequency is held to: at least 20 Hz, at most a fraction of the sample rate that the
// filter using it can still tune to, and a fallback where a value is not finite.
namespace StageFrequency
{
constexpr float kMinHz = 20.0f;
// Where a frequency is not finite the engine's filters tune to 800 Hz (clamp below),
// while the editor draws and prints the stage at 1000 Hz, the default Focus (shownHz).
constexpr float kFallbackHz = 800.0f;
constexpr float kEditorFallbackHz = 1000.0f;
constexpr float kEditorFallbackSpread = 1.0f;
// A stage tunes up to 0.45 of the rate, a comb to a quarter.
constexpr double kMaxRatio = 0.45;
constexpr double kCombMaxRatio = 0.25;

// 2^(offset x spread), kept for the last exponent (compared by its bits) by a caller
// that asks for it every block while it mostly holds.
struct OctaveFactor
{
    float exponent = 0.0f;
    float factor = 1.0f;
};

// Focus x 2^(offset x Spread) in single precision; the power is taken again only when
// the exponent differs from the one kept.
inline float nominalHz (float focusHz, float octaveOffset, float spread, OctaveFactor& kept) noexcept
{
    const float exponent = octaveOffset * spread;
    if (std::memcmp (&exponent, &kept.exponent, sizeof (float)) != 0)
    {
        kept.exponent = exponent;
        kept.factor = std::exp2 (exponent);
    }
    return focusHz * kept.factor;
}

inline float nominalHz (float focusHz, float octaveOffset, float spread) noexcept
{
    OctaveFactor fresh;
    return nominalHz (focusHz, octaveOffset, spread, fresh);
}

// The stage frequency the editor shows, from raw parameter values: a Focus or Spread
// that is not positive and finite reads as 1000 Hz or 1, an offset that is not finite
// as the default offset, and a product that is not finite as 1000 Hz.
inline float shownHz (float focusRaw, float octaveOffsetRaw, float spreadRaw) noexcept
{
    const float focus = focusRaw > 0.0f && std::isfinite (focusRaw) ? focusRaw : kEditorFallbackHz;
    const float spread = spreadRaw > 0.0f && std::isfinite (spreadRaw) ? spreadRaw : kEditorFallbackSpread;
    const float offset = std::isfinite (octaveOffsetRaw) ? octaveOffsetRaw : OrvaneParameters::kDefaultOctaveOffset;
    const float hz = nominalHz (focus, offset, spread);
    return std::isfinite (hz) ? hz : kEditorFallbackHz;
}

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
