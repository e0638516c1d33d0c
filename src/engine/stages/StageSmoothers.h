#pragma once

#include "engine/common/OrvaneSmoothedValue.h"
#include "engine/common/StageFrequency.h"
#include "engine/stages/BlockSnapshot.h"

#include <array>
#include <utility>

// Every smoothed continuous setting of a stage, in one table: each smoother's ramp
// and where its target comes from. The band prepares, snaps, aims and advances them
// all through it.
class StageSmoothers
{
public:
    enum Id
    {
        frequency,
        drive,
        gain,
        combFeedback,
        combDamping,
        formantVowel,
        formantAmount,
        stereoSkew,
        motionAmount,
        mix,
        m2MotionAmount,
        m1Rate,
        m2Enable,
        globalM2Enable,
        sidechainEnable,
        stageSidechainEnable,
        // The shared Motion 1 and Motion 2 amounts, as this stage hears them.
        globalMotionAmount,
        globalM2MotionAmount,
        // Motion 2's rate steps inside Motion 2's phase advance, not with the others.
        m2Rate,
        kNumLinear,
        // The one multiplicative smoother: a Q glides in equal ratios.
        resonance = kNumLinear,
        kCount
    };

    // One sample's values of every smoother that advances with the others.
    struct Values
    {
        std::array<float, kCount> value {};
        float operator[] (Id id) const noexcept { return value[(size_t) id]; }
    };

    // Sets every ramp length for a sample rate and snaps each smoother to its target.
    void prepare (double sampleRate) noexcept;
    // Jumps every smoother with a settings target to it (the motion rates are the band's).
    void snapTo (const StageSettings& settings, float maxFrequencyHz) noexcept
    {
        forEachTarget (settings, maxFrequencyHz,
                       [] (auto& smoother, float target) { smoother.setCurrentAndTargetValue (target); });
    }
    // Aims every smoother with a settings target at it.
    void aimAt (const StageSettings& settings, float maxFrequencyHz) noexcept
    {
        forEachTarget (settings, maxFrequencyHz,
                       [] (auto& smoother, float target) { smoother.setTargetValue (target); });
    }

    // The next value of every smoother but Motion 2's rate.
    Values advance() noexcept
    {
        Values v;
        for (int id = 0; id < m2Rate; ++id)
            v.value[(size_t) id] = linear[(size_t) id].getNextValue();
        v.value[resonance] = resonanceSmoother.getNextValue();
        return v;
    }

    // Whether every smoother that advance() steps holds still.
    bool resting() const noexcept
    {
        for (int id = 0; id < m2Rate; ++id)
            if (linear[(size_t) id].isSmoothing())
                return false;
        return ! resonanceSmoother.isSmoothing();
    }

    LinearSmoothedValue& operator[] (Id id) noexcept { return linear[(size_t) id]; }
    const LinearSmoothedValue& operator[] (Id id) const noexcept { return linear[(size_t) id]; }
    MultiplicativeSmoothedValue& resonanceRamp() noexcept { return resonanceSmoother; }
    const MultiplicativeSmoothedValue& resonanceRamp() const noexcept { return resonanceSmoother; }

private:
    // Calls take (smoother, target) for every smoother with a settings target, the table
    // unrolled when the program is built (the band aims them every block).
    template <typename Take>
    void forEachTarget (const StageSettings& settings, float maxFrequencyHz, Take take) noexcept;
    template <int... Ids, typename Take>
    void forEachTarget (std::integer_sequence<int, Ids...>, const StageSettings& settings, float maxFrequencyHz,
                        Take take) noexcept;

    std::array<LinearSmoothedValue, kNumLinear> linear;
    MultiplicativeSmoothedValue resonanceSmoother;
};

namespace StageSmootherRows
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

inline constexpr float onOff (bool on) noexcept { return on ? 1.0f : 0.0f; }

using S = StageSettings;
// In the order of StageSmoothers::Id.
inline constexpr Row kRows[StageSmoothers::kCount] = {
    { kRampSeconds, [] (const S& s, float maxHz) { return StageFrequency::clamp (s.frequencyHz, maxHz); } },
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
    { kRampSeconds, [] (const S& s, float) { return s.globalMotionAmount; } },
    { kRampSeconds, [] (const S& s, float) { return s.globalM2MotionAmount; } },
    { kRampSeconds, nullptr }, // m2Rate
    { kRampSeconds, [] (const S& s, float) { return s.resonance; } },
};
} // namespace StageSmootherRows

template <int... Ids, typename Take>
inline void StageSmoothers::forEachTarget (std::integer_sequence<int, Ids...>, const StageSettings& settings,
                                           float maxFrequencyHz, Take take) noexcept
{
    const auto one = [&] (auto id)
    {
        constexpr auto row = StageSmootherRows::kRows[decltype (id)::value];
        if constexpr (row.target != nullptr)
        {
            if constexpr (decltype (id)::value == resonance)
                take (resonanceSmoother, row.target (settings, maxFrequencyHz));
            else
                take (linear[(size_t) decltype (id)::value], row.target (settings, maxFrequencyHz));
        }
    };
    (one (std::integral_constant<int, Ids> {}), ...);
}

template <typename Take>
inline void StageSmoothers::forEachTarget (const StageSettings& settings, float maxFrequencyHz, Take take) noexcept
{
    forEachTarget (std::make_integer_sequence<int, kCount> {}, settings, maxFrequencyHz, take);
}
