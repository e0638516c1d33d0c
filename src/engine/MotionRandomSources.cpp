/*
 * Picks one motion value by type; only the chosen random stream steps, the other stays put.
 */
#include "engine/MotionRandomSources.h"

#include "engine/MotionShapes.h"

float MotionRandomSources::evaluate (int type, float phase) noexcept
{
    if (type == motionSampleAndHold)
        return hold.step (phase);

    if (type == motionSmoothRandom)
        return segment.step (phase);

    return MotionShapes::periodic (type, phase);
}
