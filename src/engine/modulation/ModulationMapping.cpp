#include "engine/modulation/ModulationMapping.h"

#include "params/ParameterSanitiser.h"
#include "engine/motion/TempoSyncRate.h"

#include <algorithm>
#include <cmath>

namespace
{
using ParameterSanitiser::clampOr;

float blend (float stageValue, float globalValue, float globalWeight) noexcept
{
    return (1.0f - globalWeight) * stageValue + globalWeight * globalValue;
}

// A factor in [0, 1] from a smoother or weight that should already be one.
float unitFactor (float x) noexcept { return clampOr (x, 0.0f, 1.0f, 0.0f); }
} // namespace

namespace ModulationMapping
{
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
    d.sidechainDepth = clampOr (stageSidechainDepthPercent * 0.01f, -1.0f, 1.0f, kDefaultSidechainDepthPercent * 0.01f);
    return d;
}

void targetWeights (int current, int from, int remaining, int fadeLength, float* weights, int count) noexcept
{
    std::fill (weights, weights + count, 0.0f);

    float w = 1.0f;
    if (remaining > 0)
    {
        w = 1.0f - static_cast<float> (remaining) / static_cast<float> (std::max (1, fadeLength));
        if (from >= 0 && from < count)
            weights[from] += 1.0f - w;
    }

    if (current >= 0 && current < count)
        weights[current] += w;
}

float globalScopeWeight (bool current, bool from, int remaining, int fadeLength) noexcept
{
    if (remaining <= 0)
        return current ? 1.0f : 0.0f;

    const float w = 1.0f - static_cast<float> (remaining) / static_cast<float> (std::max (1, fadeLength));
    return (current ? w : 0.0f) + (from ? 1.0f - w : 0.0f);
}

Result compute (const Inputs& in, SkewFactors* skewFactors) noexcept
{
    Result r;
    const float* u = in.m2TargetWeights;
    const float* v = in.m1TargetWeights;
    const float intensity = clampOr (in.intensity, 0.0f, 1.5f, 1.0f);
    const float envelope = clampOr (in.sidechainEnvelope, 0.0f, 1.0f, 0.0f);
    const float maxHz = std::isfinite (in.maxFrequencyHz) ? in.maxFrequencyHz : 20.0f;

    // Sidechain term.
    const float sc = envelope * clampOr (in.depths.sidechainDepth, -1.0f, 1.0f, 0.0f) * unitFactor (in.sidechainEnable)
                     * unitFactor (in.stageSidechainEnable) * intensity;
    const auto scOn = [&] (int target) { return in.sidechainTarget == target ? sc : 0.0f; };

    // Motion 2's set, by its scope.
    const float g2 = unitFactor (in.m2GlobalWeight);
    const float en = blend (unitFactor (in.m2Enable), unitFactor (in.globalM2Enable), g2);
    const float val = blend (clampOr (in.motion.m2Stage, -1.0f, 1.0f, 0.0f),
                             clampOr (in.motion.m2Global, -1.0f, 1.0f, 0.0f), g2);
    const float amt = blend (clampOr (in.m2MotionAmount, -1.0f, 1.0f, 0.0f), in.depths.globalM2Amount, g2);
    const float dep = blend (in.depths.stageM2DepthHz, in.depths.globalM2DepthHz, g2);
    r.motion2Value = val;

    // Motion 2 on Motion 1's rate and depth (not scaled by intensity).
    const float x = 2.0f * en * amt * u[targetM1Rate] * val;
    // With Motion 2 off Motion 1's rate, x is a zero and the factor exactly 1.
    const float rateFactor = x == 0.0f ? 1.0f : std::exp2 (x);
    const float stageRate = clampOr (in.m1RateHz, TempoSyncRate::kMinRateHz, TempoSyncRate::kMaxRateHz, 2.0f);
    const float globalRate = clampOr (in.globalM1RateHz, TempoSyncRate::kMinRateHz, TempoSyncRate::kMaxRateHz, 2.0f);
    r.stageM1RateHz = in.m1TempoSync
                          ? stageRate
                          : std::clamp (stageRate * rateFactor, TempoSyncRate::kMinRateHz, TempoSyncRate::kMaxRateHz);
    r.globalM1RateHz = in.globalModTempoSync
                           ? globalRate
                           : std::clamp (globalRate * rateFactor, TempoSyncRate::kMinRateHz, TempoSyncRate::kMaxRateHz);
    r.motion1RateHz = in.modScopeGlobal ? r.globalM1RateHz : r.stageM1RateHz;

    const float depthFactor = std::max (0.0f, 1.0f + u[targetM1Depth] * en * val * amt);
    r.motion1DepthFactor = depthFactor;

    const float m2Amt = en * val * amt * intensity;
    const float m2Hz = dep * val * en * intensity;

    // Motion 1's set, by its scope.
    const float g1 = unitFactor (in.m1GlobalWeight);
    const float m1StageValue = clampOr (in.motion.m1Stage, -1.0f, 1.0f, 0.0f);
    const float m1GlobalValue = clampOr (in.motion.m1Global, -1.0f, 1.0f, 0.0f);
    const float m1StageAmount = clampOr (in.motionAmount, -1.0f, 1.0f, 0.0f);
    const float m1Amt = blend (m1StageValue * m1StageAmount * depthFactor,
                               m1GlobalValue * in.depths.globalM1Amount * depthFactor, g1)
                        * intensity;
    const float m1Hz = blend (m1StageValue * in.depths.stageM1DepthHz * depthFactor,
                              m1GlobalValue * in.depths.globalM1DepthHz * depthFactor, g1)
                       * intensity;
    r.motion1Value = in.modScopeGlobal ? m1GlobalValue : m1StageValue;

    // Frequency.
    const float f = in.frequencyHz + v[targetFrequency] * m1Hz + u[targetFrequency] * m2Hz
                    + kMaxDepthHz * scOn (targetFrequency);
    r.frequencyHz = clampFrequency (f, maxHz);
    r.m2OnlyFrequencyHz = clampFrequency (in.frequencyHz + u[targetFrequency] * m2Hz, maxHz);

    // Stereo skew and the two channel frequencies.
    const float s = clampOr (in.stereoSkewOctaves + 2.0f * v[targetStereoSkew] * m1Amt
                                 + 2.0f * u[targetStereoSkew] * m2Amt + 2.0f * scOn (targetStereoSkew),
                             -2.0f, 2.0f, 0.0f);
    r.stereoSkewOctaves = s;

    setChannelFrequencies (r, s, in.numChannels, maxHz, skewFactors);

    r.gainDb = clampOr (in.gainDb + 24.0f * (v[targetGain] * m1Amt + u[targetGain] * m2Amt + scOn (targetGain)), -24.0f,
                        24.0f, 0.0f);
    r.formantAmount = clampOr (in.formantAmount + v[targetFormantAmount] * m1Amt + u[targetFormantAmount] * m2Amt
                                   + scOn (targetFormantAmount),
                               0.0f, 1.0f, 0.0f);
    r.formantVowel = clampOr (
        in.formantVowel
            + 4.0f * (v[targetFormantVowel] * m1Amt + u[targetFormantVowel] * m2Amt + scOn (targetFormantVowel)),
        0.0f, 4.0f, 0.0f);
    return r;
}
} // namespace ModulationMapping
