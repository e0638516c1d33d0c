#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "analysis/MetricHistoryBuffer.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

// Output analyzer fed from the audio thread while an editor is open. It turns
// the processed output into smoothed left/right spectra that the editor reads
// without locks, and serves reset requests raised from other threads at the
// start of the next push.
//
// Threads: the constructor, prepare, requestReset and the destructor run on the
// message thread while pushBlock is not running; pushBlock runs on the audio
// thread; readers of the published spectra may run anywhere at any time.
class KavrinAnalyzer
{
public:
    static constexpr int kFftOrder = 11;
    static constexpr int kFftSize = 1 << kFftOrder;
    static constexpr int kNumBins = kFftSize / 2;
    static constexpr float kFloorDb = -100.0f;
    static constexpr float kRisingCoefficient = 0.6f;
    static constexpr float kFallingCoefficient = 0.1f;
    // A reader gives up after this many tries per spectrum (first try and three retries).
    static constexpr int kReadAttempts = 4;
    static constexpr int kHistoryLength = 8192;
    static constexpr int kNumMetricHistories = 6;
    static constexpr float kEmptyLevelDb = -144.0f;

    //==========================================================================
    // Hann-windowed 2048-point magnitude spectrum in dB with rising/falling
    // smoothing, published under a sequence counter.
    class SpectrumAnalyzer
    {
    public:
        SpectrumAnalyzer();

        // Audio thread. Appends samples; every 2048 collected samples make one frame.
        void pushSamples (const float* samples, int count) noexcept;

        // Empties the collector, drops the smoothed spectrum to the floor and publishes it.
        void reset() noexcept;

        // Sets every smoothed bin to one value (not published until publish()).
        void fillSmoothed (float db) noexcept;

        // Sole writer: copies the smoothed spectrum to the published one.
        void publish() noexcept;

        // Any thread. Copies the published spectrum into destination (kNumBins
        // floats) if a consistent copy is obtained within maxAttempts tries;
        // otherwise returns false and leaves destination untouched.
        bool readPublished (float* destination, int maxAttempts = kReadAttempts) const noexcept;

        std::uint32_t getPublishSequence() const noexcept { return publishSequence.load (std::memory_order_acquire); }
        int getFifoIndex() const noexcept { return fifoIndex; }

    private:
        void computeFrame() noexcept;

        juce::dsp::FFT fft;
        juce::dsp::WindowingFunction<float> window;
        std::array<float, kFftSize> fifo {};
        int fifoIndex = 0;
        std::array<float, 2 * kFftSize> fftData {};
        std::array<float, kNumBins> smoothedDb {};
        std::array<std::atomic<float>, kNumBins> publishedDb;
        std::atomic<std::uint32_t> publishSequence { 0 };

        JUCE_DECLARE_NON_COPYABLE (SpectrumAnalyzer)
    };

    //==========================================================================
    KavrinAnalyzer();
    ~KavrinAnalyzer() = default;

    // Message thread, while no audio runs. Sizes the scratch buffers for blocks
    // of up to samplesPerBlock (longer blocks are analysed in chunks), returns
    // every spectrum to the floor and raises the report and analysis resets.
    void prepare (double newSampleRate, int samplesPerBlock);

    // Audio thread: analyses one processed output block. The flag is not used.
    // Never allocates, locks or waits.
    void pushBlock (const juce::AudioBuffer<float>& block, bool flag) noexcept;

    // Message thread, while pushBlock is not running: clears the meters and
    // histories and asks the audio thread to reset the spectra at its next push.
    void requestReset();

    // Clears the six metric histories, each under its own lock.
    void resetHistory() noexcept;

    // True from the moment an analysis reset is requested until the audio
    // thread has served it; displays show the floor meanwhile.
    bool isAnalysisResetPending() const noexcept;

    // Editor helper: copies the left and right display spectra (kNumBins floats
    // each). While an analysis reset is pending both read as the floor. A
    // spectrum that cannot be copied consistently keeps its previous values in
    // the destination; the result is false in that case.
    bool readDisplaySpectra (float* leftDestination, float* rightDestination) const noexcept;

    //==========================================================================
    SpectrumAnalyzer auxSpectrum, monoSpectrum, leftSpectrum, rightSpectrum;
    bool spectraEnabled = false;

    // Meter figures (linear unless named in dB).
    float samplePeakHold = 0.0f, leftPeakHold = 0.0f, rightPeakHold = 0.0f;
    float levelMeanSquare = 0.0f;
    float correlationCross = 0.0f, correlationLeftPower = 0.0f, correlationRightPower = 0.0f;
    float crestFactorDb = kEmptyLevelDb, truePeakShortDb = kEmptyLevelDb, truePeakLongDb = kEmptyLevelDb;
    double dcEstimateLeft = 0.0, dcEstimateRight = 0.0;

    std::vector<float> historyLeft, historyRight;
    int historyWriteIndex = 0;

    std::array<MetricHistoryBuffer, kNumMetricHistories> histories;
    std::atomic<std::int64_t> samplesAnalysed { 0 };

    std::atomic<std::uint32_t> reportResetRequest { 0 }, reportResetAck { 0 };
    std::atomic<std::uint32_t> deliveryResetRequest { 0 }, deliveryResetAck { 0 };
    std::atomic<std::uint32_t> analysisResetRequest { 0 }, analysisResetAck { 0 };
    std::atomic<std::uint32_t> reportResetSeen { 0 }, deliveryResetSeen { 0 }, analysisResetSeen { 0 };

    juce::AudioBuffer<float> monoScratch { 1, 0 };
    juce::AudioBuffer<float> stereoScratch { 2, 0 };

    double sampleRate = 44100.0;
    int blockSize = 0;

private:
    void serveResetRequests() noexcept;
    void resetReport() noexcept;
    void resetDelivery() noexcept;
    void resetAnalysis() noexcept;
    void clearMeters() noexcept;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrinAnalyzer)
};
