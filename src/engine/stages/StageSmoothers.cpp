#include "engine/stages/StageSmoothers.h"

#include "engine/modulation/ModulationMapping.h"

namespace
{
// Ramp lengths are single-precision constants on purpose: 0.02f gives 959 steps at 48 kHz.
constexpr float kRampSeconds = 0.02f;
constexpr float kEnableRampSeconds = 0.01f;

struct Row
{
    float rampSeconds;
    // The target from the stage's settings; null where the band sets it (the motion rates).
    float (*target) (const StageSettings&, float maxFrequencyHz);
};

constexpr float onOff (bool on) noexcept { return on ? 1.0f : 0.0f; }

using S = StageSettings;
// In the order of StageSmoothers::Id.
constexpr Row kRows[StageSmoothers::kCount] = {
    { kRampSeconds, [] (const S& s, float maxHz) { return ModulationMapping::clampFrequency (s.frequencyHz, maxHz); } },
    { kRampSeconds, [] (const S& s, float) { return s.drive; } },
    { kRampSeconds, [] (const S& s, float) { return s.gainDb; } },
    { kRampSeconds, [] (const S& s, float) { return s.combFeedback; } },
    { kRampSeconds, [] (const S& s, float) { return s.combDamping; } },
    { kRampSeconds, [] (const S& s, float) { return s.formantVowel; } },
    { kRampSeconds, [] (const S& s, float) { return s.formantAmount; } },
    { kRampSeconds, [] (const S& s, float) { return s.stereoSkewOctaves; } },
    { kRampSeconds, [] (const S& s, float) { return s.motionAmount; } },
    { kRampSeconds, [] (const S& s, float) { return s.mix; } },
    { kRampSeconds, [] (const S& s, float) { return s.m2MotionAmount; } },
    { kRampSeconds, nullptr }, // m1Rate
    { kEnableRampSeconds, [] (const S& s, float) { return onOff (s.m2Enabled); } },
    { kEnableRampSeconds, [] (const S& s, float) { return onOff (s.globalM2Enabled); } },
    { kRampSeconds, [] (const S& s, float) { return onOff (s.sidechainEnabled); } },
    { kRampSeconds, [] (const S& s, float) { return onOff (s.stageSidechainEnabled); } },
    { kRampSeconds, nullptr }, // m2Rate
    { kRampSeconds, [] (const S& s, float) { return s.resonance; } },
};
} // namespace

void StageSmoothers::prepare (double sampleRate) noexcept
{
    for (int id = 0; id < kNumLinear; ++id)
        linear[(size_t) id].reset (sampleRate, kRows[id].rampSeconds);
    resonanceSmoother.reset (sampleRate, kRows[resonance].rampSeconds);
}

void StageSmoothers::snapTo (const StageSettings& settings, float maxFrequencyHz) noexcept
{
    for (int id = 0; id < kNumLinear; ++id)
        if (kRows[id].target != nullptr)
            linear[(size_t) id].setCurrentAndTargetValue (kRows[id].target (settings, maxFrequencyHz));
    resonanceSmoother.setCurrentAndTargetValue (kRows[resonance].target (settings, maxFrequencyHz));
}

void StageSmoothers::aimAt (const StageSettings& settings, float maxFrequencyHz) noexcept
{
    for (int id = 0; id < kNumLinear; ++id)
        if (kRows[id].target != nullptr)
            linear[(size_t) id].setTargetValue (kRows[id].target (settings, maxFrequencyHz));
    resonanceSmoother.setTargetValue (kRows[resonance].target (settings, maxFrequencyHz));
}
