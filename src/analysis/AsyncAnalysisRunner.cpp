/*
 * Moves samples from one producer thread through a ring per channel to one worker per channel,
 * which runs each sample through its own observer. The worker hands each result to the sink,
 * republishes it as the latest record, and keeps the largest qualifying one as the best record.
 * The producer steers the workers only through atomics: a generation count, a skip index and a
 * window marker, picked up between batches. Readers copy the records without locks and retry when
 * a write overlaps. Stopping drains the rings before the threads end.
 */
#include "analysis/AsyncAnalysisRunner.h"

#include <algorithm>
#include <chrono>

namespace kavrin::dsp
{
namespace
{
// Both limits count consecutive empty polls of one worker; a single non-empty poll starts the
// count again.
constexpr int kYieldPolls = 32;
constexpr int kShortSleepPolls = 10000;
} // namespace

// Each record has a single writer, the channel's worker, so a plain load and store of the counter
// suffice. The counter goes from, say, 6 to 7 while the fields change and to 8 when they are
// complete.
void AsyncAnalysisRunner::PublishedRecord::write (const TruePeakSnapshot& s, bool isValid) noexcept
{
    const auto start = sequence.load (std::memory_order_relaxed);
    sequence.store (start + 1, std::memory_order_relaxed);
    // Keeps the odd counter value ahead of the field stores, so a reader that picks up a new field
    // also finds the counter changed.
    std::atomic_thread_fence (std::memory_order_release);
    valid.store (isValid, std::memory_order_relaxed);
    primed.store (s.primed, std::memory_order_relaxed);
    peak.store (s.peak, std::memory_order_relaxed);
    position.store (s.position, std::memory_order_relaxed);
    generation.store (s.generation, std::memory_order_relaxed);
    resultSequence.store (s.sequence, std::memory_order_relaxed);
    sequence.store (start + 2, std::memory_order_release);
}

// Returns false and leaves out untouched when nothing was published yet, or when four attempts all
// met a write in progress. The bounded retry keeps a reader from spinning.
bool AsyncAnalysisRunner::PublishedRecord::read (TruePeakSnapshot& out, int channel) const noexcept
{
    for (int attempt = 0; attempt < 4; ++attempt)
    {
        const auto before = sequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        TruePeakSnapshot s;
        const bool isValid = valid.load (std::memory_order_relaxed);
        s.primed = primed.load (std::memory_order_relaxed);
        s.peak = peak.load (std::memory_order_relaxed);
        s.position = position.load (std::memory_order_relaxed);
        s.generation = generation.load (std::memory_order_relaxed);
        s.sequence = resultSequence.load (std::memory_order_relaxed);
        s.channel = channel;
        // Keeps the field loads before the second look at the counter; an unchanged even value
        // then means the fields belong together.
        std::atomic_thread_fence (std::memory_order_acquire);
        if (sequence.load (std::memory_order_relaxed) == before)
        {
            if (! isValid)
                return false;
            out = s;
            return true;
        }
    }
    return false;
}

// Channel count and capacity are raised to at least 1, so the modulo in the ring access never
// divides by zero. The per-channel objects sit behind pointers because atomics can't be moved when
// a vector grows.
AsyncAnalysisRunner::AsyncAnalysisRunner (double rate, int numChannels, std::int64_t ringCapacity,
                                          ResultSink* resultSink)
    : sampleRate (rate)
    , channels (std::max (numChannels, 1))
    , capacity (std::max<std::int64_t> (ringCapacity, 1))
    , sink (resultSink)
{
    for (int ch = 0; ch < channels; ++ch)
    {
        auto ring = std::make_unique<Ring>();
        ring->buffer.assign (static_cast<size_t> (capacity), 0.0f);
        rings.push_back (std::move (ring));
        latest.push_back (std::make_unique<PublishedRecord>());
        best.push_back (std::make_unique<PublishedRecord>());
        markerSlots.push_back (std::make_unique<std::atomic<std::int64_t>> (0));
        statistics.push_back (std::make_unique<Statistics>());
    }
}

AsyncAnalysisRunner::~AsyncAnalysisRunner() { stopAndJoin(); }

// Joins earlier workers first, since two workers on one ring would both advance its read index.
// Ring contents and indices survive a restart.
void AsyncAnalysisRunner::start()
{
    stopAndJoin();
    stop.store (false, std::memory_order_release);
    for (int ch = 0; ch < channels; ++ch)
        threads.emplace_back ([this, ch] { workerLoop (ch); });
}

// Workers test the flag only when their ring is empty, so this waits until queued samples are
// processed. Calling it again, or before start, does nothing harmful because the thread list is
// empty.
void AsyncAnalysisRunner::stopAndJoin()
{
    stop.store (true, std::memory_order_release);
    for (auto& t : threads)
        if (t.joinable())
            t.join();
    threads.clear();
}

bool AsyncAnalysisRunner::write (int channel, const float* samples, int n) noexcept
{
    if (channel < 0 || channel >= channels || n <= 0)
        return n == 0;

    auto& ring = *rings[static_cast<size_t> (channel)];
    auto& stats = *statistics[static_cast<size_t> (channel)];
    stats.samplesOffered.fetch_add (n, std::memory_order_relaxed);

    const auto writeIndex = ring.writeIndex.load (std::memory_order_relaxed);
    const auto readIndex = ring.readIndex.load (std::memory_order_acquire);
    // The indices only grow and are wrapped on access, so their difference is the fill level. With
    // capacity 1024, write index 1000 and read index 100, 200 more samples would make 1100 and the
    // whole block is refused.
    if (writeIndex + n - readIndex > capacity)
    {
        stats.overflowCount.fetch_add (1, std::memory_order_relaxed);
        // Tagging the overflow with its generation means that advancing the generation clears the
        // condition without a separate reset.
        overflowGeneration.store (generation.load (std::memory_order_relaxed), std::memory_order_release);
        return false;
    }

    for (int i = 0; i < n; ++i)
        ring.buffer[static_cast<size_t> ((writeIndex + i) % capacity)] = samples[i];

    // The release store comes after the copy, so a worker that sees the new index also sees the
    // samples.
    ring.writeIndex.store (writeIndex + n, std::memory_order_release);
    stats.samplesWritten.fetch_add (n, std::memory_order_relaxed);
    return true;
}

// Only records the target; the worker moves the read index itself, which keeps that index
// single-writer.
void AsyncAnalysisRunner::skipPending() noexcept
{
    for (auto& ring : rings)
        ring->skipTo.store (ring->writeIndex.load (std::memory_order_relaxed), std::memory_order_release);
}

// Stores the start positions before raising the marker value, so a worker that notices the new
// marker also reads start positions at least that new.
void AsyncAnalysisRunner::startBestWindow() noexcept
{
    for (int ch = 0; ch < channels; ++ch)
        markerSlots[static_cast<size_t> (ch)]->store (
            rings[static_cast<size_t> (ch)]->writeIndex.load (std::memory_order_relaxed), std::memory_order_relaxed);

    const auto start = markerSequence.load (std::memory_order_relaxed);
    markerSequence.store (start + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    markerValue.fetch_add (1, std::memory_order_relaxed);
    markerSequence.store (start + 2, std::memory_order_release);
}

bool AsyncAnalysisRunner::readLatest (int channel, TruePeakSnapshot& out) const noexcept
{
    return channel >= 0 && channel < channels && latest[static_cast<size_t> (channel)]->read (out, channel);
}

bool AsyncAnalysisRunner::readBest (int channel, TruePeakSnapshot& out) const noexcept
{
    return channel >= 0 && channel < channels && best[static_cast<size_t> (channel)]->read (out, channel);
}

void AsyncAnalysisRunner::workerLoop (int channel)
{
    auto& ring = *rings[static_cast<size_t> (channel)];
    auto& stats = *statistics[static_cast<size_t> (channel)];
    auto& latestRecord = *latest[static_cast<size_t> (channel)];
    auto& bestRecord = *best[static_cast<size_t> (channel)];

    CanonicalTruePeakObserver observer;
    std::vector<float> batch (kMaxBatch);
    std::int64_t seenGeneration = -1, localSequence = 0, seenMarker = -1;
    TruePeakSnapshot held;
    bool holding = false;
    int idlePolls = 0;

    for (;;)
    {
        const auto currentGeneration = generation.load (std::memory_order_acquire);
        // The first pass always enters here because the seen value starts at -1. The local
        // sequence restarts with the observer, so both count the same samples.
        if (currentGeneration != seenGeneration)
        {
            seenGeneration = currentGeneration;
            observer.clear();
            localSequence = 0;
            holding = false;
        }

        auto readIndex = ring.readIndex.load (std::memory_order_relaxed);
        auto writeIndex = ring.writeIndex.load (std::memory_order_acquire);
        const auto skipTo = ring.skipTo.load (std::memory_order_acquire);
        if (readIndex < skipTo && writeIndex > readIndex)
        {
            // The skip target may be newer than the write index loaded just before, so it is
            // capped there. Reading at 100 with target 250 and write index 300 skips 150 samples
            // and leaves 50.
            const auto target = std::min (writeIndex, skipTo);
            stats.samplesSkipped.fetch_add (target - readIndex, std::memory_order_relaxed);
            readIndex = target;
            ring.readIndex.store (readIndex, std::memory_order_release);
        }

        const auto available = writeIndex - readIndex;
        if (available <= 0)
        {
            if (stop.load (std::memory_order_acquire))
                return;
            // Backs off in stages: 32 yields, then 100 microsecond sleeps for roughly a second or
            // more, then 5 ms sleeps.
            ++idlePolls;
            if (idlePolls <= kYieldPolls)
                std::this_thread::yield();
            else if (idlePolls <= kShortSleepPolls)
                std::this_thread::sleep_for (std::chrono::microseconds (100));
            else
                std::this_thread::sleep_for (std::chrono::milliseconds (5));
            continue;
        }

        idlePolls = 0;
        const int count = static_cast<int> (std::min<std::int64_t> (available, kMaxBatch));
        for (int i = 0; i < count; ++i)
            batch[static_cast<size_t> (i)] = ring.buffer[static_cast<size_t> ((readIndex + i) % capacity)];
        // The batch is already copied, so the producer may reuse these slots while the observer is
        // still working.
        ring.readIndex.store (readIndex + count, std::memory_order_release);

        // Window marker: a new best-result window drops the held best.
        for (int attempt = 0; attempt < 4; ++attempt)
        {
            const auto before = markerSequence.load (std::memory_order_acquire);
            if ((before & 1u) != 0)
                continue;
            const auto marker = markerValue.load (std::memory_order_relaxed);
            std::atomic_thread_fence (std::memory_order_acquire);
            if (markerSequence.load (std::memory_order_relaxed) != before)
                continue;
            if (marker != seenMarker)
            {
                seenMarker = marker;
                holding = false;
            }
            break;
        }
        const auto markerSlot = markerSlots[static_cast<size_t> (channel)]->load (std::memory_order_relaxed);
        // A refused block leaves a gap in the stream, so results from a generation marked this way
        // don't compete for the best.
        const bool overflowed = overflowGeneration.load (std::memory_order_acquire) == seenGeneration;

        for (int i = 0; i < count; ++i)
        {
            const auto step = observer.push (static_cast<double> (batch[static_cast<size_t> (i)]));
            TruePeakSnapshot s;
            s.peak = step.peak;
            s.position = step.position;
            s.primed = step.primed;
            s.generation = seenGeneration;
            s.channel = channel;
            s.sequence = localSequence++;

            if (sink != nullptr)
                sink->onResult (s);
            latestRecord.write (s, true);

            // Converts the peak position from observer counting to ring counting. For ring sample
            // 1000 and mu 0.25 it gives 952.75, which can lie before the window start even when
            // the sample itself lies after it.
            const double ringPosition = s.position - static_cast<double> (s.sequence)
                                        + static_cast<double> (readIndex + i);
            // The strict comparison keeps the earliest of equal peaks.
            if (s.primed && ! overflowed && ringPosition >= static_cast<double> (markerSlot)
                && (! holding || s.peak > held.peak))
            {
                held = s;
                holding = true;
            }
        }

        // Published once per batch. After a window change the old record stays readable until a
        // new result qualifies.
        if (holding)
            bestRecord.write (held, true);
        stats.samplesProcessed.fetch_add (count, std::memory_order_relaxed);
    }
}
} // namespace kavrin::dsp
