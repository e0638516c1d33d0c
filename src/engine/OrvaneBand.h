#pragma once

// One filter stage of the chain: its filter cores, settings, smoothers,
// motion state and switch fades.
class OrvaneBand
{
public:
    // Defaults shared by the parameter layout and the engine.
    static constexpr float kDefaultCombFeedback = 0.5f;
    static constexpr float kDefaultCombDamping = 0.3f;
    static constexpr float kDefaultFormantVowel = 0.0f;
    static constexpr float kDefaultFormantAmount = 1.0f;
    static constexpr float kDefaultStereoSkewOctaves = 0.0f;
    static constexpr float kDefaultMotionAmount = 0.0f;
    static constexpr float kDefaultM2RateHz = 0.25f;
    static constexpr float kDefaultM2MotionAmount = 0.0f;

    OrvaneBand() = default;
};
