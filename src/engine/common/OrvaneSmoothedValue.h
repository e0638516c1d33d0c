#pragma once

#include <algorithm>
#include <cmath>
#include <limits>

// Linear and multiplicative value smoothers for the audio thread.
//
// They follow the newer framework semantics rather than the installed 7.0.5
// SmoothedValue, because results depend on the difference:
// - a new target within float tolerance of the present target (absolute 2^-126
//   or relative 2^-23) is ignored, so re-sending an unchanged parameter every
//   block never restarts a ramp;
// - a ramp of t seconds is floor(t x sampleRate) steps, and a ramp of 0 steps
//   (including a sample rate of 0 or below) makes every new target take effect
//   at once;
// - the last step of a ramp lands exactly on the target.
//
// Whether t is a float or a double constant changes the step count (0.02f gives
// 959 steps at 48 kHz, 0.02 gives 960), so callers pass the constant in the
// precision they mean.
enum class SmoothingKind
{
    linear,
    multiplicative
};

namespace OrvaneSmoothing
{
// True when two floats are equal within the tolerance the smoothers use.
inline bool approximatelyEqual (float a, float b) noexcept
{
    if (! (std::isfinite (a) && std::isfinite (b)))
        return a == b;

    const float difference = std::abs (a - b);
    return difference <= std::numeric_limits<float>::min()
           || difference <= std::numeric_limits<float>::epsilon() * std::max (std::abs (a), std::abs (b));
}

// floor(seconds x sampleRate) in double precision, never negative.
inline int rampSteps (double sampleRate, double seconds) noexcept
{
    const double steps = std::floor (seconds * sampleRate);
    if (! (steps > 0.0))
        return 0;
    if (steps > (double) std::numeric_limits<int>::max())
        return std::numeric_limits<int>::max();
    return (int) steps;
}
} // namespace OrvaneSmoothing

template <SmoothingKind Kind>
class OrvaneSmoothedValue
{
public:
    OrvaneSmoothedValue() noexcept = default;

    // Sets the ramp length in steps and snaps the value to the present target.
    void reset (int numSteps) noexcept
    {
        stepsToTarget = numSteps > 0 ? numSteps : 0;
        setCurrentAndTargetValue (target);
    }

    // Sets the ramp length from a duration and snaps the value to the present target.
    void reset (double sampleRate, double rampSeconds) noexcept
    {
        reset (OrvaneSmoothing::rampSteps (sampleRate, rampSeconds));
    }

    void setCurrentAndTargetValue (float newValue) noexcept
    {
        target = current = newValue;
        countdown = 0;
    }

    void setTargetValue (float newValue) noexcept
    {
        // Most targets are sent again unchanged, block after block: that case stays small
        // where it is inlined, and the rest is one call.
        if (newValue != target)
            retarget (newValue);
    }

    float getNextValue() noexcept
    {
        if (! isSmoothing())
            return target;

        --countdown;

        if (isSmoothing())
        {
            if constexpr (Kind == SmoothingKind::linear)
                current += step;
            else
                current *= step;
        }
        else
        {
            current = target;
        }

        return current;
    }

    // Advances several steps at once; lands on the target when the ramp ends within them.
    float skip (int numSamples) noexcept
    {
        if (numSamples >= countdown)
        {
            setCurrentAndTargetValue (target);
            return target;
        }

        if constexpr (Kind == SmoothingKind::linear)
            current += step * (float) numSamples;
        else
            current *= std::pow (step, (float) numSamples);

        countdown -= numSamples;
        return current;
    }

    bool isSmoothing() const noexcept { return countdown > 0; }
    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }
    int getRampLength() const noexcept { return stepsToTarget; }
    int getStepsRemaining() const noexcept { return countdown; }

private:
#if defined(__GNUC__)
    __attribute__ ((noinline))
#endif
    void
    retarget (float newValue) noexcept
    {
        if (OrvaneSmoothing::approximatelyEqual (newValue, target))
            return;

        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (newValue);
            return;
        }

        target = newValue;
        countdown = stepsToTarget;
        updateStep();
    }

    void updateStep() noexcept
    {
        if constexpr (Kind == SmoothingKind::linear)
            step = (target - current) / (float) countdown;
        else
            step = std::exp ((std::log (std::abs (target)) - std::log (std::abs (current))) / (float) countdown);
    }

    static constexpr float kRestValue = Kind == SmoothingKind::multiplicative ? 1.0f : 0.0f;

    float current = kRestValue;
    float target = kRestValue;
    float step = 0.0f;
    int countdown = 0;
    int stepsToTarget = 0;
};

using LinearSmoothedValue = OrvaneSmoothedValue<SmoothingKind::linear>;
using MultiplicativeSmoothedValue = OrvaneSmoothedValue<SmoothingKind::multiplicative>;
