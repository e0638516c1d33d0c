#pragma once

#include "engine/motion/GlobalMotionLayer.h"
#include "engine/motion/MotionRandomSources.h"
#include "engine/motion/MotionShapes.h"

#include <cmath>

// The Motion 1 and Motion 2 values of one stage for one sample, stage and
// global scope, each in [-1, 1] and already crossfaded over a source change.
struct MotionValues
{
    float m1Stage = 0.0f;
    float m1Global = 0.0f;
    float m2Stage = 0.0f;
    float m2Global = 0.0f;
};

// Per-sample evaluation helpers of the motion layers.
namespace MotionLayer
{
// A source choice that may be crossfading from an older one: the new source
// weighs 1 - remaining / fadeLength.
struct SourceChoice
{
    int current = 0;
    int from = 0;
    int remaining = 0;
    int fadeLength = 1;
};

// A stage-scope source at the layer's phase: the periodic sources at
// wrap(phase + offset), the random ones at the phase itself. During a fade
// the old source is evaluated first, then the new one.
float stageValue (MotionRandomSources& random, const SourceChoice& choice, float phase, float offset) noexcept;

// A global-scope source at sample i, its periodic shapes at phase q.
float globalValue (const GlobalMotionLayer& layer, const SourceChoice& choice, float q, int sampleIndex) noexcept;

// phase + increment, minus 1 when that reaches 1. A non-finite result (only
// reachable from a corrupted rate) restarts the phase at 0.
inline float advancePhaseBy (float phase, float increment) noexcept
{
    const float p = MotionShapes::stepPhase (phase, increment);
    return std::isfinite (p) && p >= 0.0f && p < 1.0f ? p : MotionShapes::wrap (p);
}

// advancePhaseBy applied count times, bit for bit, in a few steps where it can: while
// the phase stays within one binary order of magnitude (one exponent) every step adds the
// same grid-rounded increment, so a run of steps is one exact multiple of it. Increments
// that round to a tie on the phase's grid, phases outside [0, 1) and increments outside
// (0, 0.5) take every step one by one.
float advancePhaseBySteps (float phase, float increment, int count) noexcept;

// advancePhaseBy with the increment rate / fs.
inline float advancePhase (float phase, float rateHz, float sampleRate) noexcept
{
    return advancePhaseBy (phase, rateHz / sampleRate);
}
} // namespace MotionLayer
