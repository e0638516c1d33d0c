// The law's templates take and give their vectors by value. The one function here that
// runs them on 256-bit vectors inlines every step it takes (ORVANE_WIDE_LANES flattens),
// so no such vector crosses a call: the compiler's note that such calls would change the
// ABI does not apply.
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wpsabi"
#endif

#include "engine/modulation/ModulationMapping.h"

#include "engine/common/Exp2Lanes.h"
#include "params/ParameterSanitiser.h"
#include "engine/motion/TempoSyncRate.h"

#include <algorithm>
#include <cmath>

namespace
{
using ParameterSanitiser::clampOr;

// Each side is multiplied by its own weight, so weight 0 gives the stage value and weight 1 the
// global one: 0.2 and 0.8 at weight 0.25 give 0.15 + 0.2 = 0.35. Both values must already be
// finite, since a NaN would pass through even at weight 0.
float blend (float stageValue, float globalValue, float globalWeight) noexcept
{
    return (1.0f - globalWeight) * stageValue + globalWeight * globalValue;
}

// A factor in [0, 1] from a smoother or weight that should already be one.
float unitFactor (float x) noexcept { return clampOr (x, 0.0f, 1.0f, 0.0f); }
} // namespace

namespace ModulationMapping
{
// The roads read the depths in Hz and the global amounts from here without limiting them again, so
// whatever else is written into a BlockDepths must keep to these ranges.
BlockDepths BlockDepths::from (float modDepthHz, float m2FrequencyDepthHz, float globalModDepthHz,
                               float globalM2FrequencyDepthHz, float globalMotionAmount, float globalM2MotionAmount,
                               float stageSidechainDepthPercent) noexcept
{
    BlockDepths d;
    d.stageM1DepthHz = clampOr (modDepthHz, 0.0f, kMaxDepthHz, 0.0f);
    d.stageM2DepthHz = clampOr (m2FrequencyDepthHz, 0.0f, kMaxDepthHz, 0.0f);
    d.globalM1DepthHz = clampOr (globalModDepthHz, 0.0f, kMaxDepthHz, 0.0f);
    d.globalM2DepthHz = clampOr (globalM2FrequencyDepthHz, 0.0f, kMaxDepthHz, 0.0f);
    d.globalM1Amount = clampOr (globalMotionAmount, -1.0f, 1.0f, 0.0f);
    d.globalM2Amount = clampOr (globalM2MotionAmount, -1.0f, 1.0f, 0.0f);
    // The percentage becomes a factor before it is limited: 50 gives 0.5 and 150 is held at 1. A
    // NaN stays NaN through the product and so still reaches the fallback.
    d.sidechainDepth = clampOr (stageSidechainDepthPercent * 0.01f, -1.0f, 1.0f, kDefaultSidechainDepthPercent * 0.01f);
    return d;
}

void targetWeights (int current, int from, int remaining, int fadeLength, float* weights, int count) noexcept
{
    // The shares below are added, not assigned, so the weights have to start from zero.
    std::fill (weights, weights + count, 0.0f);

    float w = 1.0f;
    if (remaining > 0)
    {
        // With 48 of 64 samples remaining, w is 0.25 and the old target keeps 0.75. A fade length
        // of 0 counts as 1, which avoids a division by zero; remaining should not exceed the fade
        // length, or w turns negative.
        w = 1.0f - static_cast<float> (remaining) / static_cast<float> (std::max (1, fadeLength));
        if (from >= 0 && from < count)
            weights[from] += 1.0f - w;
    }

    // Adding matters when both indices are the same: the two shares then make up 1 again. The
    // share of an index out of range is dropped, so a fade from no target simply ramps the new one
    // in.
    if (current >= 0 && current < count)
        weights[current] += w;
}

// The global set collects the share of each end of the fade that is global. With 16 of 64 samples
// remaining, stage to global gives 0.75, global to stage 0.25, and global to global stays at 1.
float globalScopeWeight (bool current, bool from, int remaining, int fadeLength) noexcept
{
    if (remaining <= 0)
        return current ? 1.0f : 0.0f;

    const float w = 1.0f - static_cast<float> (remaining) / static_cast<float> (std::max (1, fadeLength));
    return (current ? w : 0.0f) + (from ? 1.0f - w : 0.0f);
}

namespace
{
// The general road of the law: any target and scope weights (crossfades run), every
// term added with its weight.
struct GeneralRoad
{
    // Held by reference, so the inputs must outlive the road; compute builds it on the stack for
    // one sample.
    const Inputs& in;
    float g1, g2; // the global sets' scope weights
    // u holds Motion 2's weights and v Motion 1's. The targets targetM1Rate and targetM1Depth are
    // looked up in u only; v is indexed just with the targets the law passes to add and sum, 0 to
    // 4.
    const float* u = in.m2TargetWeights;
    const float* v = in.m1TargetWeights;

    // A plain product, so any factor at 0 silences the sidechain. Envelope 0.5, depth 0.25, both
    // enables 1 and intensity 1.5 give 0.1875, which on the frequency target becomes 0.1875 x 4000
    // = 750 Hz.
    float sidechain (float envelope, float intensity) const noexcept
    {
        return clampOr (envelope, 0.0f, 1.0f, 0.0f) * clampOr (in.depths.sidechainDepth, -1.0f, 1.0f, 0.0f)
               * unitFactor (in.sidechainEnable) * unitFactor (in.stageSidechainEnable) * intensity;
    }

    // The raw argument is ignored because a scope crossfade needs both scopes' values, which come
    // from the inputs. Enable, value, amount and depth are blended one by one and multiplied
    // later, so halfway through a fade the effect is a product of blends, unlike motion1, which
    // blends finished products.
    ModulationLaw::Layer2<float> motion2 (float) const noexcept
    {
        return { blend (unitFactor (in.m2Enable), unitFactor (in.globalM2Enable), g2),
                 blend (clampOr (in.motion.m2Stage, -1.0f, 1.0f, 0.0f), clampOr (in.motion.m2Global, -1.0f, 1.0f, 0.0f),
                        g2),
                 blend (clampOr (in.m2MotionAmount, -1.0f, 1.0f, 0.0f), in.depths.globalM2Amount, g2),
                 blend (in.depths.stageM2DepthHz, in.depths.globalM2DepthHz, g2) };
    }
    // Both layers are always computed on this road; a target weight of 0 is what removes a term.
    bool moves2() const noexcept { return true; }
    bool moves1() const noexcept { return true; }

    // Motion 2 on Motion 1's rate and depth (not scaled by intensity).
    float rateExponent (const ModulationLaw::Layer2<float>& s) const noexcept
    {
        // With weights in [0, 1] the exponent lies in [-2, 2], so the rate moves between a quarter
        // and four times itself. Enable 1, amount 0.5, weight 1 and value 1 give exponent 1, a
        // doubled rate.
        return 2.0f * s.enable * s.amount * u[targetM1Rate] * s.value;
    }
    float depthFactor (const ModulationLaw::Layer2<float>& s) const noexcept
    {
        // Value -1 at full enable, amount and weight gives 0 and value 1 gives 2. The floor at 0
        // means Motion 2 can silence Motion 1 but not reverse its sign.
        return std::max (0.0f, 1.0f + u[targetM1Depth] * s.enable * s.value * s.amount);
    }

    ModulationLaw::Layer1<float> motion1 (float, float depthFactor) const noexcept
    {
        const float stageValue = clampOr (in.motion.m1Stage, -1.0f, 1.0f, 0.0f);
        const float globalValue = clampOr (in.motion.m1Global, -1.0f, 1.0f, 0.0f);
        const float stageAmount = clampOr (in.motionAmount, -1.0f, 1.0f, 0.0f);
        // The first member follows the present scope at once and is only reported as motion1Value.
        // The amount and depth products, which move the targets, are crossfaded by g1.
        return { in.modScopeGlobal ? globalValue : stageValue,
                 blend (stageValue * stageAmount * depthFactor, globalValue * in.depths.globalM1Amount * depthFactor,
                        g1),
                 blend (stageValue * in.depths.stageM1DepthHz * depthFactor,
                        globalValue * in.depths.globalM1DepthHz * depthFactor, g1) };
    }

    // The sidechain has no target weights: it counts fully on its one target and not at all
    // elsewhere, and an index that matches no target adds nothing.
    float scOn (int t, float sc) const noexcept { return in.sidechainTarget == t ? sc : 0.0f; }

    // Two scales are needed because the units differ: on the frequency, m1 and m2 are already in
    // Hz (scale 1) while sc is a fraction to be multiplied by kMaxDepthHz. The order of the terms
    // matches RestingRoad::add, and changing it in one road alone could change the rounding
    // between them.
    float add (float base, int t, float scale, float m1, float m2, float scScale, float sc) const noexcept
    {
        return base + scale * v[t] * m1 + scale * u[t] * m2 + scScale * scOn (t, sc);
    }
    float addM2 (float base, int t, float m2) const noexcept { return base + u[t] * m2; }
    float sum (int t, float m1, float m2, float sc) const noexcept { return v[t] * m1 + u[t] * m2 + scOn (t, sc); }
};
} // namespace

Result compute (const Inputs& in, SkewFactors* skewFactors) noexcept
{
    using namespace ModulationLaw;
    const GeneralRoad road { in, unitFactor (in.m1GlobalWeight), unitFactor (in.m2GlobalWeight) };
    // An infinite or NaN limit is replaced by the lowest frequency, so that no clamp below works
    // against a non-finite bound.
    const float maxHz = std::isfinite (in.maxFrequencyHz) ? in.maxFrequencyHz : StageFrequency::kMinHz;
    // The two zeros stand in the places of the raw motion values, which this road takes from the
    // inputs itself.
    const auto m = movers<float> (road, in.intensity, in.sidechainEnvelope, 0.0f, 0.0f);

    Result r;
    r.motion2Value = m.m2.value;
    const float rateFactor = rateFactorFor (road.rateExponent (m.m2));
    // Both rates are limited here first because movedRate hands a synced or unmoved rate back as
    // it is.
    const float stageRate = clampOr (in.m1RateHz, TempoSyncRate::kMinRateHz, TempoSyncRate::kMaxRateHz, 2.0f);
    const float globalRate = clampOr (in.globalM1RateHz, TempoSyncRate::kMinRateHz, TempoSyncRate::kMaxRateHz, 2.0f);
    // Both rates are worked out whichever scope is in effect, since each advances a phase of its
    // own. They share one factor, but each is held by its own tempo sync flag.
    r.stageM1RateHz = movedRate (stageRate, rateFactor, in.m1TempoSync, TempoSyncRate::kMinRateHz,
                                 TempoSyncRate::kMaxRateHz);
    r.globalM1RateHz = movedRate (globalRate, rateFactor, in.globalModTempoSync, TempoSyncRate::kMinRateHz,
                                  TempoSyncRate::kMaxRateHz);
    r.motion1RateHz = in.modScopeGlobal ? r.globalM1RateHz : r.stageM1RateHz;
    r.motion1DepthFactor = m.depthFactor;
    r.motion1Value = m.m1Value;

    const auto v = filterValues<float> (road, m, in.frequencyHz, in.gainDb, in.formantAmount, in.formantVowel, maxHz,
                                        true);
    r.frequencyHz = v.frequencyHz;
    // Motion 1 and the sidechain are left out here, so this differs from r.frequencyHz whenever
    // either of them moves the frequency.
    r.m2OnlyFrequencyHz = m2OnlyFrequency<float> (road, m, in.frequencyHz, maxHz);
    r.stereoSkewOctaves = skew<float> (road, m, in.stereoSkewOctaves);
    // Reads r.frequencyHz, so it must come after that is set. A skew of 1 octave puts 800 Hz at
    // about 566 Hz on the left and 1131 Hz on the right.
    setChannelFrequencies (r, r.stereoSkewOctaves, in.numChannels, maxHz, skewFactors);
    r.gainDb = v.gainDb;
    r.formantAmount = v.formantAmount;
    r.formantVowel = v.formantVowel;
    return r;
}

namespace
{
// The lanes' part of computeRestingLanes in vectors of Float: the frequencies, gain and formant values, and either the channel frequencies from the
// held factors or, where the skew moves, the skew of every lane.
template <typename Float>
inline void mapLanes (const RestingBase& b, const RestingChoices& c, bool formant, RestingLanes& lanes, int count,
                      bool skewMoves, bool skewed, float leftFactor, float rightFactor, float* skews) noexcept
{
    using Lanes::store;
    const RestingRoad<Float> road { b, c };
    // Whole vectors are loaded and stored, so count must be a multiple of the vector's width or
    // the last step runs past it.
    for (int first = 0; first < count; first += Lanes::widthOf<Float>())
    {
        Float intensity, envelope, motion1, motion2;
        Lanes::loadInto (intensity, lanes.intensity + first);
        Lanes::loadInto (envelope, lanes.envelope + first);
        Lanes::loadInto (motion1, lanes.motion1 + first);
        Lanes::loadInto (motion2, lanes.motion2 + first);
        const auto m = ModulationLaw::movers<Float> (road, intensity, envelope, motion1, motion2);
        const auto v = ModulationLaw::filterValues<Float> (road, m, b.frequencyHz, b.gainDb, b.formantAmount,
                                                           b.formantVowel, b.maxHz, formant);
        store (lanes.frequencyHz + first, v.frequencyHz);
        store (lanes.gainDb + first, v.gainDb);
        // Without the formant its two output lanes keep whatever they held before.
        if (formant)
        {
            store (lanes.formantAmount + first, v.formantAmount);
            store (lanes.formantVowel + first, v.formantVowel);
        }
        // Only the skew is stored in this case; takeMovingSkew fills the channel frequencies
        // afterwards, when the powers of two can be taken for all lanes in one batch.
        if (skewMoves)
        {
            store (skews + first, ModulationLaw::skew<Float> (road, m, b.stereoSkewOctaves));
            continue;
        }
        // An unskewed stage takes the frequency as it is, already limited, like the early return
        // of setChannelFrequencies.
        store (lanes.leftFrequencyHz + first,
               skewed ? StageFrequency::clamp (v.frequencyHz * leftFactor, b.maxHz) : v.frequencyHz);
        store (lanes.rightFrequencyHz + first,
               skewed ? StageFrequency::clamp (v.frequencyHz * rightFactor, b.maxHz) : v.frequencyHz);
    }
}

#if ORVANE_LANES_X86
// mapLanes eight samples to a vector: the same steps per lane. Every step is inlined here
// (flatten), so no 256-bit vector crosses a call built for the baseline.
ORVANE_WIDE_LANES void mapWideLanes (const RestingBase& b, const RestingChoices& c, bool formant, RestingLanes& lanes,
                                     int count, bool skewMoves, bool skewed, float leftFactor, float rightFactor,
                                     float* skews) noexcept
{
    mapLanes<Lanes::Float8> (b, c, formant, lanes, count, skewMoves, skewed, leftFactor, rightFactor, skews);
}
#endif

// The channel frequencies from the channel factors of a moving skew, a vector at a time.
template <typename Float>
inline void skewedLanes (const RestingBase& b, RestingLanes& lanes, int count, const float* skews, const float* left,
                         const float* right) noexcept
{
    // Needs frequencyHz and the skews from mapLanes, and the factors of the same lanes.
    for (int first = 0; first < count; first += Lanes::widthOf<Float>())
    {
        Float f, skew, leftFactor, rightFactor;
        Lanes::loadInto (f, lanes.frequencyHz + first);
        Lanes::loadInto (skew, skews + first);
        Lanes::loadInto (leftFactor, left + first);
        Lanes::loadInto (rightFactor, right + first);
        // Compared lane by lane: a lane whose skew passes through zero keeps f itself while its
        // neighbours take their factors. A negative zero counts as zero too.
        const auto still = skew == Float {};
        const Float leftHz = still ? f : StageFrequency::clamp (f * leftFactor, b.maxHz);
        const Float rightHz = still ? f : StageFrequency::clamp (f * rightFactor, b.maxHz);
        Lanes::store (lanes.leftFrequencyHz + first, leftHz);
        Lanes::store (lanes.rightFrequencyHz + first, rightHz);
    }
}

#if ORVANE_LANES_X86
ORVANE_WIDE_LANES void skewedWideLanes (const RestingBase& b, RestingLanes& lanes, int count, const float* skews,
                                        const float* left, const float* right) noexcept
{
    skewedLanes<Lanes::Float8> (b, lanes, count, skews, left, right);
}
#endif

// A moving skew's channel frequencies, as setChannelFrequencies gives them lane by lane.
void takeMovingSkew (const RestingBase& b, RestingLanes& lanes, int count, const float* skews) noexcept
{
    using Lanes::Float4;
    // With one channel the skew has no effect, so the powers of two are skipped.
    if (b.numChannels < 2)
    {
        std::copy (lanes.frequencyHz, lanes.frequencyHz + count, lanes.leftFrequencyHz);
        std::copy (lanes.frequencyHz, lanes.frequencyHz + count, lanes.rightFrequencyHz);
        return;
    }

    // The right factors 2^(s/2) and the left 2^(-s/2) in one batch of pairs.
    alignas (32) float halves[RestingLanes::kMaxLanes], left[RestingLanes::kMaxLanes], right[RestingLanes::kMaxLanes];
    // A skew of 1 is halved to 0.5, giving a right factor of about 1.414 and a left one of about
    // 0.707.
    for (int k = 0; k < count; ++k)
        halves[k] = skews[k] * 0.5f;
    Exp2Lanes::pairs (halves, right, left, count);

#if ORVANE_LANES_X86
    // The eight-wide form needs a count in whole eights; any other count goes through the vectors
    // of four below.
    if (Lanes::wideLanes() && count % 8 == 0)
    {
        skewedWideLanes (b, lanes, count, skews, left, right);
        return;
    }
#endif
    skewedLanes<Float4> (b, lanes, count, skews, left, right);
}
} // namespace

void computeRestingLanes (const RestingBase& b, const RestingChoices& c, bool formant, RestingLanes& lanes, int count,
                          SkewFactors* skewFactors) noexcept
{
    // A term on the skew moves it from sample to sample; otherwise it holds, and its
    // channel factors are taken once, as computeResting takes them.
    const bool skewMoves = c.terms[targetStereoSkew] != 0;
    bool skewed = false;
    float leftFactor = 1.0f, rightFactor = 1.0f;
    if (! skewMoves)
    {
        // With no term on the skew, the law's skew is just its base within these limits, so this
        // equals what computeResting gets for each sample.
        const float s = ParameterSanitiser::clampOr (b.stereoSkewOctaves, -2.0f, 2.0f, 0.0f);
        skewed = b.numChannels >= 2 && s != 0.0f;
        if (skewed)
        {
            // Called for its factors alone; the frequencies in scratch are dropped. Going through
            // setChannelFrequencies reuses and refreshes the stage's held factors, and as skewed
            // rules out its early return, the factors are filled. A caller without any gets a
            // local set.
            Result scratch;
            SkewFactors local;
            auto* factors = skewFactors != nullptr ? skewFactors : &local;
            setChannelFrequencies (scratch, s, b.numChannels, b.maxHz, factors);
            leftFactor = factors->left;
            rightFactor = factors->right;
        }
    }

    // Left unset on purpose of speed or not, it is written by mapLanes and read by takeMovingSkew
    // only when the skew moves.
    alignas (32) float skews[RestingLanes::kMaxLanes];
#if ORVANE_LANES_X86
    // Whole vectors of eight fit the lanes (their count a multiple of 8); the lanes past
    // count hold earlier values, which nothing reads.
    static_assert (RestingLanes::kMaxLanes % 8 == 0, "the lanes hold whole vectors of eight");
    if (Lanes::wideLanes())
    {
        // Rounds up to whole eights: 12 becomes 16 and 16 stays. A count within kMaxLanes cannot
        // round past it.
        mapWideLanes (b, c, formant, lanes, (count + 7) & ~7, skewMoves, skewed, leftFactor, rightFactor, skews);
        if (skewMoves)
            takeMovingSkew (b, lanes, (count + 7) & ~7, skews);
        return;
    }
#endif
    mapLanes<Lanes::Float4> (b, c, formant, lanes, count, skewMoves, skewed, leftFactor, rightFactor, skews);

    if (skewMoves)
        takeMovingSkew (b, lanes, count, skews);
}

void restingRateLanes (const RestingBase& b, const RestingChoices& c, const float* motion2, int count,
                       float* rateHz) noexcept
{
    using Lanes::Float4;
    const RestingRoad<Float4> road { b, c };
    alignas (16) float factors[RestingLanes::kMaxLanes];
    // Motion 2's values are read in fours, so a count of 6 reads eight of them; the array behind
    // motion2 must reach that far. The exponents are stored in factors and turned into powers of
    // two in place.
    for (int first = 0; first < count; first += Lanes::kWidth4)
        Lanes::store (factors + first, road.rateExponent (road.motion2 (Lanes::load<Float4> (motion2 + first))));
    Exp2Lanes::many (factors, factors, count);

    // The rate and its sync flag must come from the same scope, or a synced rate would be moved by
    // the other scope's setting.
    const float rate = c.m1Global ? b.globalRateHz : b.stageRateHz;
    const bool synced = c.m1Global ? b.globalModTempoSync : b.m1TempoSync;
    // Unlike the vector steps above, this writes exactly count rates.
    for (int k = 0; k < count; ++k)
        rateHz[k] = ModulationLaw::movedRate (rate, factors[k], synced, TempoSyncRate::kMinRateHz,
                                              TempoSyncRate::kMaxRateHz);
}
} // namespace ModulationMapping
