#pragma once

#include "engine/MotionLayer.h"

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

    constexpr int kNumM1Targets = 5;
    constexpr int kNumM2Targets = 7;
    constexpr float kMaxDepthHz = 4000.0f;
    constexpr float kDefaultSidechainDepthPercent = 25.0f;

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
                                 float globalM2FrequencyDepthHz, float globalMotionAmount,
                                 float globalM2MotionAmount, float stageSidechainDepthPercent) noexcept;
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

    struct Result
    {
        float frequencyHz = 800.0f;
        float m2OnlyFrequencyHz = 800.0f;
        float stereoSkewOctaves = 0.0f;
        float leftFrequencyHz = 800.0f;
        float rightFrequencyHz = 800.0f;
        float gainDb = 0.0f;
        float formantAmount = 0.0f;
        float formantVowel = 0.0f;

        float motion1Value = 0.0f;
        float motion2Value = 0.0f;
        float stageM1RateHz = 2.0f;  // advances the stage's Motion 1 phase
        float globalM1RateHz = 2.0f; // advances the stage's running global Motion 1 phase
        float motion1RateHz = 2.0f;  // the one of the present Motion 1 scope
        float motion1DepthFactor = 1.0f;
    };

    // A finite frequency limited to [20, maxHz]; a non-finite one becomes 800 Hz.
    float clampFrequency (float hz, float maxHz) noexcept;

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
}
