#pragma once

#include <juce_core/juce_core.h>

// A seeded sample-and-hold: one new draw per cycle of the phase that drives it,
// taken at the step where the phase wraps (or the first step after a restart).
struct RandomHoldStream
{
    juce::Random rng { 0 };
    float lastPhase = -1.0f; // negative: draw at the next step
    float value = 0.0f;

    RandomHoldStream() noexcept { restart (0); }

    void restart (juce::int64 seed) noexcept;

    // The held value at phase p (cycles, [0, 1)). A non-finite phase counts as 0.
    float step (float phase) noexcept;
};
