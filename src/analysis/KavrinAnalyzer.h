#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>

#include "analysis/MetricHistoryBuffer.h"
#include "analysis/MonoFoldWindowAnalyzer.h"
#include "analysis/SustainedDcFilter.h"
#include "analysis/TruePeakTracker.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <limits>
#include <vector>

// Output analyzer fed from the audio thread while an editor is open. It turns
// the processed output into smoothed left/right spectra that the editor reads
// without locks, and serves reset requests raised from other threads at the
// start of the next push.
//
// Threads: the constructor, prepare and the destructor run on the message
// thread while pushBlock is not running; requestReset runs on the message thread
// at any time; pushBlock runs on the audio thread; readers of the published
// spectra may run anywhere at any time.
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
    using TruePeakTracker = ::TruePeakTracker;

    // One biquad in transposed direct form II.
    struct Biquad
    {
        float b0 = 1.0f, b1 = 0.0f, b2 = 0.0f, a1 = 0.0f, a2 = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;

        float process (float x) noexcept
        {
            const float y = b0 * x + s1;
            s1 = b1 * x - a1 * y + s2;
            s2 = b2 * x - a2 * y;
            return y;
        }
    };

    // The loudness pre-filter at a sample rate: a high-frequency shelf followed
    // by a high-pass with the standard [1, -2, 1] numerator.
    static std::array<Biquad, 2> makeKWeighting (double fs) noexcept;

    // The sustained-DC filter (inert here: its window is 0 seconds).
    using SustainedDcFilter = ::SustainedDcFilter;

    enum class EventType : std::int32_t
    {
        clip = 0,
        truePeakOver = 1,
        sustainedDc = 2
    };

    struct AnalysisEvent
    {
        EventType type = EventType::clip;
        double timeSeconds = 0.0;
        double positionSeconds = 0.0;
        bool hasPosition = false;
        bool nearStart = false;
        double durationSeconds = 0.0;
        float level = 0.0f;
        bool closed = false;
    };

    // An accumulating report window, published as a whole under a sequence counter.
    class DeliveryWindow
    {
    public:
        struct Report
        {
            std::int64_t elapsedSamples = 0;
            bool truePeakValid = false;
            bool truePeakComplete = true;
            std::int64_t truePeakSkippedSamples = 0;
            float truePeakDb = kEmptyLevelDb;
            double truePeakTime = 0.0, truePeakPosition = 0.0;
            bool truePeakHasPosition = false, truePeakNearStart = false;
            bool correlationValid = false;
            float correlationMin = 1.0f;
            double correlationMinTime = 0.0, correlationMinPosition = 0.0;
            bool correlationMinHasPosition = false;
            std::int64_t clippedSamples = 0, clipEvents = 0, clippedSamplesInEvents = 0;
            std::int64_t truePeakOverEvents = 0, truePeakOverSamples = 0;
            bool sustainedDcDetected = false, sustainedDcSettled = false;
            float dcLeftValue = 0.0f, dcRightValue = 0.0f, dcLeftPeak = 0.0f, dcRightPeak = 0.0f;
            double dcLeftTime = 0.0, dcLeftPosition = 0.0;
            bool dcLeftHasPosition = false;
            double dcRightTime = 0.0, dcRightPosition = 0.0;
            bool dcRightHasPosition = false;
        };

        struct DcDetector
        {
            int sign = 0;
            std::int64_t runStart = 0;
            bool runSustained = false;
            bool eventRecorded = false;
            double largest = 0.0, signedValue = 0.0;
            std::int64_t sampleIndex = 0;
        };

        // Clears the accumulated state (audio thread or message thread) and publishes it.
        void reset() noexcept;
        void publish() noexcept;
        bool readReport (Report& out, int maxAttempts = kReadAttempts) const noexcept;

        void noteSustainedDc (double dl, double dr, std::int64_t settle, std::int64_t minimumRun) noexcept;

        Report state;             // the accumulating figures
        double truePeakMax = 0.0; // linear
        std::int64_t dcSampleCounter = 0;
        std::array<DcDetector, 2> dc;

    private:
        static constexpr size_t kReportWords = (sizeof (Report) + 7) / 8;
        std::atomic<std::uint32_t> reportSequence { 0 };
        std::array<std::atomic<std::uint64_t>, kReportWords> report {};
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

    // Message thread, also while pushBlock runs: clears the metric histories
    // (under their locks) and asks the audio thread to reset the spectra, the
    // meters and the sample history at its next push.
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

    // Writes one record into the event log (the oldest record is overwritten)
    // and returns its slot.
    int logEvent (const AnalysisEvent& e) noexcept;

    // Stereo correlation of the smoothed level accumulators, in [-1, 1]; 1 for silence.
    float getCorrelation() const noexcept;

    //==========================================================================
    SpectrumAnalyzer auxSpectrum, monoSpectrum, leftSpectrum, rightSpectrum;
    bool spectraEnabled = false;

    // Meter figures (linear unless named in dB).
    float samplePeakHold = 0.0f, leftPeakHold = 0.0f, rightPeakHold = 0.0f;
    float levelMeanSquare = 0.0f;
    float correlationCross = 0.0f, correlationLeftPower = 0.0f, correlationRightPower = 0.0f;
    float crestFactorDb = kEmptyLevelDb, truePeakShortDb = kEmptyLevelDb, truePeakLongDb = kEmptyLevelDb;

    TruePeakTracker auxTruePeakTracker, truePeakTracker;
    bool truePeakEnabled = false, auxTruePeakEnabled = false, truePeakDirectMode = false;

    // 100 ms windows: crest factor over the newest ten, true-peak maxima over the newest 4 and 30.
    static constexpr int kWindowRing = 30;
    int windowLength = 4410;
    std::array<float, kWindowRing> windowPeaks {};
    std::array<double, kWindowRing> windowEnergy {};
    std::array<int, kWindowRing> windowSampleCounts {};
    int windowIndex = 0, windowFill = 0;
    float currentWindowPeak = 0.0f;
    double currentWindowEnergy = 0.0;
    int currentWindowSamples = 0;
    std::array<float, kWindowRing> truePeakWindowDb {};
    int truePeakWindowIndex = 0, truePeakWindowFill = 0;
    float currentTruePeakDb = kEmptyLevelDb;
    std::int64_t truePeakWindowSamples = 0;

    kavrin::dsp::MonoFoldWindowAnalyzer overallMonoFold, deliveryMonoFold;
    bool monoFoldEnabled = false, overallMonoFoldEnabled = true, deliveryMonoFoldEnabled = false;
    double monoFoldWindowSeconds = 0.05, monoFoldBucketSeconds = 0.01;

    std::vector<float> historyLeft, historyRight;
    int historyWriteIndex = 0;

    // K-weighted loudness: mean squares summed over the channels, momentary over
    // 400 ms and short-term over 3 s, one value per 100 ms.
    static constexpr int kLoudnessHistoryCapacity = 144000;
    static constexpr int kMomentaryBlocks = 4;
    static constexpr int kShortTermBlocks = 30;
    std::array<std::array<Biquad, 2>, 2> kWeighting {};
    std::array<double, 2> loudnessBlockSum {};
    int loudnessBlockSamples = 0, loudnessBlockLength = 4410;
    std::array<double, kMomentaryBlocks> momentaryLeft {}, momentaryRight {};
    std::array<int, kMomentaryBlocks> momentaryCounts {};
    int momentaryIndex = 0, momentaryFill = 0;
    std::array<double, kShortTermBlocks> shortTermLeft {}, shortTermRight {};
    std::array<int, kShortTermBlocks> shortTermCounts {};
    int shortTermIndex = 0, shortTermFill = 0;
    std::vector<float> momentaryHistory, shortTermHistory;
    int momentaryCount = 0, shortTermCount = 0;
    bool loudnessHistoryFull = false;
    std::atomic<int> loudnessGeneration { 0 };
    std::vector<double> integratedWork;
    float integratedLoudnessDb = kEmptyLevelDb;
    int integratedGateStart = -1, integratedGateEnd = -1, integratedBlocks = 0;
    double loudnessSampleRate = 44100.0;

    std::array<MetricHistoryBuffer, kNumMetricHistories> histories;
    std::atomic<std::int64_t> samplesAnalysed { 0 };

    double dcEstimateLeft = 0.0, dcEstimateRight = 0.0;
    double dcCoefficient = 1.0, dcInputGain = 1.0;
    SustainedDcFilter sustainedDcFilter;
    double sustainedDcWindowSeconds = 0.0;

    DeliveryWindow overallWindow, deliveryWindow;

    struct ClipTracker
    {
        bool active = false;
        std::int64_t holdRemaining = 0, start = 0;
    };
    struct OverTracker
    {
        bool active = false;
        std::int64_t holdRemaining = 0, start = 0;
        float maxLinear = 0.0f;
    };
    static constexpr int kEventCapacity = 512;
    ClipTracker clipEvent;
    OverTracker truePeakOverEvent;
    std::array<AnalysisEvent, kEventCapacity> events {};
    int eventWriteIndex = 0;
    std::int64_t eventCount = 0;
    int openClipEvent = -1, openTruePeakEvent = -1;

    std::vector<double> truePeakValues, truePeakPositions;
    std::vector<std::uint8_t> clipFlags;
    std::int64_t truePeakClock = 0;

    // Transport block (nothing fills it here; it keeps "not valid").
    bool transportValid = false, transportPlaying = false, transportHasPosition = false;
    std::int64_t transportPosition = 0;
    bool wasPlaying = false, expectedPositionValid = false;
    std::int64_t expectedPosition = 0;
    bool firstPositionValid = false;
    std::int64_t firstPosition = std::numeric_limits<std::int64_t>::min();
    bool deliveryStartValid = false;
    std::int64_t deliveryStartPosition = std::numeric_limits<std::int64_t>::min();
    std::atomic<std::int64_t> deliveryGeneration { 0 };

    bool dcWarningEnabled = false;
    float dcWarningOnThreshold = 0.0f, dcWarningOffThreshold = 0.0f;
    double dcWarningHoldSeconds = 0.0;
    bool dcWarningActive = false;
    std::int64_t dcWarningCounter = 0;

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
    void clearLoudness() noexcept;
    void clearWindowsAndTruePeakFigures() noexcept;
    void clearTruePeakWindows() noexcept;
    void checkTransportRestart (int numSamples) noexcept;
    // The measurements of one chunk of a block, in this order (left and right already
    // made finite; right is left for one channel).
    void measureChunk (const juce::AudioBuffer<float>& block, int start, int n, const float* left, const float* right,
                       int channels) noexcept;
    // Block peaks; channels beyond the second count towards the overall peak and level only.
    void measureBlockPeaks (const juce::AudioBuffer<float>& block, int start, int n, const float* left,
                            const float* right, bool oneChannel) noexcept;
    // Sums of squares, the DC estimates, correlation sums, clip flags and the sample history.
    void measureSamples (const float* left, const float* right, int n, bool oneChannel, double sr) noexcept;
    // The crest factor over the newest ten 100 ms windows.
    void measureCrestWindows (const float* left, const float* right, int n, bool oneChannel) noexcept;
    void measureSpectra (const float* left, const float* right, int n) noexcept;
    // K-weighted momentary and short-term loudness, one value per 100 ms.
    void measureLoudness (const float* left, const float* right, int n, bool oneChannel) noexcept;
    void trackClipEvents (int start, int n, double sr) noexcept;

    // The inert periphery (KavrinAnalyzerPeriphery.cpp).
    TruePeakTracker::Collected measureTruePeak (const float* left, const float* right, int n) noexcept;
    void watchSustainedDc (double left, double right, double sr) noexcept;
    // On the samples as the host delivered them.
    void measureMonoFold (const juce::AudioBuffer<float>& block, int start, int n) noexcept;
    void measureTruePeakWindows (const TruePeakTracker::Collected& collected) noexcept;
    // True-peak gaps and over events.
    void trackTruePeakOvers (const TruePeakTracker::Collected& collected, double sr) noexcept;
    void finishBlock (int numSamples, int numChannels) noexcept;
    void closeOverEvent (std::int64_t clock) noexcept;

    // Per-block accumulators.
    float blockPeak = 0.0f, blockPeakLeft = 0.0f, blockPeakRight = 0.0f;
    double blockSumSquares = 0.0, blockSumLR = 0.0, blockSumLL = 0.0, blockSumRR = 0.0;
    std::int64_t blockClipped = 0, blockClipEvents = 0, blockClippedInEvents = 0;
    std::int64_t blockOverEvents = 0, blockOverSamples = 0;
    double blockTruePeakMax = 0.0, blockTruePeakPosition = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (KavrinAnalyzer)
};
