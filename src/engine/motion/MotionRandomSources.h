#pragma once

#include "engine/motion/MotionPhase.h"
#include "engine/motion/RandomHoldStream.h"
#include "engine/motion/RandomSegmentStream.h"

// The two random streams of one motion layer in one scope.
struct MotionRandomSources
{
    RandomHoldStream hold;
    RandomSegmentStream segment;

    void restart (juce::int64 holdSeed, juce::int64 segmentSeed) noexcept
    {
        hold.restart (holdSeed);
        segment.restart (segmentSeed);
    }

    // The value of any source type at phase p: the random types step their
    // stream, the periodic ones are evaluated directly, unknown types give 0.
    float evaluate (int type, float phase) noexcept;

    // Steps both streams through the phases of start moved i steps, i = 0 .. count - 1,
    // leaving them exactly as stepping sample by sample would, without computing the values.
    void skip (int count, MotionPhase::Step step, MotionPhase start) noexcept;
};
