#include "engine/motion/MotionRandomSources.h"

#include "engine/motion/MotionShapes.h"
#include "engine/motion/RandomDraw.h"

#include <cmath>

namespace
{
// Whether a stream stepping from its last phase to `phase` takes a draw.
bool drawsAt (float lastPhase, float phase) noexcept { return lastPhase < 0.0f || lastPhase > phase; }
} // namespace

float MotionRandomSources::evaluate (int type, float phase) noexcept
{
    if (type == motionSampleAndHold)
        return hold.step (phase);

    if (type == motionSmoothRandom)
        return segment.step (phase);

    return MotionShapes::periodic (type, phase);
}

void MotionRandomSources::skip (int count, float inc, float startPhase) noexcept
{
    if (count <= 0)
        return;

    // The phases x_i = i x inc + startPhase never fall and rise by less than one cycle
    // per step, so inside the block a stream draws exactly where the whole part of x_i
    // grows: floor(x_last) times. Anything else takes the sample-by-sample road.
    const bool regular = std::isfinite (inc) && inc >= 0.0f && inc < 0.5f && std::isfinite (startPhase)
                         && startPhase >= 0.0f && startPhase < 1.0f;
    if (! regular)
    {
        for (int i = 0; i < count; ++i)
        {
            const float p = MotionShapes::wrap (static_cast<float> (i) * inc + startPhase);
            hold.step (p);
            segment.step (p);
        }
        return;
    }

    const float first = MotionShapes::wrap (static_cast<float> (0) * inc + startPhase);
    const float lastX = static_cast<float> (count - 1) * inc + startPhase;
    const float last = MotionShapes::wrap (lastX);
    const int wraps = static_cast<int> (std::floor (lastX));

    const int holdDraws = wraps + (drawsAt (hold.lastPhase, first) ? 1 : 0);
    for (int d = 0; d < holdDraws; ++d)
        hold.value = RandomDraw::bipolar (hold.rng);
    hold.lastPhase = last;

    const int segmentDraws = wraps + (drawsAt (segment.lastPhase, first) ? 1 : 0);
    for (int d = 0; d < segmentDraws; ++d)
        segment.startSegment();
    segment.lastPhase = last;
}
