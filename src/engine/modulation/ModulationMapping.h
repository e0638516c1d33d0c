#pragma once

#include "engine/common/Lanes.h"
#include "engine/common/StageFrequency.h"
#include "engine/modulation/ModulationLaw.h"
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
constexpr float kMaxDepthHz = ModulationLaw::kMaxDepthHz;
constexpr float kDefaultSidechainDepthPercent =
    OrvaneParameters::defaultOf<OrvaneParameterSlots::sSidechainDepthPercent>();

// Block values of one stage, limited once per block. Non-finite depths and
// amounts fall back to their defaults (0, and 25 % for the sidechain depth). A band
// puts its smoothed shared amounts over the block's for every sample.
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
inline float clampFrequency (float hz, float maxHz) noexcept { return StageFrequency::clamp (hz, maxHz); }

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

// The resting road of the law: the choices hold for the block, a term of weight 0 is
// left out; Float is a float or a vector of floats (the lanes). m1Raw and m2Raw are the
// raw values of each layer's scope in effect.
template <typename Float>
struct RestingRoad
{
    const RestingBase& b;
    const RestingChoices& c;

    bool on (int t, unsigned term) const noexcept { return (c.terms[t] & term) != 0; }

    Float sidechain (Float envelope, Float intensity) const noexcept
    {
        if (c.sidechainTarget < 0)
            return Float {};
        return ParameterSanitiser::clampOr (envelope, 0.0f, 1.0f, 0.0f) * b.sidechainFactors[0] * b.sidechainFactors[1]
               * b.sidechainFactors[2] * intensity;
    }

    ModulationLaw::Layer2<Float> motion2 (Float raw) const noexcept
    {
        return { Float {} + b.m2Enable, ParameterSanitiser::clampOr (raw, -1.0f, 1.0f, 0.0f), Float {} + b.m2Amount,
                 Float {} + b.m2DepthHz };
    }
    bool moves2() const noexcept { return c.m2Moves(); }
    bool moves1() const noexcept { return c.m1Moves(); }

    Float rateExponent (const ModulationLaw::Layer2<Float>& s) const noexcept
    {
        return moves2() && c.m2Target == targetM1Rate ? 2.0f * s.enable * s.amount * s.value : Float {};
    }

    Float depthFactor (const ModulationLaw::Layer2<Float>& s) const noexcept
    {
        if (! (moves2() && c.m2Target == targetM1Depth))
            return Float {} + 1.0f;
        const Float x = 1.0f + s.enable * s.value * s.amount;
        return Float {} < x ? x : Float {}; // std::max (0.0f, x)
    }

    ModulationLaw::Layer1<Float> motion1 (Float raw, Float depthFactor) const noexcept
    {
        const Float value = ParameterSanitiser::clampOr (raw, -1.0f, 1.0f, 0.0f);
        if (! moves1())
            return { value, Float {}, Float {} };
        return { value, value * b.m1Amount * depthFactor, value * b.m1DepthHz * depthFactor };
    }

    Float add (Float base, int t, float scale, Float m1, Float m2, float scScale, Float sc) const noexcept
    {
        if (on (t, RestingChoices::termM1))
            base += scale * m1;
        if (on (t, RestingChoices::termM2))
            base += scale * m2;
        if (on (t, RestingChoices::termSidechain))
            base += scScale * sc;
        return base;
    }

    Float addM2 (Float base, int t, Float m2) const noexcept
    {
        return on (t, RestingChoices::termM2) ? base + m2 : base;
    }

    Float sum (int t, Float m1, Float m2, Float sc) const noexcept { return add (Float {}, t, 1.0f, m1, m2, 1.0f, sc); }
};

// compute for a resting block (its choices settled), from the base and the sample's
// motion values, intensity and envelope: the same values, up to the sign of a zero.
// Inline: it runs per stage and sample.
inline Result computeResting (const RestingBase& b, const RestingChoices& c, const MotionValues& motion,
                              float rawIntensity, float rawEnvelope, SkewFactors* skewFactors) noexcept
{
    using namespace ModulationLaw;
    const RestingRoad<float> road { b, c };
    const auto m = movers<float> (road, rawIntensity, rawEnvelope, c.m1Global ? motion.m1Global : motion.m1Stage,
                                  c.m2Global ? motion.m2Global : motion.m2Stage);

    Result r;
    r.motion2Value = m.m2.value;
    const float rateFactor = rateFactorFor (road.rateExponent (m.m2));
    r.stageM1RateHz = movedRate (b.stageRateHz, rateFactor, b.m1TempoSync, TempoSyncRate::kMinRateHz,
                                 TempoSyncRate::kMaxRateHz);
    r.globalM1RateHz = movedRate (b.globalRateHz, rateFactor, b.globalModTempoSync, TempoSyncRate::kMinRateHz,
                                  TempoSyncRate::kMaxRateHz);
    r.motion1RateHz = c.m1Global ? r.globalM1RateHz : r.stageM1RateHz;
    r.motion1DepthFactor = m.depthFactor;
    r.motion1Value = m.m1Value;

    const auto v = filterValues<float> (road, m, b.frequencyHz, b.gainDb, b.formantAmount, b.formantVowel, b.maxHz,
                                        true);
    r.frequencyHz = v.frequencyHz;
    r.m2OnlyFrequencyHz = m2OnlyFrequency<float> (road, m, b.frequencyHz, b.maxHz);
    r.stereoSkewOctaves = skew<float> (road, m, b.stereoSkewOctaves);
    setChannelFrequencies (r, r.stereoSkewOctaves, b.numChannels, b.maxHz, skewFactors);
    r.gainDb = v.gainDb;
    r.formantAmount = v.formantAmount;
    r.formantVowel = v.formantVowel;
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

// computeResting's frequencies, gain and (if formant) formant values for lanes 0 .. count - 1 of a
// resting block, bit for bit (count rounded up to a multiple of 4, at most kMaxLanes; lanes
// past the samples may hold anything). A stereo skew that holds takes its channel factors
// once, as computeResting keeps them in the stage's skew factors; a moving one takes them
// lane by lane with the library's powers of two (Exp2Lanes).
void computeRestingLanes (const RestingBase& b, const RestingChoices& c, bool formant, RestingLanes& lanes, int count,
                          SkewFactors* skewFactors) noexcept;

// The Motion 1 rate in effect that advances the phase of Motion 1's scope (computeResting's
// globalM1RateHz in global scope, else its stageM1RateHz) for lanes 0 .. count - 1 of
// Motion 2's raw values, bit for bit: for a block in which Motion 2 moves Motion 1's rate.
void restingRateLanes (const RestingBase& b, const RestingChoices& c, const float* motion2, int count,
                       float* rateHz) noexcept;

// The same from one sample's full inputs; their weights and scopes are not read:
// `choices` (settled) stands for them.
inline Result computeResting (const Inputs& in, const RestingChoices& choices,
                              SkewFactors* skewFactors = nullptr) noexcept
{
    return computeResting (restingBase (in, choices), choices, in.motion, in.intensity, in.sidechainEnvelope,
                           skewFactors);
}
} // namespace ModulationMapping
