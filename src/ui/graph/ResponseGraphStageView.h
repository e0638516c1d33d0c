#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>

// How the graph takes raw parameter values.
namespace ResponseGraphReading
{
// A switch is on from 0.5 (NaN reads as off).
inline bool isOn (float raw) noexcept { return raw >= 0.5f; }

// A value greater than 0 and finite, else the fallback.
inline float positiveFiniteOr (float value, float fallback) noexcept
{
    return (value > 0.0f && std::isfinite (value)) ? value : fallback;
}

// A choice's index: the nearest integer, halves away from zero (NaN reads as the lowest).
inline int choiceIndex (float raw, int lowest, int highest) noexcept
{
    if (std::isnan (raw))
        return lowest;
    return (int) std::round (std::clamp (raw, (float) lowest - 1.0f, (float) highest + 1.0f));
}

// The filter type a stage's raw filter-mode value selects: the nearest of 0..9.
inline int filterTypeOf (float raw) noexcept { return std::clamp (choiceIndex (raw, 0, 9), 0, 9); }
} // namespace ResponseGraphReading

// What the response graph draws of one stage besides its curves, as the timer last
// derived it from the parameters and the stage's live record. One value per stage: a
// tick fills them, and the picture is painted again only when they differ from the
// ones it was last painted with (or a curve was rebuilt).
struct ResponseGraphStageView
{
    // The node: at the stage's frequency, on its gain for the shelves and the peak
    // (else 0 dB).
    float frequencyHz = 0.0f;
    float nodeGainDb = 0.0f;
    // Motion 1: the frequency depth in force (stage or global) and its range; Motion 2's range.
    float motionDepthHz = 0.0f;
    float motionRangeLowHz = 0.0f, motionRangeHighHz = 0.0f;
    float m2RangeLowHz = 0.0f, m2RangeHighHz = 0.0f;
    // From the live record (kept from the last valid one while it is not valid).
    float liveFrequencyHz = 0.0f, liveM2FrequencyHz = 0.0f;
    float liveLeftFrequencyHz = 0.0f, liveRightFrequencyHz = 0.0f;
    float liveGainDb = 0.0f, liveFormantAmount = 0.0f, liveFormantVowel = 0.0f;
    // Where an all-pass stage's phase passes -pi/2 and -3pi/2.
    float allPassBandLowHz = 0.0f, allPassBandHighHz = 0.0f;
    // Motion 1's target, 0..4.
    int motionTarget = 0;
    bool enabled = false;
    bool liveValid = false;
    // Motion 2 moves the frequency; Motion 1 moves the stage; something moves it.
    bool m2FrequencyActive = false;
    bool motionMovesStage = false;
    bool animated = false;
    // The stage's live curve is built and shown.
    bool livePathValid = false;

    // Field by field, each compared by its bits: a NaN that stays counts as unchanged.
    bool operator== (const ResponseGraphStageView& other) const noexcept;
    bool operator!= (const ResponseGraphStageView& other) const noexcept { return ! (*this == other); }
};
