/*
 * Turns two-channel audio into a stream of combined peak results and a decaying hold. feed either
 * screens and refines the chunk in place or writes it to a runner whose results come back through
 * Sink. Both paths end in one ResultRing per channel, which collect empties in left/right pairs.
 * prepare has to come before feed and collect have any effect. Queued results carry a generation
 * tag, which is 0 throughout in direct mode.
 */
#include "analysis/TruePeakTracker.h"

#include "analysis/CanonicalTruePeakScreen.h"

#include <algorithm>
#include <cmath>

using kavrin::dsp::CanonicalTruePeakObserver;
using kavrin::dsp::CanonicalTruePeakScreen;

namespace
{
constexpr int kDirectRingExtra = 128;
constexpr int kAsyncRingBlocks = 65;
constexpr int kRunnerRingBlocks = 64;
} // namespace

//==============================================================================
void TruePeakTracker::ResultRing::allocate (int capacity)
{
    entries.assign (static_cast<size_t> (std::max (capacity, 1)), Entry {});
    writeCount.store (0);
    readCount.store (0);
}

void TruePeakTracker::ResultRing::release()
{
    entries.clear();
    entries.shrink_to_fit();
    writeCount.store (0);
    readCount.store (0);
}

bool TruePeakTracker::ResultRing::push (const Result& r, std::int64_t generation) noexcept
{
    const auto size = static_cast<std::int64_t> (entries.size());
    const auto w = writeCount.load (std::memory_order_relaxed);
    // The counts only grow and are wrapped on access, so a full ring differs from an empty one
    // without a spare slot: with size 4, w = 6 and a read count of 2, 7 - 2 > 4 refuses the push.
    // The acquire load ensures the consumer is done with a slot before it is reused. A released
    // ring has size 0 and refuses everything.
    if (size == 0 || w + 1 - readCount.load (std::memory_order_acquire) > size)
        return false;

    entries[static_cast<size_t> (w % size)] = { r, generation };
    // Release order makes the entry visible before the new count, so a consumer that sees the
    // count also sees the data.
    writeCount.store (w + 1, std::memory_order_release);
    return true;
}

std::int64_t TruePeakTracker::ResultRing::size() const noexcept
{
    return writeCount.load (std::memory_order_acquire) - readCount.load (std::memory_order_relaxed);
}

std::int64_t TruePeakTracker::ResultRing::frontGeneration() const noexcept
{
    const auto read = readCount.load (std::memory_order_relaxed);
    return entries[static_cast<size_t> (read % static_cast<std::int64_t> (entries.size()))].generation;
}

TruePeakTracker::Result TruePeakTracker::ResultRing::pop() noexcept
{
    const auto read = readCount.load (std::memory_order_relaxed);
    // Copied out before the read count moves, because the producer may overwrite the slot as soon
    // as the new count is visible.
    const auto result = entries[static_cast<size_t> (read % static_cast<std::int64_t> (entries.size()))].result;
    readCount.store (read + 1, std::memory_order_release);
    return result;
}

void TruePeakTracker::ResultRing::discardAll() noexcept
{
    // Only the consumer empties the ring, by catching up with the producer;
    // resetting the write count from here would race with it.
    readCount.store (writeCount.load (std::memory_order_acquire), std::memory_order_release);
}

//==============================================================================
void TruePeakTracker::Sink::onResult (const kavrin::dsp::TruePeakSnapshot& snapshot)
{
    if (results == nullptr || snapshot.channel < 0 || snapshot.channel >= channelCount)
        return;
    // Stops results of a generation the runner has already left. One that passes just before the
    // change is still caught by its tag in collect.
    if (runner != nullptr && snapshot.generation != runner->generation.load (std::memory_order_acquire))
        return;

    // A full ring drops the result.
    (*results)[static_cast<size_t> (snapshot.channel)].push ({ snapshot.peak, snapshot.position, snapshot.primed },
                                                             snapshot.generation);
}

//==============================================================================
TruePeakTracker::~TruePeakTracker() { release(); }

void TruePeakTracker::prepare (double newSampleRate, int samplesPerBlock, bool shouldBeEnabled, bool useDirectMode)
{
    // Joins the workers of an earlier setup before the rings they push into are reallocated.
    release();
    sampleRate = newSampleRate;
    blockSize = std::max (samplesPerBlock, 1);
    enabled = shouldBeEnabled;
    directMode = useDirectMode;
    resultsTaken = warmupDropped = samplesFed = samplesConsumed = samplesSkippedTotal = 0;
    hold = 0.0f;

    if (! enabled)
        return;

    if (directMode)
    {
        // Direct mode queues one result per sample and channel, so a block of 512 gives room for
        // 2176 results, a little over four blocks.
        for (auto& ring : results)
            ring.allocate (4 * blockSize + kDirectRingExtra);
        for (auto& observer : observers)
            observer = std::make_unique<CanonicalTruePeakObserver>();

        // Everything a chunk needs is sized here, so the audio thread never grows it.
        const auto span = static_cast<size_t> (kHistory + blockSize);
        for (auto& d : direct)
        {
            d.samples.assign (span, 0.0);
            d.bounds.assign (static_cast<size_t> (blockSize), 0.0);
            d.refined.assign (static_cast<size_t> (blockSize), 0);
            d.refinedPeaks.assign (static_cast<size_t> (blockSize), 0.0);
            d.refinedPositions.assign (static_cast<size_t> (blockSize), 0.0);
        }
        screenWork.assign (static_cast<size_t> (CanonicalTruePeakScreen::workSize (blockSize)), 0.0);
    }
    else
    {
        // One block more than the runner is given: 33280 results against 32768 samples for a block
        // of 512.
        for (auto& ring : results)
            ring.allocate (kAsyncRingBlocks * blockSize);
        runner = std::make_unique<kavrin::dsp::AsyncAnalysisRunner> (
            sampleRate, kChannels, static_cast<std::int64_t> (kRunnerRingBlocks) * blockSize, &sink);
        // The sink is wired up before start, since workers may deliver results as soon as they
        // run.
        sink.results = &results;
        sink.channelCount = kChannels;
        sink.runner = runner.get();
        runner->start();
    }

    clearDirectState();
    prepared = true;
}

void TruePeakTracker::release()
{
    sink.runner = nullptr;
    sink.results = nullptr;
    runner.reset(); // joins the workers
    for (auto& observer : observers)
        observer.reset();
    prepared = false;
    for (auto& ring : results)
        ring.release();
    for (auto& d : direct)
    {
        d.samples.clear();
        d.bounds.clear();
        d.refined.clear();
        d.refinedPeaks.clear();
        d.refinedPositions.clear();
    }
    screenWork.clear();
    clearDirectState();
    resultsTaken = warmupDropped = samplesFed = samplesConsumed = samplesSkippedTotal = 0;
}

void TruePeakTracker::reset() noexcept
{
    hold = 0.0f;
    if (! prepared)
        return;

    if (runner != nullptr)
    {
        runner->skipPending();
        runner->advanceGeneration();
    }
    for (auto& ring : results)
        ring.discardAll();
    for (auto& observer : observers)
        if (observer != nullptr)
            observer->clear();
    clearDirectState();
    resultsTaken = warmupDropped = samplesFed = samplesConsumed = samplesSkippedTotal = 0;
}

void TruePeakTracker::clearDirectState() noexcept
{
    for (auto& d : direct)
    {
        std::fill (d.samples.begin(), d.samples.end(), 0.0);
        // -1 marks the observer as out of step with the chunk, so the next refineDirect clears it
        // and replays the history.
        d.fedUpTo = -1;
    }
    streamPosition = 0;
    historyFill = 0;
}

std::int64_t TruePeakTracker::currentGeneration() const noexcept
{
    return runner != nullptr ? runner->generation.load (std::memory_order_acquire) : 0;
}

//==============================================================================
void TruePeakTracker::feed (const float* left, const float* right, int n) noexcept
{
    if (! isActive() || n <= 0)
        return;

    if (directMode)
    {
        // The buffers hold one block, so a longer chunk is split: 1200 samples with a block of 512
        // go through as 512, 512 and 176.
        for (int start = 0; start < n; start += blockSize)
        {
            const int piece = std::min (blockSize, n - start);
            feedDirect (left + start, right + start, piece);
        }
        return;
    }

    runner->write (0, left, n);
    runner->write (1, right, n);
    // Counted whether or not the runner kept up, so that collect can derive the number of lost
    // samples from samplesFed - samplesConsumed.
    samplesFed += n;
}

// Bounds every interval of the chunk, refines selected ones, queues one result per sample and
// channel, and moves the newest samples to the front as history for the next chunk. n must not
// exceed blockSize, which fixed the buffer sizes in prepare.
void TruePeakTracker::feedDirect (const float* left, const float* right, int n) noexcept
{
    const float* inputs[kChannels] = { left, right };
    for (int ch = 0; ch < kChannels; ++ch)
    {
        auto& d = direct[static_cast<size_t> (ch)];
        for (int i = 0; i < n; ++i)
            d.samples[static_cast<size_t> (kHistory + i)] = static_cast<double> (inputs[ch][i]);
        CanonicalTruePeakScreen::upperBoundBlock (d.samples.data(), n, d.bounds.data(), screenWork.data());
        std::fill (d.refined.begin(), d.refined.begin() + n, std::uint8_t { 0 });
        d.fedUpTo = -1;
    }
    samplesFed += n;

    // Refine the interval with the highest bound first, then every interval
    // that could still beat the running maximum, then every interval whose
    // bound reaches the over threshold.
    int bestChannel = -1, bestIndex = -1;
    double bestBound = 0.0;
    for (int ch = 0; ch < kChannels; ++ch)
        for (int i = 0; i < n; ++i)
        {
            const double bound = direct[static_cast<size_t> (ch)].bounds[static_cast<size_t> (i)];
            // The strict comparison keeps the first of equal bounds and passes over zero and NaN.
            // If no bound is positive, bestChannel stays -1 and h stays 0.
            if (bound > 0.0 && bound > bestBound)
            {
                bestBound = bound;
                bestChannel = ch;
                bestIndex = i;
            }
        }

    // h is the largest refined peak so far. Starting with the most promising interval raises it
    // early and saves work: once h is 0.5, an interval bounded by 0.4 is skipped in the next pass.
    double h = 0.0;
    if (bestChannel >= 0)
    {
        refineDirect (bestChannel, bestIndex, bestBound);
        h = direct[static_cast<size_t> (bestChannel)].refinedPeaks[static_cast<size_t> (bestIndex)];
    }

    for (int ch = 0; ch < kChannels; ++ch)
    {
        auto& d = direct[static_cast<size_t> (ch)];
        for (int i = 0; i < n; ++i)
        {
            const double bound = d.bounds[static_cast<size_t> (i)];
            if (d.refined[static_cast<size_t> (i)] == 0 && bound > 0.0 && bound >= h)
            {
                refineDirect (ch, i, bound);
                h = std::max (h, d.refinedPeaks[static_cast<size_t> (i)]);
            }
        }
    }

    // Selects by threshold alone: with h already at 1.2, an interval bounded by 1.0 was passed
    // over above but is picked up here.
    for (int ch = 0; ch < kChannels; ++ch)
    {
        auto& d = direct[static_cast<size_t> (ch)];
        for (int i = 0; i < n; ++i)
            if (d.refined[static_cast<size_t> (i)] == 0 && d.bounds[static_cast<size_t> (i)] > kForcedRefineThreshold)
                refineDirect (ch, i, d.bounds[static_cast<size_t> (i)]);
    }

    bool ringFull = false;
    for (int i = 0; i < n && ! ringFull; ++i)
        for (int ch = 0; ch < kChannels && ! ringFull; ++ch)
        {
            const auto& d = direct[static_cast<size_t> (ch)];
            Result r;
            if (d.refined[static_cast<size_t> (i)] != 0)
            {
                r.peak = d.refinedPeaks[static_cast<size_t> (i)];
                r.position = d.refinedPositions[static_cast<size_t> (i)];
            }
            else
            {
                // An interval that was not refined keeps a peak of 0 and gets the nominal
                // position, without a fractional offset.
                r.position = static_cast<double> (streamPosition + i - CanonicalTruePeakObserver::kLatency);
            }
            // True once 95 real samples precede sample i. After a reset the first primed result is
            // the one for i = 95; anything earlier still has cleared history in its window.
            r.primed = historyFill + i > kHistory - 1;
            ringFull = ! results[static_cast<size_t> (ch)].push (r, 0);
        }

    if (ringFull)
        return;

    // The copy runs towards lower addresses, so it stays correct when n is below 95 and the two
    // ranges overlap.
    for (auto& d : direct)
        std::copy (d.samples.begin() + n, d.samples.begin() + n + kHistory, d.samples.begin());
    streamPosition += n;
    historyFill = std::min (historyFill + n, CanonicalTruePeakObserver::kWindow);
}

// Brings the observer forward to the given index and stores the peak and position it reports
// there. Moving forward pushes only the samples not yet fed, and a repeated call returns the
// stored position without touching the observer.
double TruePeakTracker::refineDirect (int channel, int index, double) noexcept
{
    auto& d = direct[static_cast<size_t> (channel)];
    auto& observer = *observers[static_cast<size_t> (channel)];
    const auto i = static_cast<size_t> (index);
    if (d.refined[i] != 0)
        return d.refinedPositions[i];

    // The window of chunk sample `index` is samples[index .. index + 95].
    int from = d.fedUpTo;
    // A restart pushes 96 samples, so it is used once continuing would cost as many: with fedUpTo
    // at 10, index 104 continues with 95 pushes, while index 105 clears and starts from 10 again.
    if (from < 0 || index - from > kHistory - 1)
    {
        observer.clear();
        // This may be negative: index 10 gives -85, which the kHistory offset below maps to
        // samples[10], inside the history part.
        from = index - kHistory;
        d.fedUpTo = from;
    }

    double peak = 0.0, mu = 0.0;
    if (d.fedUpTo > index)
    {
        peak = 0.0;
    }
    else
    {
        CanonicalTruePeakObserver::Step step;
        for (int k = d.fedUpTo; k <= index; ++k)
            step = observer.push (d.samples[static_cast<size_t> (k + kHistory)]);
        peak = step.peak;
        mu = static_cast<double> (observer.getSamplesPushed() - 1 - CanonicalTruePeakObserver::kLatency)
             - step.position;
        d.fedUpTo = index + 1;
    }

    d.refinedPeaks[i] = peak;
    // The observer sees only parts of the stream, so its own sample count differs from
    // streamPosition and only the difference mu carries over. With streamPosition 1000, index 100,
    // a latency of 47 and mu = 0.25, the position is 1052.75.
    d.refinedPositions[i] = static_cast<double> (streamPosition + index - CanonicalTruePeakObserver::kLatency) - mu;
    d.refined[i] = 1;
    return d.refinedPositions[i];
}

//==============================================================================
TruePeakTracker::Collected TruePeakTracker::collect (double* values, double* positions, int capacity) noexcept
{
    Collected c;
    if (! isActive())
        return c;

    // After an overflow the outstanding samples are given up as a whole: 5000 fed and 4200
    // consumed report a gap of 800. Warm-up starts again with the new generation, and the hold is
    // left as it was.
    if (runner != nullptr && runner->overflowedThisGeneration())
    {
        const auto gap = samplesFed - samplesConsumed;
        if (gap > 0)
        {
            samplesSkippedTotal += gap;
            samplesConsumed = samplesFed;
            c.gap = gap;
        }
        runner->skipPending();
        runner->advanceGeneration();
        for (auto& ring : results)
            ring.discardAll();
        warmupDropped = 0;
        return c;
    }

    const auto generation = currentGeneration();
    auto& left = results[0];
    auto& right = results[1];

    // Results queued before a reset carry an older generation and are dropped
    // here, whatever a worker managed to append after the reset emptied the rings.
    for (auto* ring : { &left, &right })
        while (ring->size() > 0 && ring->frontGeneration() != generation)
            ring->pop();

    // Left and right are matched purely by queue order, so a side that is ahead has to wait in its
    // ring until its partner arrives.
    auto bothAvailable = [&]
    {
        return left.size() > 0 && right.size() > 0 && left.frontGeneration() == generation
               && right.frontGeneration() == generation;
    };

    // The earliest results lie before the start of the stream, as sample 0 maps to minus the
    // latency. They are dropped but still counted as consumed, which keeps samplesConsumed
    // comparable with samplesFed.
    while (warmupDropped < kWarmUpPositions && bothAvailable())
    {
        left.pop();
        right.pop();
        ++warmupDropped;
        ++c.positionsConsumed;
    }

    while (c.results < capacity && bothAvailable())
    {
        const Result l = left.pop();
        const Result r = right.pop();
        ++c.positionsConsumed;

        // The larger primed side wins, left on a tie; an unprimed side counts as nothing.
        const Result* chosen = nullptr;
        if (l.primed && ! (r.primed && r.peak > l.peak))
            chosen = &l;
        else if (r.primed)
            chosen = &r;
        // A pair with neither side primed is consumed without using up any of the caller's
        // capacity.
        if (chosen == nullptr)
            continue;

        values[c.results] = chosen->peak;
        positions[c.results] = chosen->position;
        if (c.results == 0 || chosen->peak > c.maximum)
        {
            c.maximum = chosen->peak;
            c.maximumPosition = chosen->position;
        }
        ++c.results;
    }

    samplesConsumed += c.positionsConsumed;
    resultsTaken += c.results;

    const float maximum = static_cast<float> (c.maximum);
    // A maximum within 0.1 % of the hold keeps it from decaying: 0.9995 against 1.0 leaves 1.0.
    // Otherwise it falls by 24 dB per second of results, so 480 results at 48 kHz scale it by
    // about 0.973. A call without results has exponent 0 and changes nothing.
    if (maximum >= 0.999f * hold)
        hold = std::max (hold, maximum);
    else
        hold *= static_cast<float> (std::pow (10.0, -1.2 * c.results / std::max (sampleRate, 1.0)));

    return c;
}
