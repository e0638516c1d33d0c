/*
 * Checks how a stage's smoothed values and its modulators turn into frequencies, skew, gain,
 * formant and Motion 1 rates. The tests form a chain: compute is held to values worked out by
 * hand, computeResting to compute, and the lane forms to computeResting, so a failure near the
 * start explains later ones. The early tests change a few fields of a neutral stage. The later
 * ones walk through the combinations of targets, scopes and silent layers with random inputs from
 * fixed seeds.
 */
#include "engine/modulation/ModulationMapping.h"
#include "engine/WideLanesSwitch.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <utility>
#include <limits>
#include <vector>

using namespace ModulationMapping;

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// A stage at 1000 Hz, 48 kHz, every modulator off.
Inputs quietStage()
{
    // Fields not set here keep the defaults of Inputs, and tests lean on them: the Motion 1 rate
    // of 2 Hz expected below comes from there.
    Inputs in;
    in.frequencyHz = 1000.0f;
    in.formantAmount = 0.5f;
    in.formantVowel = 2.0f;
    // 0.45 x 48000 Hz, the upper clamp of the frequencies.
    in.maxFrequencyHz = 21600.0f;
    return in;
}

// Old and new target are the same and no samples of the fade remain, so the target gets weight 1
// and the others 0. A target of -1 leaves all the weights at 0.
void setM1Target (Inputs& in, int target) { targetWeights (target, target, 0, 240, in.m1TargetWeights, kNumM1Targets); }
void setM2Target (Inputs& in, int target) { targetWeights (target, target, 0, 240, in.m2TargetWeights, kNumM2Targets); }

// Every choice of a resting block: targets (or none), scopes and silent layers.
template <typename Fn>
void forEveryRestingChoice (Fn&& fn)
{
    // Starting at -1 adds "no target" to each list. The loops make 6 x 8 x 6 x 4 x 4 = 4608
    // choices, a product that two tests below spell out, so a new target or flag changes their
    // expected counts as well.
    for (int m1Target = -1; m1Target < kNumM1Targets; ++m1Target)
        for (int m2Target = -1; m2Target < kNumM2Targets; ++m2Target)
            for (int scTarget = -1; scTarget < kNumM1Targets; ++scTarget)
                for (int scopes = 0; scopes < 4; ++scopes)
                    for (int silence = 0; silence < 4; ++silence)
                    {
                        RestingChoices c;
                        c.m1Target = m1Target;
                        c.m2Target = m2Target;
                        c.sidechainTarget = scTarget;
                        // The two low bits of the counter are the two flags, so 0 to 3 covers
                        // their four combinations.
                        c.m1Global = (scopes & 1) != 0;
                        c.m2Global = (scopes & 2) != 0;
                        c.m1Silent = (silence & 1) != 0;
                        c.m2Silent = (silence & 2) != 0;
                        // Called when the fields above are complete and before fn sees the
                        // choices. A choice added later has to be set above this line.
                        c.settle();
                        fn (c);
                    }
}

// What the silent flags stand for: a layer whose terms are all zero.
void silenceLayers (Inputs& in, const RestingChoices& c)
{
    if (c.m1Silent)
    {
        // Motion 1 needs its amounts and its depths in Hz at 0, for the stage and the global scope
        // alike, because the depths move the frequency without the amounts.
        in.motionAmount = 0.0f;
        in.depths.stageM1DepthHz = in.depths.globalM1DepthHz = in.depths.globalM1Amount = 0.0f;
    }
    // For Motion 2 the two enables are enough. Its amounts and depths keep their random values.
    if (c.m2Silent)
        in.m2Enable = in.globalM2Enable = 0.0f;
}

// A stage's inputs drawn over their ranges; the skew is often exactly 0.
Inputs drawInputs (juce::Random& random)
{
    const auto draw = [&random] (float low, float high) { return low + (high - low) * random.nextFloat(); };
    Inputs in;
    in.frequencyHz = draw (20.0f, 20000.0f);
    // Half the draws have a skew of exactly 0, a value the random range would almost never hit, so
    // stages with and without a skew are both well covered.
    in.stereoSkewOctaves = random.nextBool() ? 0.0f : draw (-2.0f, 2.0f);
    in.gainDb = draw (-24.0f, 24.0f);
    in.formantAmount = draw (0.0f, 1.0f);
    in.formantVowel = draw (0.0f, 4.0f);
    in.motionAmount = draw (-1.0f, 1.0f);
    in.m2MotionAmount = draw (-1.0f, 1.0f);
    in.m1RateHz = draw (0.02f, 40.0f);
    in.m2Enable = draw (0.0f, 1.0f);
    in.globalM2Enable = draw (0.0f, 1.0f);
    in.sidechainEnable = draw (0.0f, 1.0f);
    in.stageSidechainEnable = draw (0.0f, 1.0f);
    in.motion = { draw (-1.0f, 1.0f), draw (-1.0f, 1.0f), draw (-1.0f, 1.0f), draw (-1.0f, 1.0f) };
    // Goes above 1 on purpose, so that intensities beyond 100 % are compared too.
    in.intensity = draw (0.0f, 1.5f);
    in.sidechainEnvelope = draw (0.0f, 1.0f);
    in.depths = BlockDepths::from (draw (0.0f, 4000.0f), draw (0.0f, 4000.0f), draw (0.0f, 4000.0f),
                                   draw (0.0f, 4000.0f), draw (-1.0f, 1.0f), draw (-1.0f, 1.0f),
                                   draw (-100.0f, 100.0f));
    in.m1TempoSync = random.nextBool();
    in.globalModTempoSync = random.nextBool();
    in.globalM1RateHz = draw (0.02f, 40.0f);
    return in;
}
} // namespace

TEST (ModulationMapping, NothingMovingGivesTheSmoothedValues)
{
    Inputs in = quietStage();
    in.motion = { 1.0f, 1.0f, 1.0f, 1.0f }; // values without amounts or depths do nothing
    const Result r = compute (in);
    EXPECT_EQ (r.frequencyHz, 1000.0f);
    EXPECT_EQ (r.leftFrequencyHz, 1000.0f);
    EXPECT_EQ (r.rightFrequencyHz, 1000.0f);
    EXPECT_EQ (r.m2OnlyFrequencyHz, 1000.0f);
    EXPECT_EQ (r.gainDb, 0.0f);
    EXPECT_EQ (r.formantAmount, 0.5f);
    EXPECT_EQ (r.formantVowel, 2.0f);
    EXPECT_EQ (r.motion1DepthFactor, 1.0f);
    // The default rate of Inputs, unchanged, as Motion 2 is off.
    EXPECT_EQ (r.stageM1RateHz, 2.0f);
}

TEST (ModulationMapping, StereoSkewSplitsLeftAndRight)
{
    struct Case
    {
        float skew;
        float left;
        float right;
        int channels;
    };
    // The skew is the distance between the sides, half of it to each: left is f x 2^(-skew / 2)
    // and right f x 2^(skew / 2). A skew of 2 gives 500 and 2000 Hz, and a skew of 1 gives 1000 /
    // 1.4142 = 707.1 and 1414.2 Hz. A negative skew swaps the sides.
    const Case cases[] = {
        { 2.0f, 500.0f, 2000.0f, 2 },        { -2.0f, 2000.0f, 500.0f, 2 },
        { 1.0f, 707.10675f, 1414.2135f, 2 }, { 2.0f, 1000.0f, 1000.0f, 1 }, // mono: both follow the frequency
        { 5.0f, 500.0f, 2000.0f, 2 },                                       // limited to 2 octaves
    };
    for (const auto& c : cases)
    {
        Inputs in = quietStage();
        in.stereoSkewOctaves = c.skew;
        in.numChannels = c.channels;
        const Result r = compute (in);
        EXPECT_NEAR (r.leftFrequencyHz, c.left, c.left * 1.0e-6f) << c.skew;
        EXPECT_NEAR (r.rightFrequencyHz, c.right, c.right * 1.0e-6f) << c.skew;
    }

    // Motion 1 on Stereo Skew: value 1 x amount 1 moves the skew by 2 octaves.
    Inputs in = quietStage();
    setM1Target (in, targetStereoSkew);
    in.motion.m1Stage = 1.0f;
    in.motionAmount = 1.0f;
    EXPECT_EQ (compute (in).stereoSkewOctaves, 2.0f);
}

TEST (ModulationMapping, DepthAndSidechainLimits)
{
    // Motion 1 at 4000 Hz depth, value 1, intensity 100 %: +4000 Hz, clamped to 0.45 fs.
    Inputs in = quietStage();
    // The last argument is the sidechain depth in percent. It does nothing here, as the envelope
    // and the enables stay off.
    in.depths = BlockDepths::from (4000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 25.0f);
    in.motion.m1Stage = 1.0f;
    EXPECT_EQ (compute (in).frequencyHz, 5000.0f);
    // 20000 + 4000 = 24000 Hz is over the limit and comes back as 21600 Hz.
    in.frequencyHz = 20000.0f;
    EXPECT_EQ (compute (in).frequencyHz, 21600.0f);

    // Sidechain envelope 1, depth +100 %: +4000 Hz; -100 %: -4000 Hz, clamped at 20 Hz.
    struct Case
    {
        float depthPercent;
        float expected;
    };
    // The percentage is limited to +/-100 and scales 4000 Hz: 50 % adds 2000 Hz, 300 % counts as
    // 100 %, and -100 % would reach -3000 Hz but stops at 20 Hz.
    for (const Case c :
         { Case { 100.0f, 5000.0f }, Case { -100.0f, 20.0f }, Case { 300.0f, 5000.0f }, Case { 50.0f, 3000.0f } })
    {
        Inputs s = quietStage();
        s.depths = BlockDepths::from (0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, c.depthPercent);
        s.sidechainEnvelope = 1.0f;
        s.sidechainEnable = s.stageSidechainEnable = 1.0f;
        s.sidechainTarget = targetFrequency;
        EXPECT_EQ (compute (s).frequencyHz, c.expected) << c.depthPercent;

        // The sidechain acts on the chosen target only.
        s.sidechainTarget = targetGain;
        const Result g = compute (s);
        EXPECT_EQ (g.frequencyHz, 1000.0f);
        // On the gain the full sidechain is worth 24 dB, so 50 % gives 12 dB and 300 % still 24
        // dB.
        EXPECT_NEAR (g.gainDb, 24.0f * std::clamp (c.depthPercent * 0.01f, -1.0f, 1.0f), 1.0e-4f);
    }
}

TEST (ModulationMapping, IntensityZeroStopsMovementButNotTheRateFactor)
{
    Inputs in = quietStage();
    in.intensity = 0.0f;
    in.depths = BlockDepths::from (4000.0f, 4000.0f, 0.0f, 0.0f, 0.0f, 0.0f, 100.0f);
    // The order is stage Motion 1, global Motion 1, stage Motion 2, global Motion 2.
    in.motion = { 1.0f, 0.0f, 1.0f, 0.0f };
    in.motionAmount = 1.0f;
    in.m2MotionAmount = 1.0f;
    in.m2Enable = 1.0f;
    in.sidechainEnvelope = 1.0f;
    in.sidechainEnable = in.stageSidechainEnable = 1.0f;
    setM2Target (in, targetM1Rate);
    const Result r = compute (in);
    // Motion 1, Motion 2 and the sidechain are all driven hard here, so an unmoved frequency shows
    // that intensity scales the three of them.
    EXPECT_EQ (r.frequencyHz, 1000.0f);
    EXPECT_EQ (r.gainDb, 0.0f);
    EXPECT_EQ (r.stereoSkewOctaves, 0.0f);
    EXPECT_EQ (r.stageM1RateHz, 8.0f); // 2 Hz x 2^(2 x 1 x 1 x 1)
    // Follows the stage's rate, because the scope flag is not set to global.
    EXPECT_EQ (r.motion1RateHz, 8.0f);
}

TEST (ModulationMapping, Motion2OnMotion1RateAndDepth)
{
    struct Case
    {
        int target;
        float m2Value;
        bool m1Sync;
        bool globalSync;
        bool scopeGlobal;
        float stageRate;
        float globalRate;
        float depthFactor;
        float freq;
    };
    // On the rate, Motion 2 works in octaves, as 2^(2 x value): 1 gives x4 (2 to 8 Hz, 3 to 12 Hz)
    // and -0.5 gives x0.5. On the depth the factor is 1 + value, so 100 Hz of Motion 1 become 200
    // Hz at 1 and nothing at -1. A tempo-synced rate stays as it is, for the stage and the global
    // Motion 1 separately.
    const Case cases[] = {
        { targetM1Rate, 1.0f, false, false, false, 8.0f, 12.0f, 1.0f, 1100.0f },
        { targetM1Rate, -0.5f, false, false, true, 1.0f, 1.5f, 1.0f, 1100.0f },
        { targetM1Rate, 1.0f, true, false, false, 2.0f, 12.0f, 1.0f, 1100.0f }, // synced Motion 1 ignores it
        { targetM1Rate, 1.0f, false, true, true, 8.0f, 3.0f, 1.0f, 1100.0f },
        { targetM1Depth, 1.0f, false, false, false, 2.0f, 3.0f, 2.0f, 1200.0f },  // effect doubles
        { targetM1Depth, -1.0f, false, false, false, 2.0f, 3.0f, 0.0f, 1000.0f }, // no effect
    };

    for (const auto& c : cases)
    {
        Inputs in = quietStage();
        in.depths = BlockDepths::from (100.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 25.0f);
        // Just the stage slots carry values. The global ones are 0, so the frequency comes from
        // the stage's Motion 1 alone.
        in.motion = { 1.0f, 0.0f, c.m2Value, 0.0f };
        in.m2MotionAmount = 1.0f;
        in.m2Enable = 1.0f;
        in.m1RateHz = 2.0f;
        in.globalM1RateHz = 3.0f;
        in.m1TempoSync = c.m1Sync;
        in.globalModTempoSync = c.globalSync;
        in.modScopeGlobal = c.scopeGlobal;
        in.m1GlobalWeight = 0.0f; // keep Motion 1's stage set acting, whatever the scope flag says
        setM2Target (in, c.target);
        const Result r = compute (in);
        EXPECT_FLOAT_EQ (r.stageM1RateHz, c.stageRate);
        EXPECT_FLOAT_EQ (r.globalM1RateHz, c.globalRate);
        // The scope flag decides which of the two rates is reported here, while m1GlobalWeight
        // blends the movement itself. That is why the cases can set them apart.
        EXPECT_FLOAT_EQ (r.motion1RateHz, c.scopeGlobal ? c.globalRate : c.stageRate);
        EXPECT_FLOAT_EQ (r.motion1DepthFactor, c.depthFactor);
        EXPECT_FLOAT_EQ (r.frequencyHz, c.freq);
    }

    // The rate factor never leaves [0.02, 256].
    Inputs in = quietStage();
    in.motion.m2Stage = 1.0f;
    in.m2MotionAmount = 1.0f;
    in.m2Enable = 1.0f;
    // 200 Hz x 4 would be 800 Hz, so the upper limit applies.
    in.m1RateHz = 200.0f;
    setM2Target (in, targetM1Rate);
    EXPECT_EQ (compute (in).stageM1RateHz, 256.0f);
}

TEST (ModulationMapping, TargetAndScopeFadesBlendLinearly)
{
    float w[kNumM2Targets];
    // The arguments are the new target, the old one, the samples of the fade still to go and its
    // length. With 60 of 240 left the old target keeps 60 / 240 = 0.25 and the new one has 0.75.
    targetWeights (targetGain, targetFrequency, 60, 240, w, kNumM2Targets);
    EXPECT_FLOAT_EQ (w[targetFrequency], 0.25f);
    EXPECT_FLOAT_EQ (w[targetGain], 0.75f);
    // 9 lies outside the weights and so counts as no target. Its quarter goes nowhere, and the
    // weights add up to 0.75 during such a fade.
    targetWeights (targetGain, 9, 60, 240, w, kNumM2Targets); // fading in from "no target"
    EXPECT_FLOAT_EQ (w[targetGain], 0.75f);
    // The array still holds the weights of the call before, so this also shows that old entries
    // are cleared.
    targetWeights (-1, targetGain, 0, 240, w, kNumM2Targets);
    for (float x : w)
        EXPECT_EQ (x, 0.0f);

    // The weight of the global scope after 60 of 240 samples: 0.25 when fading towards global and
    // 0.75 when leaving it.
    EXPECT_FLOAT_EQ (globalScopeWeight (true, false, 180, 240), 0.25f);
    EXPECT_FLOAT_EQ (globalScopeWeight (false, true, 180, 240), 0.75f);
    EXPECT_EQ (globalScopeWeight (true, false, 0, 240), 1.0f);

    // Motion 2 halfway from Frequency to Gain: half of each effect.
    Inputs in = quietStage();
    in.depths = BlockDepths::from (0.0f, 400.0f, 0.0f, 0.0f, 0.0f, 0.0f, 25.0f);
    in.motion.m2Stage = 1.0f;
    in.m2MotionAmount = 0.5f;
    in.m2Enable = 1.0f;
    targetWeights (targetGain, targetFrequency, 120, 240, in.m2TargetWeights, kNumM2Targets);
    const Result r = compute (in);
    // The depth in Hz is not scaled by the amount: 400 Hz x value 1 x weight 0.5 = 200 Hz. The
    // gain is: 24 dB x value 1 x amount 0.5 x weight 0.5 = 6 dB.
    EXPECT_FLOAT_EQ (r.frequencyHz, 1200.0f);
    EXPECT_FLOAT_EQ (r.m2OnlyFrequencyHz, 1200.0f);
    EXPECT_FLOAT_EQ (r.gainDb, 6.0f);
}

TEST (ModulationMapping, EveryValueStaysFiniteAndInsideItsClamp)
{
    // The two finite values matter as well, since products of them overflow float and turn into
    // infinities within the computation.
    const float bad[] = { kNaN, kInf, -kInf, 1.0e30f, -1.0e30f };
    for (float x : bad)
    {
        Inputs in = quietStage();
        in.frequencyHz = x;
        in.stereoSkewOctaves = x;
        in.gainDb = x;
        in.formantAmount = x;
        in.formantVowel = x;
        in.motionAmount = x;
        in.m2MotionAmount = x;
        in.m1RateHz = x;
        in.m2Enable = x;
        in.sidechainEnable = in.stageSidechainEnable = x;
        in.motion = { x, x, x, x };
        in.intensity = x;
        in.sidechainEnvelope = x;
        in.depths = BlockDepths::from (x, x, x, x, x, x, x);
        in.globalM1RateHz = x;
        // Set directly, because setM2Target would give weight to a single target. This way the bad
        // values reach the rate and the depth of Motion 1 in the same call.
        in.m2TargetWeights[targetM1Rate] = 1.0f;
        in.m2TargetWeights[targetM1Depth] = 1.0f;
        in.m1TargetWeights[targetStereoSkew] = 1.0f;

        const Result r = compute (in);
        // Ranges are checked and no exact values, so either end of a clamp is accepted. A NaN
        // fails both comparisons and cannot slip through.
        for (float f : { r.frequencyHz, r.leftFrequencyHz, r.rightFrequencyHz, r.m2OnlyFrequencyHz })
            EXPECT_TRUE (f >= 20.0f && f <= 21600.0f) << x << " gave " << f;
        EXPECT_TRUE (r.stereoSkewOctaves >= -2.0f && r.stereoSkewOctaves <= 2.0f) << x;
        EXPECT_TRUE (r.gainDb >= -24.0f && r.gainDb <= 24.0f) << x;
        EXPECT_TRUE (r.formantAmount >= 0.0f && r.formantAmount <= 1.0f) << x;
        EXPECT_TRUE (r.formantVowel >= 0.0f && r.formantVowel <= 4.0f) << x;
        for (float rate : { r.stageM1RateHz, r.globalM1RateHz, r.motion1RateHz })
            EXPECT_TRUE (rate >= 0.02f && rate <= 256.0f) << x << " gave rate " << rate;
        // No upper bound is asked of the depth factor, just that it is finite and not negative.
        EXPECT_TRUE (std::isfinite (r.motion1DepthFactor) && r.motion1DepthFactor >= 0.0f) << x;
        EXPECT_TRUE (std::isfinite (r.motion1Value) && std::isfinite (r.motion2Value)) << x;
    }

    // A non-finite sidechain depth falls back to 25 %.
    EXPECT_EQ (BlockDepths::from (0, 0, 0, 0, 0, 0, kNaN).sidechainDepth, 0.25f);
}

// The resting form must give compute's values for every target, scope and sidechain
// choice, on random inputs (== treats the two zeros alike, the one freedom it takes).
TEST (ModulationMapping, RestingFormMatchesComputeForEveryChoice)
{
    juce::Random random (20261216);
    // Lists the fields in a fixed order, and the position is the "field" number in a failure
    // message. A new member of Result is compared once it is added here.
    const auto fieldsOf = [] (const Result& r)
    {
        return std::vector<float> { r.frequencyHz,     r.m2OnlyFrequencyHz, r.stereoSkewOctaves,
                                    r.leftFrequencyHz, r.rightFrequencyHz,  r.gainDb,
                                    r.formantAmount,   r.formantVowel,      r.motion1Value,
                                    r.motion2Value,    r.stageM1RateHz,     r.globalM1RateHz,
                                    r.motion1RateHz,   r.motion1DepthFactor };
    };

    int compared = 0;
    forEveryRestingChoice (
        [&] (const RestingChoices& c)
        {
            for (int draws = 0; draws < 16; ++draws)
            {
                Inputs in = drawInputs (random);
                // Has to come before both calls, so that compute works on terms that really are
                // zero where the resting form is told to skip them.
                silenceLayers (in, c);

                // The weights and scopes compute reads for the same choices.
                in.sidechainTarget = c.sidechainTarget;
                setM1Target (in, c.m1Target);
                setM2Target (in, c.m2Target);
                // Weights of exactly 0 or 1, as no scope fade is under way in a resting block.
                in.m1GlobalWeight = c.m1Global ? 1.0f : 0.0f;
                in.m2GlobalWeight = c.m2Global ? 1.0f : 0.0f;
                // Selects the rate reported as motion1RateHz and has to agree with the scope of
                // Motion 1 above.
                in.modScopeGlobal = c.m1Global;

                // Separate and new for each draw, so neither form can use factors that the other
                // call or an earlier draw left behind.
                SkewFactors kept, keptResting;
                const auto expected = fieldsOf (compute (in, &kept));
                const auto actual = fieldsOf (computeResting (in, c, &keptResting));
                // ASSERT_EQ returns from the lambda alone. The remaining choices still run, but
                // the draws skipped here also leave the count below short.
                for (size_t f = 0; f < expected.size(); ++f)
                    ASSERT_EQ (actual[f], expected[f])
                        << "field " << f << " m1 " << c.m1Target << " m2 " << c.m2Target << " sc " << c.sidechainTarget
                        << " scopes " << (int) c.m1Global << (int) c.m2Global << " silence " << (int) c.m1Silent
                        << (int) c.m2Silent;
                ++compared;
            }
        });
    EXPECT_EQ (compared, 6 * 8 * 6 * 4 * 4 * 16);
}

// Each lane of the lane form gives the resting form's values bit for bit (zeros' signs
// included), and the rate lanes its rate of Motion 1's scope, for every choice (moving
// skews and Motion 1 rates among them), with motion values, intensities and envelopes
// that differ from lane to lane, some out of range or not finite, in every lane width.
TEST (ModulationMapping, LaneFormMatchesTheRestingFormBitForBit)
{
    // Values outside the usual ranges, with both zeros, since their signs are compared as well.
    const float odd[] { kNaN, kInf, -kInf, 3.0f, -2.0f, 0.0f, -0.0f };
    // Copies the bits into an integer, so that 0 and -0 differ and equal NaNs match. Comparing the
    // floats would do the opposite.
    const auto bitsOf = [] (float x)
    {
        std::uint32_t b;
        std::memcpy (&b, &x, sizeof b);
        return b;
    };

    for (const bool wide : WideLanesSwitch::available())
    {
        const WideLanesSwitch lanesWidth (wide);
        // The seed is set again for each width, so both see the same inputs.
        juce::Random random (20261217);
        const auto laneValue = [&] (float low, float high)
        {
            // About one value in six is an odd one, so lanes with ordinary and odd values sit side
            // by side and must not affect each other.
            return random.nextInt (6) == 0 ? odd[random.nextInt ((int) std::size (odd))]
                                           : low + (high - low) * random.nextFloat();
        };

        int taken = 0;
        forEveryRestingChoice (
            [&] (const RestingChoices& c)
            {
                ++taken;
                for (int draws = 0; draws < 4; ++draws)
                {
                    Inputs in = drawInputs (random);
                    silenceLayers (in, c);
                    // The last of the four draws is mono, where left and right follow the
                    // frequency whatever the skew.
                    in.numChannels = draws == 3 ? 1 : 2;
                    // Worked out once per draw and shared by the lane form and the single calls,
                    // so a difference can come just from the per-lane part.
                    const RestingBase base = restingBase (in, c);

                    RestingLanes lanes;
                    // Three groups of four, or one of eight with four left over.
                    constexpr int kCount = 12;
                    for (int k = 0; k < kCount; ++k)
                    {
                        lanes.motion1[k] = laneValue (-1.0f, 1.0f);
                        lanes.motion2[k] = laneValue (-1.0f, 1.0f);
                        lanes.intensity[k] = laneValue (0.0f, 1.5f);
                        lanes.envelope[k] = laneValue (0.0f, 1.0f);
                    }
                    SkewFactors keptLanes, kept;
                    computeRestingLanes (base, c, true, lanes, kCount, &keptLanes);
                    float rates[kCount];
                    // Gets the values of Motion 2 but no intensities or envelopes, as neither acts
                    // on Motion 1's rate.
                    restingRateLanes (base, c, lanes.motion2, kCount, rates);

                    for (int k = 0; k < kCount; ++k)
                    {
                        // The same value goes into the stage and the global slot, so the lane's
                        // single value fits whichever scope the choice selects.
                        const MotionValues motion { lanes.motion1[k], lanes.motion1[k], lanes.motion2[k],
                                                    lanes.motion2[k] };
                        const Result r = computeResting (base, c, motion, lanes.intensity[k], lanes.envelope[k], &kept);
                        // Pairs lane value and single value. The rate lanes hold one rate, so it
                        // is matched with the global or the stage rate according to Motion 1's
                        // scope.
                        const std::pair<float, float> fields[] {
                            { lanes.frequencyHz[k], r.frequencyHz },
                            { lanes.leftFrequencyHz[k], r.leftFrequencyHz },
                            { lanes.rightFrequencyHz[k], r.rightFrequencyHz },
                            { lanes.gainDb[k], r.gainDb },
                            { lanes.formantAmount[k], r.formantAmount },
                            { lanes.formantVowel[k], r.formantVowel },
                            { rates[k], c.m1Global ? r.globalM1RateHz : r.stageM1RateHz },
                        };
                        for (size_t f = 0; f < std::size (fields); ++f)
                            ASSERT_EQ (bitsOf (fields[f].first), bitsOf (fields[f].second))
                                << (wide ? "wide" : "narrow") << " lanes, field " << f << " lane " << k << " m1 "
                                << c.m1Target << " m2 " << c.m2Target << " sc " << c.sidechainTarget << " scopes "
                                << (int) c.m1Global << (int) c.m2Global << " silence " << (int) c.m1Silent
                                << (int) c.m2Silent << ": " << fields[f].first << " vs " << fields[f].second;
                    }
                }
            });
        // Counted at the top of the lambda, so it confirms that the loops reached each choice even
        // when an assertion ended one early.
        EXPECT_EQ (taken, 6 * 8 * 6 * 4 * 4);
    }
}
