#pragma once

#include "engine/motion/MotionShapes.h"

#include <cmath>

// Glides a stage's motion phase offset to a new setting over 20 ms, the short
// way round the circle (350 degrees to 10 degrees moves forward by 20 degrees).
struct PhaseOffsetRamp
{
    float current = 0.0f; // cycles
    float target = 0.0f;  // cycles
    int remaining = 0;
    int length = 1;
    float step = 0.0f;
    // The setting the target was last aimed from, in degrees.
    float degrees = 0.0f;

    // length = max(1, nearest integer to 0.02 x sample rate): 960 at 48 kHz.
    void prepare (double sampleRate) noexcept;

    // Aims at an offset in degrees; it is sent every block, and only a changed
    // setting starts a glide. A non-finite offset counts as 0 degrees, so it can
    // never poison the ramp.
    void setTargetDegrees (float newDegrees) noexcept
    {
        // The setting mostly holds: then (with a sound state) nothing changes.
        if (! (newDegrees == degrees && std::isfinite (current) && std::isfinite (target)))
            aimAt (newDegrees);
    }

    // One sample: steps the ramp and returns the offset in effect, in [0, 1).
    float advance() noexcept { return remaining > 0 ? advanceRamp() : MotionShapes::wrap (current); }

    // Back to a new ramp's state (the length stays): the next setting is aimed at from 0,
    // so that an offset comes out with the same bits wherever the ramp stood before.
    void restart() noexcept
    {
        current = target = step = degrees = 0.0f;
        remaining = 0;
    }

    // Ends a running glide: the offset stands at its target.
    void settle() noexcept
    {
        if (remaining > 0)
            land();
    }

private:
    void aimAt (float newDegrees) noexcept;
    float advanceRamp() noexcept;
    void land() noexcept;
};
