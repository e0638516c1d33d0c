/*
 * Keeps the two ends of a random line, drawn from one seeded generator.
 */
#include "engine/motion/RandomSegmentStream.h"

#include "engine/motion/RandomDraw.h"

#include <cmath>

void RandomSegmentStream::restart (juce::int64 seed) noexcept
{
    rng.setSeed (seed);
    lastPhase = -1.0f;
    from = RandomDraw::bipolar (rng);
    to = RandomDraw::bipolar (rng);
}

void RandomSegmentStream::startSegment() noexcept
{
    // Starting at the old end keeps the line continuous across a wrap.
    from = to;
    to = RandomDraw::bipolar (rng);
}
