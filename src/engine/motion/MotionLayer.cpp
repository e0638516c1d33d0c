/*
 * Evaluates a motion source for one sample and blends it with the previous source while a change
 * is fading. Both scopes share fadeWeight, but stageValue also steps the random streams it reads.
 */
#include "engine/motion/MotionLayer.h"

#include "engine/motion/MotionShapes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace
{
float fadeWeight (const MotionLayer::SourceChoice& c) noexcept
{
    // The floor of 1 prevents a division by zero; with 3 of 4 samples remaining, the new source
    // weighs 0.25.
    const int length = c.fadeLength > 0 ? c.fadeLength : 1;
    return 1.0f - static_cast<float> (c.remaining) / static_cast<float> (length);
}

float stagePhaseFor (int type, float phase, float offset) noexcept
{
    return MotionShapes::isRandom (type) ? phase : MotionShapes::wrap (phase + offset);
}
} // namespace

namespace MotionLayer
{
float stageValue (MotionRandomSources& random, const SourceChoice& c, float phase, float offset) noexcept
{
    if (c.remaining <= 0)
        return random.evaluate (c.current, stagePhaseFor (c.current, phase, offset));

    const float w = fadeWeight (c);
    // Separate statements fix the order in which streams step. If both sources are the same random
    // type, the second call sees an unchanged phase and draws nothing.
    const float oldValue = random.evaluate (c.from, stagePhaseFor (c.from, phase, offset));
    const float newValue = random.evaluate (c.current, stagePhaseFor (c.current, phase, offset));
    return (1.0f - w) * oldValue + w * newValue;
}

float globalValue (const GlobalMotionLayer& layer, const SourceChoice& c, float q, int i) noexcept
{
    if (c.remaining <= 0)
        return layer.valueAt (c.current, q, i);

    const float w = fadeWeight (c);
    return (1.0f - w) * layer.valueAt (c.from, q, i) + w * layer.valueAt (c.current, q, i);
}
} // namespace MotionLayer
