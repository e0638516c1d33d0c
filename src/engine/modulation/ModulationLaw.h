#pragma once

#include "engine/common/StageFrequency.h"
#include "params/ParameterSanitiser.h"

#include <algorithm>
#include <cmath>

// The modulation law once: how Motion 1, Motion 2 and the sidechain envelope, scaled
// by Motion Intensity, move a stage's frequency, stereo skew, gain, formant amount and
// vowel and Motion 1's own rate and depth. A road says how the movers are weighed:
//
// - the general road (ModulationMapping::compute) takes any target and scope weights,
//   so that crossfades between targets and scopes run; every term is added, weighted;
// - the resting road (computeResting, and computeRestingLanes four samples at a time)
//   takes weights that are 0 or 1 for the whole block: a term of weight 0 is left out
//   and one of weight 1 added as it is.
//
// For weights of 0 and 1 both give the same values up to the sign of a zero: x times 1
// is x, and an added term of weight 0 adds a zero. The law is written on a Float, a
// float or a vector of floats, so the lanes give the one-at-a-time bits.
//
// A road provides, for its Float:
//   sidechain (envelope, intensity)   the sidechain term (before its target)
//   motion2 (raw)                     Motion 2's set {enable, value, amount, depth}
//   moves2(), moves1()                whether each layer's terms are computed at all
//   rateExponent (set)                the exponent of Motion 2 on Motion 1's rate
//   depthFactor (set)                 Motion 2's factor on Motion 1's effect
//   motion1 (raw, depthFactor)        Motion 1's {value, amount x depth factor, Hz x depth factor}
// (raw: the raw value of the layer's scope in effect, where the road takes one).
//   add (base, target, scale, m1, m2, scScale, sc)    base moved by the terms on a target
//   addM2 (base, target, m2)                          base moved by Motion 2 alone
//   sum (target, m1, m2, sc)                          the sum of the terms on a target
namespace ModulationLaw
{
constexpr float kMaxDepthHz = 4000.0f;

template <typename Float>
struct Layer2
{
    Float enable {}, value {}, amount {}, depth {};
};

template <typename Float>
struct Layer1
{
    Float value {}, amount {}, depth {};
};

// A sample's movers, ready for the targets.
template <typename Float>
struct Movers
{
    Float sc {};
    Layer2<Float> m2;
    Float depthFactor {};
    Float m2Amt {}, m2Hz {};
    Float m1Value {}, m1Amt {}, m1Hz {};
};

template <typename Float, typename Road>
inline Movers<Float> movers (const Road& road, Float rawIntensity, Float rawEnvelope, Float m1Raw, Float m2Raw) noexcept
{
    using ParameterSanitiser::clampOr;
    Movers<Float> m;
    const Float intensity = clampOr (rawIntensity, 0.0f, 1.5f, 1.0f);
    m.sc = road.sidechain (rawEnvelope, intensity);

    m.m2 = road.motion2 (m2Raw);
    m.depthFactor = road.depthFactor (m.m2);
    if (road.moves2())
    {
        const auto& s = m.m2;
        m.m2Amt = s.enable * s.value * s.amount * intensity;
        m.m2Hz = s.depth * s.value * s.enable * intensity;
    }

    const auto s1 = road.motion1 (m1Raw, m.depthFactor);
    m.m1Value = s1.value;
    if (road.moves1())
    {
        m.m1Amt = s1.amount * intensity;
        m.m1Hz = s1.depth * intensity;
    }
    return m;
}

// The values the filters read: the frequency, the gain and (when asked) the formant's.
template <typename Float>
struct FilterValues
{
    Float frequencyHz {}, gainDb {}, formantAmount {}, formantVowel {};
};

template <typename Float, typename Road>
inline FilterValues<Float> filterValues (const Road& road, const Movers<Float>& m, float frequencyHz, float gainDb,
                                         float formantAmount, float formantVowel, float maxHz, bool formant) noexcept
{
    using ParameterSanitiser::clampOr;
    FilterValues<Float> v;
    const Float f = road.add (Float {} + frequencyHz, 0, 1.0f, m.m1Hz, m.m2Hz, kMaxDepthHz, m.sc);
    v.frequencyHz = StageFrequency::clamp (f, maxHz);
    v.gainDb = clampOr (gainDb + 24.0f * road.sum (4, m.m1Amt, m.m2Amt, m.sc), -24.0f, 24.0f, 0.0f);
    if (formant)
    {
        v.formantAmount = clampOr (road.add (Float {} + formantAmount, 2, 1.0f, m.m1Amt, m.m2Amt, 1.0f, m.sc), 0.0f,
                                   1.0f, 0.0f);
        v.formantVowel = clampOr (formantVowel + 4.0f * road.sum (3, m.m1Amt, m.m2Amt, m.sc), 0.0f, 4.0f, 0.0f);
    }
    return v;
}

// The stereo skew, limited.
template <typename Float, typename Road>
inline Float skew (const Road& road, const Movers<Float>& m, float stereoSkewOctaves) noexcept
{
    return ParameterSanitiser::clampOr (road.add (Float {} + stereoSkewOctaves, 1, 2.0f, m.m1Amt, m.m2Amt, 2.0f, m.sc),
                                        -2.0f, 2.0f, 0.0f);
}

// The frequency moved by Motion 2 alone.
template <typename Float, typename Road>
inline Float m2OnlyFrequency (const Road& road, const Movers<Float>& m, float frequencyHz, float maxHz) noexcept
{
    return StageFrequency::clamp (road.addM2 (Float {} + frequencyHz, 0, m.m2Hz), maxHz);
}

// Motion 2 on Motion 1's rate: the rate times 2^x, limited; a tempo-synced rate stays.
inline float rateFactorFor (float exponent) noexcept { return exponent == 0.0f ? 1.0f : std::exp2 (exponent); }

inline float movedRate (float rate, float rateFactor, bool tempoSynced, float minHz, float maxHz) noexcept
{
    if (tempoSynced || rateFactor == 1.0f)
        return rate;
    return std::clamp (rate * rateFactor, minHz, maxHz);
}
} // namespace ModulationLaw
