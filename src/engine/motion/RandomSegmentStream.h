#pragma once

#include <juce_core/juce_core.h>

#include <cmath>

// A seeded random line: over each cycle of the phase that drives it, the value
// moves linearly from one draw to the next. A new segment starts whenever the
// phase wraps (or on the first step after a restart).
struct RandomSegmentStream
{
    juce::Random rng { 0 };
    float lastPhase = -1.0f; // negative: start a new segment at the next step
    float from = 0.0f;
    float to = 0.0f;

    RandomSegmentStream() noexcept { restart (0); }

    // Seeds the generator, asks for a new segment at the next step and draws
    // `from` then `to`. The first step moves `to` into `from` and draws again, so
    // the restart's first draw is never heard.
    void restart (juce::int64 seed) noexcept;

    // The value at phase p (cycles, [0, 1)). A non-finite phase counts as 0.
    // Inline: the motion and drift generators call it several times per sample.
    float step (float phase) noexcept
    {
        // A NaN stored in lastPhase would never compare as a wrap again.
        if (! std::isfinite (phase))
            phase = 0.0f;

        if (lastPhase < 0.0f || lastPhase > phase)
            startSegment();

        lastPhase = phase;
        return from + (to - from) * phase;
    }

    // Moves `to` into `from` and draws the new end.
    void startSegment() noexcept;
};
