/*
 * Turns a note division, tempo and time signature into a rate in Hz. The rate is quarter notes per
 * second divided by the division's length; clampRate applies the limits separately.
 */
#include "engine/motion/TempoSyncRate.h"

#include <algorithm>
#include <cmath>

namespace
{
// Lengths in quarter notes of the note divisions 4 to 24: dotted, straight
// and triplet from 1/2 to 1/128.
constexpr double kNoteLengths[] = {
    3.0,       2.0,    4.0 / 3.0, 1.5,        1.0,     2.0 / 3.0, 0.75,       0.5,      1.0 / 3.0, 0.375,      0.25,
    1.0 / 6.0, 0.1875, 0.125,     1.0 / 12.0, 0.09375, 0.0625,    1.0 / 24.0, 0.046875, 0.03125,   1.0 / 48.0,
};

constexpr double kBarCounts[] = { 8.0, 4.0, 2.0, 1.0 };
} // namespace

namespace TempoSyncRate
{
double divisionQuarterNotes (int division, int timeSigNumerator, int timeSigDenominator) noexcept
{
    const int d = std::clamp (division, 0, kNumDivisions - 1);

    if (d < 4)
    {
        // The leading 4.0 keeps this in floating point: 6/8 gives 3 quarter notes, so division 0
        // lasts 24.
        const double bar = 4.0 * std::max (1, timeSigNumerator) / std::max (1, timeSigDenominator);
        return kBarCounts[d] * bar;
    }

    return kNoteLengths[d - 4];
}

float rateHz (int division, double bpm, int timeSigNumerator, int timeSigDenominator) noexcept
{
    if (! (std::isfinite (bpm) && bpm > 0.0))
        bpm = 120.0;

    // At 120 BPM, division 8 is 1 quarter note long, which gives 2 Hz.
    return static_cast<float> ((bpm / 60.0) / divisionQuarterNotes (division, timeSigNumerator, timeSigDenominator));
}

float clampRate (float r, float fallbackHz) noexcept
{
    // std::clamp would pass a NaN through, so it is replaced first.
    if (! std::isfinite (r))
        r = std::isfinite (fallbackHz) ? fallbackHz : kMinRateHz;

    return std::clamp (r, kMinRateHz, kMaxRateHz);
}
} // namespace TempoSyncRate
