#include "engine/RandomSegmentStream.h"

#include "engine/RandomDraw.h"

#include <cmath>

void RandomSegmentStream::restart (juce::int64 seed) noexcept
{
    rng.setSeed (seed);
    lastPhase = -1.0f;
    from = RandomDraw::bipolar (rng);
    to = RandomDraw::bipolar (rng);
}

float RandomSegmentStream::step (float phase) noexcept
{
    // A NaN stored in lastPhase would never compare as a wrap again.
    if (! std::isfinite (phase))
        phase = 0.0f;

    if (lastPhase < 0.0f || lastPhase > phase)
    {
        from = to;
        to = RandomDraw::bipolar (rng);
    }

    lastPhase = phase;
    return from + (to - from) * phase;
}
