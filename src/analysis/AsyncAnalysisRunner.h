#pragma once

#include "analysis/CanonicalTruePeakObserver.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

namespace kavrin::dsp
{
struct TruePeakSnapshot
{
    double peak = 0.0;
    double position = 0.0;
    bool primed = false;
    std::int64_t generation = 0;
    int channel = 0;
    std::int64_t sequence = 0;
};

// Receives every result a worker produces, on that worker's thread.
class ResultSink
{
public:
    virtual ~ResultSink() = default;
    virtual void onResult (const TruePeakSnapshot& snapshot) = 0;
};

// Runs the true-peak observer off the audio thread: the audio thread writes
// samples into one single-producer/single-consumer ring per channel and one
// worker thread per channel turns them into results for the sink. The audio
// thread never waits for the workers; when they fall behind by a whole ring
// the write is refused and counted as an overflow.
class AsyncAnalysisRunner
{
public:
    static constexpr int kMaxBatch = 512;

    // Sizes the rings; no thread runs until start().
    AsyncAnalysisRunner (double sampleRate, int channels, std::int64_t capacity, ResultSink* sink);
    ~AsyncAnalysisRunner();

    void start();
    void stopAndJoin();

    // Audio thread. Queues n samples for a channel, or counts an overflow and
    // queues nothing when the ring lacks room. Returns whether it was queued.
    bool write (int channel, const float* samples, int n) noexcept;

    // Audio thread. Makes the workers skip everything queued so far.
    void skipPending() noexcept;

    // Audio thread. Starts a new generation; workers restart their observers
    // and results of older generations are to be ignored.
    void advanceGeneration() noexcept { generation.fetch_add (1, std::memory_order_acq_rel); }

    bool overflowedThisGeneration() const noexcept
    {
        return overflowGeneration.load (std::memory_order_acquire) == generation.load (std::memory_order_acquire);
    }

    // Starts a new best-result window from the samples queued from now on.
    void startBestWindow() noexcept;

    // Any thread: consistent copies of the published per-channel records.
    bool readLatest (int channel, TruePeakSnapshot& out) const noexcept;
    bool readBest (int channel, TruePeakSnapshot& out) const noexcept;

    int getNumChannels() const noexcept { return channels; }

    const double sampleRate;
    const int channels;
    const std::int64_t capacity;
    ResultSink* const sink;

    std::atomic<std::int64_t> generation { 1 };
    std::atomic<std::int64_t> overflowGeneration { 0 };
    std::atomic<bool> stop { false };

    struct Statistics
    {
        std::atomic<std::int64_t> samplesOffered { 0 }, samplesWritten { 0 }, samplesProcessed { 0 },
            samplesSkipped { 0 }, overflowCount { 0 };
    };
    std::vector<std::unique_ptr<Statistics>> statistics;

private:
    struct Ring
    {
        std::vector<float> buffer;
        std::atomic<std::int64_t> writeIndex { 0 }, readIndex { 0 }, skipTo { 0 };
    };

    // One result published under a sequence counter (odd while being written).
    struct PublishedRecord
    {
        std::atomic<std::uint32_t> sequence { 0 };
        std::atomic<bool> valid { false }, primed { false };
        std::atomic<double> peak { 0.0 }, position { 0.0 };
        std::atomic<std::int64_t> generation { 0 }, resultSequence { 0 };

        void write (const TruePeakSnapshot& s, bool isValid) noexcept;
        bool read (TruePeakSnapshot& out, int channel) const noexcept;
    };

    void workerLoop (int channel);

    std::vector<std::unique_ptr<Ring>> rings;
    std::vector<std::unique_ptr<PublishedRecord>> latest, best;
    std::vector<std::unique_ptr<std::atomic<std::int64_t>>> markerSlots;
    std::atomic<std::uint32_t> markerSequence { 0 };
    std::atomic<std::int64_t> markerValue { 1 };
    std::vector<std::thread> threads;
};
} // namespace kavrin::dsp
