#pragma once

#include "engine/RandomHoldStream.h"
#include "engine/RandomSegmentStream.h"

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
};
