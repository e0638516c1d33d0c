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

void MotionRandomSources::skip (int count, MotionPhase::Step step, MotionPhase start) noexcept
{
    if (count <= 0)
        return;

    // The phase in cycles falls exactly where the fixed-point phase wraps and nowhere else,
    // so inside the block a stream draws once per wrap.
    const float first = start.cycles();
    const float last = start.advancedBy (step, (std::uint64_t) (count - 1)).cycles();
    const auto wraps = start.wrapsOver (step, (std::uint64_t) (count - 1));

    const auto holdDraws = wraps + (drawsAt (hold.lastPhase, first) ? 1 : 0);
    for (std::uint64_t d = 0; d < holdDraws; ++d)
        hold.value = RandomDraw::bipolar (hold.rng);
    hold.lastPhase = last;

    const auto segmentDraws = wraps + (drawsAt (segment.lastPhase, first) ? 1 : 0);
    for (std::uint64_t d = 0; d < segmentDraws; ++d)
        segment.startSegment();
    segment.lastPhase = last;
}
