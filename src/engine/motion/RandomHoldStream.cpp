/*
 * Keeps one seeded random value until the phase falls, then draws another.
 */
#include "engine/motion/RandomHoldStream.h"

#include "engine/motion/RandomDraw.h"

#include <cmath>

void RandomHoldStream::restart (juce::int64 seed) noexcept
{
    rng.setSeed (seed);
    lastPhase = -1.0f;
    value = 0.0f;
}

float RandomHoldStream::step (float phase) noexcept
{
    if (! std::isfinite (phase))
        phase = 0.0f;

    // An equal phase keeps the value: 0.9 to 0.1 draws, 0.1 to 0.1 does not.
    if (lastPhase < 0.0f || lastPhase > phase)
        value = RandomDraw::bipolar (rng);

    lastPhase = phase;
    return value;
}
