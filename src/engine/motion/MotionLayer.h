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
} // namespace MotionLayer
