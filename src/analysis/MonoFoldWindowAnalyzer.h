#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

namespace kavrin::dsp
{
// Measures how a stereo signal survives a fold to mono over sliding windows
// built from short buckets: channel powers, correlation, the power of the mono
// sum against the mean channel power and the resulting loss in dB. The last 256
// window reports are kept in a ring.
//
// Threads: prepare on the message thread while no audio runs; feed, closeBucket
// and reset on the audio thread.
class MonoFoldWindowAnalyzer
{
public:
    static constexpr int kWindowRingSize = 256;
    static constexpr std::int64_t kMaxBuckets = 4096;
    static constexpr std::int64_t kMaxWindowSamples = 4194304;
    static constexpr double kEmptySampleRate = 48000.0;

    enum Flags : std::int32_t
    {
        kFlagMonoCancels = 1 << 0,
        kFlagNonFiniteInput = 1 << 8,
        kFlagOutOfRange = 1 << 16
    };

    struct Window
    {
        std::int64_t generation = 0;
        std::int64_t startSample = 0;
        std::int64_t endSample = 0;
        std::int64_t lengthSamples = 0;
        std::int64_t startPlusEnd = 0;
        double meanSquareLeft = 0.0;
        double meanSquareRight = 0.0;
        double meanProduct = 0.0;
        bool leftActive = false;
        bool rightActive = false;
        bool correlationValid = false;
        double correlation = 0.0;
        bool foldValid = false;
        double foldCoefficient = 0.0;
        double monoGain = 0.0;
        double monoGainDb = 0.0;
        double foldLossDb = 0.0;
        std::int32_t flags = 0;
    };

    // Sizes everything for windows of windowSeconds made of buckets of
    // bucketSeconds. An unusable configuration leaves the analyzer empty.
    void prepare (double newSampleRate, double windowSeconds, double bucketSeconds);

    // Returns to the empty state (nothing allocated, inactive).
    void makeEmpty();

    // Starts a new generation: drops every accumulated sample and bucket; the
    // window ring keeps its records.
    void reset (std::int64_t newStartSample) noexcept;

    // Adds n samples of each channel (as the host delivered them: non-finite
    // values count as 0 and mark the window).
    void feed (const float* left, const float* right, int n) noexcept;

    // Closes the open bucket and, once a full window of buckets exists, writes a
    // window record. Returns that window's fold loss in dB (NaN without a window).
    double closeBucket() noexcept;

    // The record written n windows ago (0 = newest); only valid for n < windowsWritten().
    const Window& recentWindow (int n) const noexcept;
    std::int64_t windowsWritten() const noexcept { return windowWriteIndex; }

    double sampleRate = kEmptySampleRate;
    std::int64_t bucketSamples = 0;
    std::int64_t bucketsPerWindow = 0;
    std::int64_t windowSamples = 0;

    std::vector<double> bucketLeftPower, bucketRightPower, bucketProduct;
    std::vector<std::uint8_t> bucketNonFinite;
    std::vector<float> leftSamples, rightSamples;

    double openLeftPower = 0.0, openRightPower = 0.0, openProduct = 0.0;
    bool openNonFinite = false;
    std::int64_t bucketFill = 0;
    std::int64_t bucketsClosed = 0;
    std::int64_t samplesWritten = 0;
    std::atomic<std::int64_t> samplesWrittenPublished { 0 };
    std::atomic<std::int64_t> generation { 0 };

    std::vector<Window> windows;
    std::int64_t windowWriteIndex = 0;
    std::int64_t startSample = 0;
    bool active = false;

private:
    void clearAccumulators() noexcept;
};
} // namespace kavrin::dsp
