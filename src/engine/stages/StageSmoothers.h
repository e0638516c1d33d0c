#pragma once

#include "engine/common/OrvaneSmoothedValue.h"
#include "engine/stages/BlockSnapshot.h"

#include <array>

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
    void snapTo (const StageSettings& settings, float maxFrequencyHz) noexcept;
    // Aims every smoother with a settings target at it.
    void aimAt (const StageSettings& settings, float maxFrequencyHz) noexcept;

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
    std::array<LinearSmoothedValue, kNumLinear> linear;
    MultiplicativeSmoothedValue resonanceSmoother;
};
