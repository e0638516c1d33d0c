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

// A peak narrows with its gain: its core takes the stage Q scaled by the amplitude.
inline float peakQ (float amplitude, float q) noexcept
{
    const float scaled = amplitude * q;
    return scaled < kMinQ ? kMinQ : (scaled > kMaxQ ? kMaxQ : scaled);
}

// A peak adds its band tap over Q, weighted by A - 1/A, to the driven input.
inline float peakScale (float amplitude) noexcept { return amplitude - 1.0f / amplitude; }

// What a stage outputs from its core's taps and its driven input, written once for
// every road: for a float, lane by lane for a vector of floats (with the bits the float
// form gives each lane), or for a complex response (the driven input 1). Real is the
// type of the factors: Float itself, or double for a complex response. The result goes
// out by reference, as a 256-bit vector must not be returned from a function built for
// the baseline; the float forms below return it.
template <typename Float, typename Real>
inline void shelf (const Float& driven, const Float& tapValue, const Real& factor, Float& out) noexcept
{
    out = driven + factor * tapValue;
}

// The band tap over Q, weighted: the peak's term (weight A - 1/A) and, with weight 1,
// the all-pass's. A road that runs both side by side takes the term once.
template <typename Float, typename Real>
inline void bandTerm (const Float& band, const Real& q, const Real& weight, Float& out) noexcept
{
    out = weight * band / q;
}

template <typename Float>
inline void peakOfTerm (const Float& driven, const Float& term, Float& out) noexcept
{
    out = driven + term;
}

template <typename Float>
inline void allPassOfTerm (const SvfTapsOf<Float>& t, const Float& term, Float& out) noexcept
{
    out = t.low - term + t.high;
}

template <typename Float, typename Real>
inline void peak (const SvfTapsOf<Float>& t, const Float& driven, const Real& q, const Real& scale, Float& out) noexcept
{
    Float term;
    bandTerm (t.band, q, scale, term);
    peakOfTerm (driven, term, out);
}

template <typename Float, typename Real>
inline void allPass (const SvfTapsOf<Float>& t, const Real& q, Float& out) noexcept
{
    Float term;
    bandTerm (t.band, q, Real {} + 1.0f, term);
    allPassOfTerm (t, term, out);
}

template <typename Float>
inline void notch (const SvfTapsOf<Float>& t, Float& out) noexcept
{
    out = t.low + t.high;
}

inline float shelf (float driven, float tapValue, float factor) noexcept
{
    float out;
    shelf (driven, tapValue, factor, out);
    return out;
}

inline float peak (const SvfTaps& t, float driven, float q, float amplitude) noexcept
{
    float out;
    peak (t, driven, q, peakScale (amplitude), out);
    return out;
}

inline float notch (const SvfTaps& t) noexcept
{
    float out;
    notch (t, out);
    return out;
}

inline float allPass (const SvfTaps& t, float q) noexcept
{
    float out;
    allPass (t, q, out);
    return out;
}
} // namespace FilterOutputs
