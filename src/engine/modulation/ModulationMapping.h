#pragma once

#include "engine/motion/MotionLayer.h"
#include "params/ParameterSanitiser.h"
#include "engine/motion/TempoSyncRate.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>

// How Motion 1, Motion 2 and the sidechain envelope, scaled by Motion Intensity,
// move one stage's frequency, stereo skew, gain, formant amount and vowel and
// Motion 1's own rate and depth, for one sample.
namespace ModulationMapping
{
enum Target
{
    targetFrequency = 0,
    targetStereoSkew = 1,
    targetFormantAmount = 2,
    targetFormantVowel = 3,
    targetGain = 4,
    targetM1Rate = 5,
    targetM1Depth = 6
};

constexpr int kNumM1Targets = OrvaneParameters::kNumMotion1Targets;
constexpr int kNumM2Targets = OrvaneParameters::kNumMotion2Targets;
constexpr float kMaxDepthHz = 4000.0f;
constexpr float kDefaultSidechainDepthPercent =
    OrvaneParameters::defaultOf<OrvaneParameterSlots::sSidechainDepthPercent>();

// Block values of one stage, limited once per block. Non-finite depths and
// amounts fall back to their defaults (0, and 25 % for the sidechain depth).
struct BlockDepths
{
    float stageM1DepthHz = 0.0f;
    float stageM2DepthHz = 0.0f;
    float globalM1DepthHz = 0.0f;
    float globalM2DepthHz = 0.0f;
    float globalM1Amount = 0.0f;
    float globalM2Amount = 0.0f;
    float sidechainDepth = 0.25f; // factor in [-1, 1]

    static BlockDepths from (float modDepthHz, float m2FrequencyDepthHz, float globalModDepthHz,
                             float globalM2FrequencyDepthHz, float globalMotionAmount, float globalM2MotionAmount,
                             float stageSidechainDepthPercent) noexcept;
};

// Weights of a target choice that may be crossfading: the new target gets
// w = 1 - remaining / fadeLength, the old one 1 - w; any index outside
// [0, count) targets nothing. Fills weights[0..count).
void targetWeights (int current, int from, int remaining, int fadeLength, float* weights, int count) noexcept;

// The weight of the global set of a scope switch that may be crossfading.
float globalScopeWeight (bool current, bool from, int remaining, int fadeLength) noexcept;

struct Inputs
{
    // The band's smoothed values of this sample.
    float frequencyHz = 800.0f;
    float stereoSkewOctaves = 0.0f;
    float gainDb = 0.0f;
    float formantAmount = 0.0f;
    float formantVowel = 0.0f;
    float motionAmount = 0.0f;
    float m2MotionAmount = 0.0f;
    float m1RateHz = 2.0f;
    float m2Enable = 0.0f;
    float globalM2Enable = 0.0f;
    float sidechainEnable = 0.0f;
    float stageSidechainEnable = 0.0f;

    MotionValues motion;
    float intensity = 1.0f;         // Motion Intensity factor
    float sidechainEnvelope = 0.0f; // this sample's envelope

    BlockDepths depths;
    int sidechainTarget = 0;
    float m1TargetWeights[kNumM1Targets] { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    float m2TargetWeights[kNumM2Targets] { 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f };
    float m1GlobalWeight = 0.0f; // Motion 1 scope: weight of the global set
    float m2GlobalWeight = 0.0f; // Motion 2 scope: weight of the global set
    bool modScopeGlobal = false;
    bool m1TempoSync = false;
    bool globalModTempoSync = false;
    float globalM1RateHz = 2.0f; // the shared Motion 1 rate of the block

    int numChannels = 2;
    float maxFrequencyHz = 21600.0f; // max(20, 0.45 x sample rate)
};

// The modulated values of one stage for one sample, read by the filter paths.
struct StageModulation
{
    float frequencyHz = 800.0f;
    float m2OnlyFrequencyHz = 800.0f;
    float stereoSkewOctaves = 0.0f;
    float leftFrequencyHz = 800.0f;
    float rightFrequencyHz = 800.0f;
    float gainDb = 0.0f;
    float formantAmount = 1.0f;
    float formantVowel = 0.0f;
};

// A sample's modulation and what the live record and the motion phases take from it.
struct Result : StageModulation
{
    float motion1Value = 0.0f;
    float motion2Value = 0.0f;
    float stageM1RateHz = 2.0f;  // advances the stage's Motion 1 phase
    float globalM1RateHz = 2.0f; // advances the stage's running global Motion 1 phase
    float motion1RateHz = 2.0f;  // the one of the present Motion 1 scope
    float motion1DepthFactor = 1.0f;
};

// A finite frequency limited to [20, maxHz]; a non-finite one becomes 800 Hz.
inline float clampFrequency (float hz, float maxHz) noexcept
{
    return std::isfinite (hz) ? std::clamp (hz, 20.0f, std::max (20.0f, maxHz)) : 800.0f;
}

// The two channel factors 2^(-s/2) and 2^(s/2) of the last stereo skew s. A stage
// hands its own to compute, which reuses them while the skew holds still.
struct SkewFactors
{
    float skew = 0.0f;
    float left = 1.0f;
    float right = 1.0f;
    bool valid = false;
};

Result compute (const Inputs& in, SkewFactors* skewFactors = nullptr) noexcept;

// Sets the two channel frequencies of r from r.frequencyHz and the stereo skew s:
// f x 2^(-s/2) on the left and f x 2^(s/2) on the right, both limited to maxHz;
// one channel, or no skew, leaves both at f.
inline void setChannelFrequencies (Result& r, float s, int numChannels, float maxHz, SkewFactors* skewFactors) noexcept
{
    if (numChannels < 2 || s == 0.0f)
    {
        r.leftFrequencyHz = r.rightFrequencyHz = r.frequencyHz;
        return;
    }

    float leftFactor, rightFactor;
    if (skewFactors != nullptr && skewFactors->valid && std::memcmp (&skewFactors->skew, &s, sizeof (float)) == 0)
    {
        leftFactor = skewFactors->left;
        rightFactor = skewFactors->right;
    }
    else
    {
        leftFactor = std::exp2 (-s * 0.5f);
        rightFactor = std::exp2 (s * 0.5f);
        if (skewFactors != nullptr)
            *skewFactors = { s, leftFactor, rightFactor, true };
    }

    r.leftFrequencyHz = clampFrequency (r.frequencyHz * leftFactor, maxHz);
    r.rightFrequencyHz = clampFrequency (r.frequencyHz * rightFactor, maxHz);
}

// The choices of a stage through a block in which no target, scope or source
// fades: every target and scope weight is 0 or 1.
struct RestingChoices
{
    int m1Target = -1;        // 0 .. kNumM1Targets - 1, or -1 for none
    int m2Target = -1;        // 0 .. kNumM2Targets - 1, or -1 for none
    int sidechainTarget = -1; // 0 .. kNumM1Targets - 1, or -1 for none
    bool m1Global = false;
    bool m2Global = false;
    // A layer whose every term is zero through the block (no enable, or no amount
    // or depth on its target): its value counts only for the published record.
    bool m1Silent = false;
    bool m2Silent = false;

    // Which terms each target takes (termM1 | termM2 | termSidechain), from the
    // choices above: settle() fills it once the choices are set.
    enum Term : unsigned
    {
        termM1 = 1u,
        termM2 = 2u,
        termSidechain = 4u
    };
    unsigned terms[kNumM2Targets] {};

    bool m1Moves() const noexcept { return ! m1Silent && m1Target >= 0; }
    bool m2Moves() const noexcept { return ! m2Silent && m2Target >= 0; }

    void settle() noexcept
    {
        std::fill (std::begin (terms), std::end (terms), 0u);
        if (m1Moves() && m1Target < kNumM1Targets)
            terms[m1Target] |= termM1;
        if (m2Moves() && m2Target < kNumM2Targets)
            terms[m2Target] |= termM2;
        if (sidechainTarget >= 0 && sidechainTarget < kNumM1Targets)
            terms[sidechainTarget] |= termSidechain;
    }
};

// What a resting sample takes from the smoothed values and the block, limited:
// while the smoothers rest it holds for the whole block.
struct RestingBase
{
    float maxHz = 20.0f;
    float sidechainFactors[3] {};                             // depth, global enable, stage enable
    float m2Enable = 0.0f, m2Amount = 0.0f, m2DepthHz = 0.0f; // of Motion 2's scope in effect
    float m1Amount = 0.0f, m1DepthHz = 0.0f;                  // of Motion 1's scope in effect
    float stageRateHz = 2.0f, globalRateHz = 2.0f;
    // The smoothed values the targets move, limited only after the movement.
    float frequencyHz = 800.0f, stereoSkewOctaves = 0.0f, gainDb = 0.0f, formantAmount = 0.0f, formantVowel = 0.0f;
    bool m1TempoSync = false, globalModTempoSync = false;
    int numChannels = 2;
};

inline RestingBase restingBase (const Inputs& in, const RestingChoices& c) noexcept
{
    using ParameterSanitiser::clampOr;
    const auto unit = [] (float x) noexcept { return clampOr (x, 0.0f, 1.0f, 0.0f); };

    RestingBase b;
    b.maxHz = std::isfinite (in.maxFrequencyHz) ? in.maxFrequencyHz : 20.0f;
    b.sidechainFactors[0] = clampOr (in.depths.sidechainDepth, -1.0f, 1.0f, 0.0f);
    b.sidechainFactors[1] = unit (in.sidechainEnable);
    b.sidechainFactors[2] = unit (in.stageSidechainEnable);
    b.m2Enable = unit (c.m2Global ? in.globalM2Enable : in.m2Enable);
    b.m2Amount = c.m2Global ? in.depths.globalM2Amount : clampOr (in.m2MotionAmount, -1.0f, 1.0f, 0.0f);
    b.m2DepthHz = c.m2Global ? in.depths.globalM2DepthHz : in.depths.stageM2DepthHz;
    b.m1Amount = c.m1Global ? in.depths.globalM1Amount : clampOr (in.motionAmount, -1.0f, 1.0f, 0.0f);
    b.m1DepthHz = c.m1Global ? in.depths.globalM1DepthHz : in.depths.stageM1DepthHz;
    b.stageRateHz = clampOr (in.m1RateHz, TempoSyncRate::kMinRateHz, TempoSyncRate::kMaxRateHz, 2.0f);
    b.globalRateHz = clampOr (in.globalM1RateHz, TempoSyncRate::kMinRateHz, TempoSyncRate::kMaxRateHz, 2.0f);
    b.frequencyHz = in.frequencyHz;
    b.stereoSkewOctaves = in.stereoSkewOctaves;
    b.gainDb = in.gainDb;
    b.formantAmount = in.formantAmount;
    b.formantVowel = in.formantVowel;
    b.m1TempoSync = in.m1TempoSync;
    b.globalModTempoSync = in.globalModTempoSync;
    b.numChannels = in.numChannels;
    return b;
}

// compute for a resting block (its choices settled), from the base and the sample's motion values,
// intensity and envelope: the same values, with the terms a zero weight takes out
// left out instead of added as zeros (equal up to the sign of a zero). Inline: it
// runs per stage and sample.
inline Result computeResting (const RestingBase& b, const RestingChoices& c, const MotionValues& motion,
                              float rawIntensity, float rawEnvelope, SkewFactors* skewFactors) noexcept
{
    using ParameterSanitiser::clampOr;

    Result r;
    const float intensity = clampOr (rawIntensity, 0.0f, 1.5f, 1.0f);

    float sc = 0.0f;
    if (c.sidechainTarget >= 0)
        sc = clampOr (rawEnvelope, 0.0f, 1.0f, 0.0f) * b.sidechainFactors[0] * b.sidechainFactors[1]
             * b.sidechainFactors[2] * intensity;

    // Motion 2, from the scope in effect.
    const float val = c.m2Global ? clampOr (motion.m2Global, -1.0f, 1.0f, 0.0f)
                                 : clampOr (motion.m2Stage, -1.0f, 1.0f, 0.0f);
    r.motion2Value = val;

    const bool m2Moves = c.m2Moves();
    float rateFactor = 1.0f, depthFactor = 1.0f, m2Amt = 0.0f, m2Hz = 0.0f;
    if (m2Moves)
    {
        const float en = b.m2Enable, amt = b.m2Amount;
        if (c.m2Target == targetM1Rate)
        {
            const float x = 2.0f * en * amt * val;
            rateFactor = x == 0.0f ? 1.0f : std::exp2 (x);
        }
        if (c.m2Target == targetM1Depth)
            depthFactor = std::max (0.0f, 1.0f + en * val * amt);

        m2Amt = en * val * amt * intensity;
        m2Hz = b.m2DepthHz * val * en * intensity;
    }

    const auto movedRate = [rateFactor] (float rate)
    {
        return rateFactor == 1.0f
                   ? rate
                   : std::clamp (rate * rateFactor, TempoSyncRate::kMinRateHz, TempoSyncRate::kMaxRateHz);
    };
    r.stageM1RateHz = b.m1TempoSync ? b.stageRateHz : movedRate (b.stageRateHz);
    r.globalM1RateHz = b.globalModTempoSync ? b.globalRateHz : movedRate (b.globalRateHz);
    r.motion1RateHz = c.m1Global ? r.globalM1RateHz : r.stageM1RateHz;
    r.motion1DepthFactor = depthFactor;

    // Motion 1, from the scope in effect.
    const float m1Value = c.m1Global ? clampOr (motion.m1Global, -1.0f, 1.0f, 0.0f)
                                     : clampOr (motion.m1Stage, -1.0f, 1.0f, 0.0f);
    r.motion1Value = m1Value;

    const bool m1Moves = c.m1Moves();
    float m1Amt = 0.0f, m1Hz = 0.0f;
    if (m1Moves)
    {
        m1Amt = m1Value * b.m1Amount * depthFactor * intensity;
        m1Hz = m1Value * b.m1DepthHz * depthFactor * intensity;
    }

    const auto m1On = [&c] (int t) { return (c.terms[t] & RestingChoices::termM1) != 0; };
    const auto m2On = [&c] (int t) { return (c.terms[t] & RestingChoices::termM2) != 0; };
    const auto scOn = [&c] (int t) { return (c.terms[t] & RestingChoices::termSidechain) != 0; };
    // The sum of the amounts on a target, in the order compute adds them.
    const auto amountOn = [&] (int t)
    {
        float sum = 0.0f;
        if (m1On (t))
            sum += m1Amt;
        if (m2On (t))
            sum += m2Amt;
        if (scOn (t))
            sum += sc;
        return sum;
    };

    float f = b.frequencyHz;
    if (m1On (targetFrequency))
        f += m1Hz;
    if (m2On (targetFrequency))
        f += m2Hz;
    if (scOn (targetFrequency))
        f += kMaxDepthHz * sc;
    r.frequencyHz = clampFrequency (f, b.maxHz);
    r.m2OnlyFrequencyHz = clampFrequency (m2On (targetFrequency) ? b.frequencyHz + m2Hz : b.frequencyHz, b.maxHz);

    float s = b.stereoSkewOctaves;
    if (m1On (targetStereoSkew))
        s += 2.0f * m1Amt;
    if (m2On (targetStereoSkew))
        s += 2.0f * m2Amt;
    if (scOn (targetStereoSkew))
        s += 2.0f * sc;
    s = clampOr (s, -2.0f, 2.0f, 0.0f);
    r.stereoSkewOctaves = s;
    setChannelFrequencies (r, s, b.numChannels, b.maxHz, skewFactors);

    r.gainDb = clampOr (b.gainDb + 24.0f * amountOn (targetGain), -24.0f, 24.0f, 0.0f);

    float a = b.formantAmount;
    if (m1On (targetFormantAmount))
        a += m1Amt;
    if (m2On (targetFormantAmount))
        a += m2Amt;
    if (scOn (targetFormantAmount))
        a += sc;
    r.formantAmount = clampOr (a, 0.0f, 1.0f, 0.0f);

    r.formantVowel = clampOr (b.formantVowel + 4.0f * amountOn (targetFormantVowel), 0.0f, 4.0f, 0.0f);
    return r;
}

// Several samples of a resting block side by side: the raw motion values of each layer's
// scope in effect, the intensities and the envelopes in, the values the filters take out
// (the formant values only where asked for; the rest of Result is for the published
// record, which computeResting gives for its one sample).
struct RestingLanes
{
    static constexpr int kMaxLanes = 32; // a multiple of 4
    alignas (16) float motion1[kMaxLanes] {};
    alignas (16) float motion2[kMaxLanes] {};
    alignas (16) float intensity[kMaxLanes] {};
    alignas (16) float envelope[kMaxLanes] {};

    alignas (16) float frequencyHz[kMaxLanes] {};
    alignas (16) float leftFrequencyHz[kMaxLanes] {};
    alignas (16) float rightFrequencyHz[kMaxLanes] {};
    alignas (16) float gainDb[kMaxLanes] {};
    alignas (16) float formantAmount[kMaxLanes] {};
    alignas (16) float formantVowel[kMaxLanes] {};
};

// Whether computeRestingLanes takes the block: no term moves the stereo skew or
// Motion 1's rate, so the channel factors and the rates hold all block long.
inline bool restingLanesApply (const RestingChoices& c) noexcept
{
    return c.terms[targetStereoSkew] == 0 && c.terms[targetM1Rate] == 0;
}

namespace LaneDetail
{
// clampOr and clampFrequency for a float or a vector of floats: raw - raw is 0
// exactly for a finite raw and NaN otherwise; the limits compare as they do there.
template <typename Float>
inline Float clampOr (Float raw, float low, float high, float fallback) noexcept
{
    const Float lo = Float {} + low, hi = Float {} + high;
    const Float limited = raw < lo ? lo : (raw > hi ? hi : raw);
    return (raw - raw) == Float {} ? limited : Float {} + fallback;
}

template <typename Float>
inline Float clampFrequency (Float hz, float maxHz) noexcept
{
    return clampOr (hz, 20.0f, std::max (20.0f, maxHz), 800.0f);
}

template <typename Float>
inline Float load (const float* source) noexcept
{
    Float v;
    std::memcpy (&v, source, sizeof v);
    return v;
}

template <typename Float>
inline void store (float* destination, Float v) noexcept
{
    std::memcpy (destination, &v, sizeof v);
}

// computeResting's arithmetic, operation for operation, on lanes 0 .. count - 1, as
// many at a time as one Float holds (count a multiple of that).
template <typename Float>
inline void restingLanes (const RestingBase& b, const RestingChoices& c, float leftFactor, float rightFactor,
                          bool skewed, bool formant, RestingLanes& lanes, int count) noexcept
{
    // Which terms each target takes, settled for the whole block.
    const auto on = [&c] (int t, unsigned term) { return (c.terms[t] & term) != 0; };
    const bool m1Frequency = on (targetFrequency, RestingChoices::termM1);
    const bool m2Frequency = on (targetFrequency, RestingChoices::termM2);
    const bool scFrequency = on (targetFrequency, RestingChoices::termSidechain);
    const bool sidechain = c.sidechainTarget >= 0;
    const bool m2Moves = c.m2Moves(), m1Moves = c.m1Moves();
    const bool m2Depth = c.m2Target == targetM1Depth;
    const float en = b.m2Enable, amt = b.m2Amount;

    const auto sumOn = [&] (Float sum, int t, Float m1Amt, Float m2Amt, Float sc)
    {
        if (on (t, RestingChoices::termM1))
            sum += m1Amt;
        if (on (t, RestingChoices::termM2))
            sum += m2Amt;
        if (on (t, RestingChoices::termSidechain))
            sum += sc;
        return sum;
    };

    constexpr int kWidth = (int) (sizeof (Float) / sizeof (float));
    for (int first = 0; first < count; first += kWidth)
    {
        const Float intensity = clampOr (load<Float> (lanes.intensity + first), 0.0f, 1.5f, 1.0f);
        Float sc {};
        if (sidechain)
            sc = clampOr (load<Float> (lanes.envelope + first), 0.0f, 1.0f, 0.0f) * b.sidechainFactors[0]
                 * b.sidechainFactors[1] * b.sidechainFactors[2] * intensity;

        Float depthFactor = Float {} + 1.0f, m2Amt {}, m2Hz {};
        if (m2Moves)
        {
            const Float val = clampOr (load<Float> (lanes.motion2 + first), -1.0f, 1.0f, 0.0f);
            if (m2Depth)
            {
                const Float x = 1.0f + en * val * amt;
                depthFactor = Float {} < x ? x : Float {}; // std::max (0.0f, x)
            }
            m2Amt = en * val * amt * intensity;
            m2Hz = b.m2DepthHz * val * en * intensity;
        }

        Float m1Amt {}, m1Hz {};
        if (m1Moves)
        {
            const Float m1Value = clampOr (load<Float> (lanes.motion1 + first), -1.0f, 1.0f, 0.0f);
            m1Amt = m1Value * b.m1Amount * depthFactor * intensity;
            m1Hz = m1Value * b.m1DepthHz * depthFactor * intensity;
        }

        Float f = Float {} + b.frequencyHz;
        if (m1Frequency)
            f += m1Hz;
        if (m2Frequency)
            f += m2Hz;
        if (scFrequency)
            f += kMaxDepthHz * sc;
        const Float frequency = clampFrequency (f, b.maxHz);
        store (lanes.frequencyHz + first, frequency);
        store (lanes.leftFrequencyHz + first, skewed ? clampFrequency (frequency * leftFactor, b.maxHz) : frequency);
        store (lanes.rightFrequencyHz + first, skewed ? clampFrequency (frequency * rightFactor, b.maxHz) : frequency);

        store (lanes.gainDb + first,
               clampOr (b.gainDb + 24.0f * sumOn (Float {}, targetGain, m1Amt, m2Amt, sc), -24.0f, 24.0f, 0.0f));
        if (formant)
        {
            store (
                lanes.formantAmount + first,
                clampOr (sumOn (Float {} + b.formantAmount, targetFormantAmount, m1Amt, m2Amt, sc), 0.0f, 1.0f, 0.0f));
            store (lanes.formantVowel + first,
                   clampOr (b.formantVowel + 4.0f * sumOn (Float {}, targetFormantVowel, m1Amt, m2Amt, sc), 0.0f, 4.0f,
                            0.0f));
        }
    }
}
} // namespace LaneDetail

// computeResting's frequencies, gain and (if formant) formant values for lanes 0 .. count - 1 of a
// block that restingLanesApply takes, bit for bit (count rounded up to a multiple of 4,
// at most kMaxLanes; lanes past the samples may hold anything). The skew factors are
// the stage's own, as computeResting keeps them.
inline void computeRestingLanes (const RestingBase& b, const RestingChoices& c, bool formant, RestingLanes& lanes,
                                 int count, SkewFactors* skewFactors) noexcept
{
    // The skew holds: its channel factors are taken once, as computeResting takes them.
    Result scratch;
    const float s = ParameterSanitiser::clampOr (b.stereoSkewOctaves, -2.0f, 2.0f, 0.0f);
    const bool skewed = b.numChannels >= 2 && s != 0.0f;
    float leftFactor = 1.0f, rightFactor = 1.0f;
    if (skewed)
    {
        SkewFactors local;
        auto* factors = skewFactors != nullptr ? skewFactors : &local;
        setChannelFrequencies (scratch, s, b.numChannels, b.maxHz, factors);
        leftFactor = factors->left;
        rightFactor = factors->right;
    }

#if defined(__GNUC__)
    using Float4 = float __attribute__ ((vector_size (16)));
    LaneDetail::restingLanes<Float4> (b, c, leftFactor, rightFactor, skewed, formant, lanes, count);
#else
    LaneDetail::restingLanes<float> (b, c, leftFactor, rightFactor, skewed, formant, lanes, count);
#endif
}

// The same from one sample's full inputs; their weights and scopes are not read:
// `choices` (settled) stands for them.
inline Result computeResting (const Inputs& in, const RestingChoices& choices,
                              SkewFactors* skewFactors = nullptr) noexcept
{
    return computeResting (restingBase (in, choices), choices, in.motion, in.intensity, in.sidechainEnvelope,
                           skewFactors);
}
} // namespace ModulationMapping
