#include "analysis/KavrinAnalyzer.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr std::array<std::int32_t, KavrinAnalyzer::kNumMetricHistories> kHistoryOptions { 0, 1, 1, 0, 0, 0 };

inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

// Serves one request/acknowledge pair: a request counter that moved since the
// last visit triggers the reset once, however often it was raised meanwhile.
template <typename ResetFn>
void serveRequest (std::atomic<std::uint32_t>& request, std::atomic<std::uint32_t>& seen,
                   std::atomic<std::uint32_t>& ack, ResetFn&& reset) noexcept
{
    const auto requested = request.load (std::memory_order_acquire);
    if (requested == seen.load (std::memory_order_relaxed))
        return;

    seen.store (requested, std::memory_order_relaxed);
    reset();
    ack.store (requested, std::memory_order_release);
}
} // namespace

//==============================================================================
KavrinAnalyzer::SpectrumAnalyzer::SpectrumAnalyzer()
    : fft (kFftOrder),
      window (static_cast<size_t> (kFftSize), juce::dsp::WindowingFunction<float>::hann, true)
{
    // Nothing has been measured yet: until the first frame the display shows the
    // floor, not 0 dB across the whole plot.
    smoothedDb.fill (kFloorDb);
    for (auto& bin : publishedDb)
        bin.store (kFloorDb, std::memory_order_relaxed);
}

void KavrinAnalyzer::SpectrumAnalyzer::pushSamples (const float* samples, int count) noexcept
{
    if (samples == nullptr || count < 1)
        return;

    int done = 0;
    while (done < count)
    {
        const int take = std::min (count - done, kFftSize - fifoIndex);
        std::copy (samples + done, samples + done + take, fifo.begin() + fifoIndex);
        fifoIndex += take;
        done += take;

        if (fifoIndex == kFftSize)
        {
            computeFrame();
            fifoIndex = 0;
        }
    }
}

void KavrinAnalyzer::SpectrumAnalyzer::computeFrame() noexcept
{
    std::copy (fifo.begin(), fifo.end(), fftData.begin());
    std::fill (fftData.begin() + kFftSize, fftData.end(), 0.0f);

    window.multiplyWithWindowingTable (fftData.data(), static_cast<size_t> (kFftSize));
    fft.performFrequencyOnlyForwardTransform (fftData.data(), false);

    constexpr float scale = 1.0f / static_cast<float> (kFftSize);
    for (int k = 0; k < kNumBins; ++k)
    {
        const float magnitude = fftData[static_cast<size_t> (k)] * scale;
        const float newDb = magnitude > 0.0f ? std::max (20.0f * std::log10 (magnitude), kFloorDb)
                                             : kFloorDb; // zero or NaN

        float& smoothed = smoothedDb[static_cast<size_t> (k)];
        const float coefficient = newDb > smoothed ? kRisingCoefficient : kFallingCoefficient;
        smoothed = smoothed + (newDb - smoothed) * coefficient;
    }

    publish();
}

void KavrinAnalyzer::SpectrumAnalyzer::reset() noexcept
{
    fifo.fill (0.0f);
    fifoIndex = 0;
    fillSmoothed (kFloorDb);
    publish();
}

void KavrinAnalyzer::SpectrumAnalyzer::fillSmoothed (float db) noexcept
{
    smoothedDb.fill (db);
}

void KavrinAnalyzer::SpectrumAnalyzer::publish() noexcept
{
    // The odd counter must be visible before any payload word: the release fence
    // orders the odd store ahead of the relaxed payload stores, so a reader that
    // sees any new value also sees the counter change on its second load.
    const auto start = publishSequence.load (std::memory_order_relaxed);
    publishSequence.store (start + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);

    for (int k = 0; k < kNumBins; ++k)
        publishedDb[static_cast<size_t> (k)].store (smoothedDb[static_cast<size_t> (k)], std::memory_order_relaxed);

    publishSequence.store (start + 2, std::memory_order_release);
}

bool KavrinAnalyzer::SpectrumAnalyzer::readPublished (float* destination, int maxAttempts) const noexcept
{
    std::array<float, kNumBins> copy;

    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        const auto before = publishSequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;

        for (int k = 0; k < kNumBins; ++k)
            copy[static_cast<size_t> (k)] = publishedDb[static_cast<size_t> (k)].load (std::memory_order_relaxed);

        std::atomic_thread_fence (std::memory_order_acquire);
        if (publishSequence.load (std::memory_order_relaxed) == before)
        {
            std::copy (copy.begin(), copy.end(), destination);
            return true;
        }
    }

    return false;
}

//==============================================================================
KavrinAnalyzer::KavrinAnalyzer()
    : historyLeft (static_cast<size_t> (kHistoryLength), 0.0f),
      historyRight (static_cast<size_t> (kHistoryLength), 0.0f)
{
}

void KavrinAnalyzer::prepare (double newSampleRate, int samplesPerBlock)
{
    sampleRate = newSampleRate;
    blockSize = samplesPerBlock;

    for (auto* spectrum : { &auxSpectrum, &monoSpectrum, &leftSpectrum, &rightSpectrum })
    {
        spectrum->reset();
        spectrum->fillSmoothed (kFloorDb);
        spectrum->publish();
    }

    const int scratchSize = std::max (samplesPerBlock, 1);
    monoScratch.setSize (1, scratchSize);
    stereoScratch.setSize (2, scratchSize);
    stereoScratch.clear();

    for (size_t i = 0; i < histories.size(); ++i)
        histories[i].prepare (kHistoryOptions[i]);

    requestReset();
    spectraEnabled = true;
}

void KavrinAnalyzer::pushBlock (const juce::AudioBuffer<float>& block, bool) noexcept
{
    const int numChannels = block.getNumChannels();
    const int numSamples = block.getNumSamples();

    if (numChannels < 1 || numSamples < 0
        || stereoScratch.getNumSamples() < 1 || monoScratch.getNumSamples() < 1)
        return;

    serveResetRequests();

    const int channels = std::min (numChannels, 2);
    const int chunk = stereoScratch.getNumSamples();

    for (int start = 0; start < numSamples;)
    {
        const int n = std::min (numSamples - start, chunk);

        for (int ch = 0; ch < channels; ++ch)
        {
            const float* in = block.getReadPointer (ch, start);
            float* out = stereoScratch.getWritePointer (ch);
            for (int i = 0; i < n; ++i)
                out[i] = finiteOrZero (in[i]);
        }

        const float* left = stereoScratch.getReadPointer (0);
        const float* right = channels > 1 ? stereoScratch.getReadPointer (1) : left;

        if (spectraEnabled)
        {
            leftSpectrum.pushSamples (left, n);
            rightSpectrum.pushSamples (right, n);
        }

        float* mono = monoScratch.getWritePointer (0);
        std::copy (left, left + n, mono);
        if (channels > 1)
        {
            const float gain = 1.0f / static_cast<float> (channels);
            for (int i = 0; i < n; ++i)
                mono[i] = (mono[i] + right[i]) * gain;
        }
        monoSpectrum.pushSamples (mono, n);

        start += n;
    }

    samplesAnalysed.fetch_add (numSamples, std::memory_order_relaxed);
}

void KavrinAnalyzer::requestReset()
{
    clearMeters();
    dcEstimateLeft = 0.0;
    dcEstimateRight = 0.0;
    std::fill (historyLeft.begin(), historyLeft.end(), 0.0f);
    std::fill (historyRight.begin(), historyRight.end(), 0.0f);
    resetHistory();
    samplesAnalysed.store (0, std::memory_order_relaxed);

    reportResetRequest.fetch_add (1, std::memory_order_acq_rel);
    analysisResetRequest.fetch_add (1, std::memory_order_acq_rel);
}

void KavrinAnalyzer::resetHistory() noexcept
{
    for (auto& history : histories)
        history.clear();
}

bool KavrinAnalyzer::isAnalysisResetPending() const noexcept
{
    return analysisResetRequest.load (std::memory_order_acquire)
           != analysisResetAck.load (std::memory_order_acquire);
}

bool KavrinAnalyzer::readDisplaySpectra (float* leftDestination, float* rightDestination) const noexcept
{
    if (isAnalysisResetPending())
    {
        std::fill (leftDestination, leftDestination + kNumBins, kFloorDb);
        std::fill (rightDestination, rightDestination + kNumBins, kFloorDb);
        return true;
    }

    const bool leftRead = leftSpectrum.readPublished (leftDestination);
    const bool rightRead = rightSpectrum.readPublished (rightDestination);
    return leftRead && rightRead;
}

//==============================================================================
void KavrinAnalyzer::serveResetRequests() noexcept
{
    serveRequest (reportResetRequest, reportResetSeen, reportResetAck, [this] { resetReport(); });
    serveRequest (deliveryResetRequest, deliveryResetSeen, deliveryResetAck, [this] { resetDelivery(); });
    serveRequest (analysisResetRequest, analysisResetSeen, analysisResetAck, [this] { resetAnalysis(); });
}

void KavrinAnalyzer::resetReport() noexcept {}

void KavrinAnalyzer::resetDelivery() noexcept {}

void KavrinAnalyzer::resetAnalysis() noexcept
{
    for (auto* spectrum : { &auxSpectrum, &monoSpectrum, &leftSpectrum, &rightSpectrum })
        spectrum->reset();

    clearMeters();
    dcEstimateLeft = 0.0;
    dcEstimateRight = 0.0;
    std::fill (historyLeft.begin(), historyLeft.end(), 0.0f);
    std::fill (historyRight.begin(), historyRight.end(), 0.0f);
    historyWriteIndex = 0;
}

void KavrinAnalyzer::clearMeters() noexcept
{
    samplePeakHold = leftPeakHold = rightPeakHold = 0.0f;
    levelMeanSquare = 0.0f;
    correlationCross = correlationLeftPower = correlationRightPower = 0.0f;
    crestFactorDb = truePeakShortDb = truePeakLongDb = kEmptyLevelDb;
}
