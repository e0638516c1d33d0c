#pragma once

#include "analysis/AsyncAnalysisRunner.h"
#include "analysis/CanonicalTruePeakObserver.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

// Inter-sample (true) peak estimate of a two-channel signal. In direct mode a
// cheap screen bounds every sample interval and only intervals that could
// matter are refined on the audio thread; in asynchronous mode one worker per
// channel refines every interval and the audio thread only queues samples and
// collects results. Results lag the input by 47 samples plus a fraction.
class TruePeakTracker
{
public:
    static constexpr int kChannels = 2;
    static constexpr int kHistory = 95;
    static constexpr int kWarmUpPositions = kavrin::dsp::CanonicalTruePeakObserver::kLatency;
    static constexpr double kForcedRefineThreshold = 0.9660508632659912; // -0.3 dB

    struct Result
    {
        double peak = 0.0;
        double position = 0.0;
        bool primed = false;
    };

    // Per-chunk outcome handed to the block measurements.
    struct Collected
    {
        int results = 0;                    // values written
        std::int64_t positionsConsumed = 0; // stream positions taken (warm-up included)
        std::int64_t gap = 0;               // samples skipped after an overflow
        double maximum = 0.0;               // first largest result
        double maximumPosition = 0.0;
    };

    // A single-producer/single-consumer ring of results, tagged with the
    // generation they belong to so that nothing from before a reset is taken after it.
    class ResultRing
    {
    public:
        void allocate (int capacity);
        void release();
        bool push (const Result& r, std::int64_t generation) noexcept; // producer
        std::int64_t size() const noexcept;                            // consumer
        std::int64_t frontGeneration() const noexcept;                 // consumer, size() > 0
        Result pop() noexcept;                                         // consumer, size() > 0
        void discardAll() noexcept;                                    // consumer: read count catches up
        int capacity() const noexcept { return static_cast<int> (entries.size()); }

    private:
        struct Entry
        {
            Result result;
            std::int64_t generation = 0;
        };
        std::vector<Entry> entries;
        std::atomic<std::int64_t> writeCount { 0 }, readCount { 0 };
    };

    class Sink : public kavrin::dsp::ResultSink
    {
    public:
        void onResult (const kavrin::dsp::TruePeakSnapshot& snapshot) override;

        std::array<ResultRing, kChannels>* results = nullptr;
        int channelCount = kChannels;
        kavrin::dsp::AsyncAnalysisRunner* runner = nullptr;
    };

    TruePeakTracker() = default;
    ~TruePeakTracker();

    // Message thread, while no audio runs. Allocates everything both modes need
    // for chunks of up to samplesPerBlock; a disabled tracker allocates nothing.
    void prepare (double newSampleRate, int samplesPerBlock, bool shouldBeEnabled, bool useDirectMode);

    // Stops the workers and frees everything prepare made.
    void release();

    // Clears results and state without freeing (audio thread or message thread).
    void reset() noexcept;

    bool isActive() const noexcept { return prepared && enabled; }

    // Audio thread: feeds one chunk of both channels. Never allocates; chunks
    // longer than the prepared block are processed in pieces.
    void feed (const float* left, const float* right, int n) noexcept;

    // Audio thread: collects up to capacity combined results into values and
    // positions and updates the hold.
    Collected collect (double* values, double* positions, int capacity) noexcept;

    // Direct mode: refines the interval ending at chunk sample index of a
    // channel and returns its stream position.
    double refineDirect (int channel, int index, double bound) noexcept;

    std::unique_ptr<kavrin::dsp::AsyncAnalysisRunner> runner;
    std::array<std::unique_ptr<kavrin::dsp::CanonicalTruePeakObserver>, kChannels> observers;
    bool directMode = false;

    std::array<ResultRing, kChannels> results;
    Sink sink;

    float hold = 0.0f;
    double sampleRate = 44100.0;
    int blockSize = 1;

    std::int64_t resultsTaken = 0, warmupDropped = 0, samplesFed = 0, samplesConsumed = 0, samplesSkippedTotal = 0;
    bool prepared = false;
    bool enabled = false;

private:
    struct DirectChannel
    {
        std::vector<double> samples; // kHistory history samples, then the chunk
        std::vector<double> bounds;
        std::vector<std::uint8_t> refined;
        std::vector<double> refinedPeaks, refinedPositions;
        int fedUpTo = -1; // chunk index the observer has been fed up to (exclusive)
    };

    void feedDirect (const float* left, const float* right, int n) noexcept;
    void clearDirectState() noexcept;
    std::int64_t currentGeneration() const noexcept;

    std::array<DirectChannel, kChannels> direct;
    std::vector<double> screenWork;
    std::int64_t streamPosition = 0;
    int historyFill = 0;
};
