#pragma once

#include "engine/motion/MotionRandomSources.h"

#include <vector>

// One chain-wide motion layer (global scope). Its random sources run once per
// block into per-sample buffers that every stage reads in the next block.
struct GlobalMotionLayer
{
    MotionPhase phase;   // shared phase at the start of the block
    float rateHz = 2.0f; // rate in effect for the block
    MotionRandomSources random;
    std::vector<float> holdBuffer;
    std::vector<float> segmentBuffer;

    // Sizes both buffers to the block size and zeroes them. Allocates.
    void prepare (int maximumBlockSize);

    // Restarts the random streams and the phase; the buffers keep their contents.
    void restart (juce::int64 holdSeed, juce::int64 segmentSeed) noexcept;

    // The rate for the block: synced from the division, or the free rate,
    // limited to [0.02, 256] Hz (non-finite free rate: freeFallbackHz).
    void setRate (bool tempoSync, int division, float freeRateHz, float freeFallbackHz, double bpm,
                  int timeSigNumerator, int timeSigDenominator) noexcept;

    // Phase step per sample at the chain's sample rate.
    MotionPhase::Step increment (double sampleRate) const noexcept;

    // The layer's value for a source type at sample i: the periodic sources at
    // phase q, the random ones from the buffers (0 when i is beyond them).
    float valueAt (int type, float q, int sampleIndex) const noexcept;

    // Refills the random buffers for the block just processed and advances the phase.
    void refill (int numSamples, MotionPhase::Step step) noexcept;

    // What refill does, with the buffers left pending: the streams and the phase move on
    // at once, the buffers are filled by fillPendingBuffers only when a stage is about to
    // read them. Most blocks use no global random source, and filling is most of the cost.
    void advance (int numSamples, MotionPhase::Step step) noexcept;
    // Fills the buffers the last advance left pending, exactly as refill would have.
    void fillPendingBuffers() noexcept;
    bool hasPendingBuffers() const noexcept { return pendingCount > 0; }

private:
    // The streams as they stood before the pending block, its start phase, step and length.
    MotionRandomSources pendingStart;
    MotionPhase pendingPhase;
    MotionPhase::Step pendingStep = 0;
    int pendingCount = 0;
};
