#pragma once

#include "params/OrvaneParameterTable.h"

// Motion rates: the tempo-synced rate of a division and the rate limits every
// motion layer runs within.
namespace TempoSyncRate
{
constexpr int kNumDivisions = OrvaneParameters::kNumDivisions;
constexpr float kMinRateHz = 0.02f;
constexpr float kMaxRateHz = 256.0f;

// Length of a division in quarter notes; a bar is 4 x numerator / denominator
// quarter notes (each part at least 1). The index is limited to [0, 24].
double divisionQuarterNotes (int division, int timeSigNumerator, int timeSigDenominator) noexcept;

// (bpm / 60) / length, in double precision, returned as float and not clamped.
// A tempo that is not finite and positive counts as 120 BPM.
float rateHz (int division, double bpm, int timeSigNumerator, int timeSigDenominator) noexcept;

// A rate limited to [0.02, 256] Hz; a non-finite rate becomes the fallback
// (itself limited).
float clampRate (float rateHz, float fallbackHz) noexcept;
} // namespace TempoSyncRate
