/*
 * Runs the shared phase and two random streams block by block, with the random values written into
 * per-sample buffers. Advancing snapshots the streams, phase and step, then moves the live state
 * on at once; filling later replays that snapshot. Pending values must be filled before the
 * buffers are read, since reading does not trigger it.
 */
#include "engine/motion/GlobalMotionLayer.h"

#include "engine/motion/MotionShapes.h"
#include "engine/motion/TempoSyncRate.h"

#include <algorithm>
#include <cmath>

void GlobalMotionLayer::prepare (int maximumBlockSize)
{
    const auto size = static_cast<size_t> (std::max (0, maximumBlockSize));
    holdBuffer.assign (size, 0.0f);
    segmentBuffer.assign (size, 0.0f);
    // Drops any pending block, whose length was bounded by the old buffer sizes.
    pendingCount = 0;
}

void GlobalMotionLayer::restart (juce::int64 holdSeed, juce::int64 segmentSeed) noexcept
{
    random.restart (holdSeed, segmentSeed);
    phase = {};
}

void GlobalMotionLayer::setRate (bool tempoSync, int division, float freeRateHz, float freeFallbackHz, double bpm,
                                 int timeSigNumerator, int timeSigDenominator) noexcept
{
    const float r = tempoSync ? TempoSyncRate::rateHz (division, bpm, timeSigNumerator, timeSigDenominator)
                              : freeRateHz;
    // Synced rates pass through the same clamp as free ones.
    rateHz = TempoSyncRate::clampRate (r, freeFallbackHz);
}

MotionPhase::Step GlobalMotionLayer::increment (double sampleRate) const noexcept
{
    return MotionPhase::stepAt (rateHz, MotionPhase::stepScale (sampleRate));
}

float GlobalMotionLayer::valueAt (int type, float q, int i) const noexcept
{
    const auto index = static_cast<size_t> (i);

    if (type == motionSampleAndHold)
        return i >= 0 && index < holdBuffer.size() ? holdBuffer[index] : 0.0f;

    if (type == motionSmoothRandom)
        return i >= 0 && index < segmentBuffer.size() ? segmentBuffer[index] : 0.0f;

    return MotionShapes::periodic (type, q);
}

void GlobalMotionLayer::refill (int numSamples, MotionPhase::Step step) noexcept
{
    advance (numSamples, step);
    fillPendingBuffers();
}

void GlobalMotionLayer::advance (int numSamples, MotionPhase::Step step) noexcept
{
    const int count = std::min (numSamples, static_cast<int> (std::min (holdBuffer.size(), segmentBuffer.size())));

    // A shorter block leaves the tail of the buffers to the block before it; that one
    // is filled now so the tail holds what a refill every block would have left there.
    if (pendingCount > std::max (0, count))
        fillPendingBuffers();

    pendingCount = std::max (0, count);
    if (pendingCount > 0)
    {
        pendingStart = random;
        pendingPhase = phase;
        pendingStep = step;
        // Needs the block's starting phase, so it runs before the phase moves.
        random.skip (count, step, phase);
    }

    phase = phase.advancedBy (step, (std::uint64_t) std::max (0, numSamples));
}

void GlobalMotionLayer::fillPendingBuffers() noexcept
{
    for (int i = 0; i < pendingCount; ++i)
    {
        const float p = pendingPhase.advancedBy (pendingStep, (std::uint64_t) i).cycles();
        holdBuffer[static_cast<size_t> (i)] = pendingStart.hold.step (p);
        segmentBuffer[static_cast<size_t> (i)] = pendingStart.segment.step (p);
    }

    // The replay has moved the snapshot's streams on, so a second fill must find nothing pending.
    pendingCount = 0;
}
