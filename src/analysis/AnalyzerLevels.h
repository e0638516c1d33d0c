#pragma once

#include "analysis/KavrinAnalyzer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

// Levels and limits the analyzer's measurements share.
namespace AnalyzerLevels
{
// A sample at or above this magnitude counts as clipped.
constexpr float kClipThreshold = 0.999f;
// A true-peak over starts above full scale and lasts while above -0.3 dB.
constexpr float kOverStartThreshold = 1.0f;
constexpr float kOverStayThreshold = 0.9660508632659912f;

inline float linearToDb (double x) noexcept
{
    return x > 0.0 ? std::max (static_cast<float> (20.0 * std::log10 (x)), KavrinAnalyzer::kEmptyLevelDb)
                   : KavrinAnalyzer::kEmptyLevelDb;
}

// How long a clip or over event stays open after its last sample: 10 ms, at least one sample.
inline std::int64_t eventReleaseSamples (double sr) noexcept
{
    return std::max<std::int64_t> (static_cast<std::int64_t> (0.01 * sr), 1);
}
} // namespace AnalyzerLevels
