#pragma once

#include "engine/filters/SVFCore.h"
#include "params/OrvaneParameterTable.h"

#include <cmath>

// The ten filter types of a stage, the families that share one signal path, and what
// each type outputs from its state-variable core's taps: the one home of these formulas.
struct FilterTypes
{
    enum FilterType
    {
        lowpass = 0,
        bandpass = 1,
        highpass = 2,
        notch = 3,
        lowShelf = 4,
        highShelf = 5,
        peak = 6,
        comb = 7,
        formant = 8,
        allPass = 9
    };

    // Groups of filter types that share one signal path; a change between groups crossfades.
    enum class Family : int
    {
        stateVariable = 0,
        notch = 1,
        peak = 2,
        comb = 3,
        formant = 4,
        allPass = 5
    };

    static constexpr Family familyOf (int type) noexcept
    {
        switch (type)
        {
            case notch: return Family::notch;
            case peak: return Family::peak;
            case comb: return Family::comb;
            case formant: return Family::formant;
            case allPass: return Family::allPass;
            default: return Family::stateVariable;
        }
    }

    // Output tap of the main core for a type: Bandpass band, Highpass and High Shelf high, the rest low.
    static constexpr int tapOf (int type) noexcept
    {
        return type == bandpass ? SVFCore::band
                                : (type == highpass || type == highShelf ? SVFCore::high : SVFCore::low);
    }

    static constexpr bool isShelf (int type) noexcept { return type == lowShelf || type == highShelf; }
    // The types a stage's gain shapes (the shelves and the peak).
    static constexpr bool hasGain (int type) noexcept { return isShelf (type) || type == peak; }
    // The types whose shape the stage's resonance sets (every type but the comb, which has
    // feedback and damping instead).
    static constexpr bool usesQ (int type) noexcept { return type != comb; }
    static constexpr bool isComb (int type) noexcept { return type == comb; }
    static constexpr bool isFormant (int type) noexcept { return type == formant; }
    static constexpr bool isAllPass (int type) noexcept { return type == allPass; }
    static constexpr bool isStateVariableType (int type) noexcept
    {
        return type == lowpass || type == bandpass || type == highpass || isShelf (type);
    }
    // The families whose core is a state-variable filter.
    static constexpr bool stepsAStateVariableCore (Family family) noexcept
    {
        return family == Family::stateVariable || family == Family::notch || family == Family::allPass
               || family == Family::peak;
    }
};

namespace FilterOutputs
{
// The Q range the cores take (wider than the control's: see the parameter table).
constexpr float kMinQ = OrvaneParameters::spec (OrvaneParameterSlots::sResonance).engine.low;
constexpr float kMaxQ = OrvaneParameters::spec (OrvaneParameterSlots::sResonance).engine.high;

// The amplitude of the shelf and peak types: 10^(gain / 40).
inline float amplitudeForGain (float gainDb) noexcept { return std::pow (10.0f, gainDb / 40.0f); }

// A shelf adds its tap, weighted by A^2 - 1, to the driven input.
inline float shelfFactor (float amplitude) noexcept { return amplitude * amplitude - 1.0f; }
inline float shelf (float driven, float tapValue, float factor) noexcept { return driven + factor * tapValue; }

// A peak narrows with its gain: its core takes the stage Q scaled by the amplitude.
inline float peakQ (float amplitude, float q) noexcept
{
    const float scaled = amplitude * q;
    return scaled < kMinQ ? kMinQ : (scaled > kMaxQ ? kMaxQ : scaled);
}
inline float peak (const SvfTaps& t, float driven, float q, float amplitude) noexcept
{
    return driven + (amplitude - 1.0f / amplitude) * t.band / q;
}

inline float notch (const SvfTaps& t) noexcept { return t.low + t.high; }
inline float allPass (const SvfTaps& t, float q) noexcept { return t.low - t.band / q + t.high; }
} // namespace FilterOutputs
