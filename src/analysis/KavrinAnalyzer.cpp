/*
 * Turns blocks of audio into peak, level, correlation, DC, loudness and spectrum figures plus a
 * log of clip events. prepare sizes the buffers and has to run before pushBlock, which returns at
 * once while the scratch buffers are empty. pushBlock serves waiting resets, measures the block in
 * chunks that add to shared block totals, then lets finishBlock fold those totals into the meters
 * and into two report windows, one overall and one for delivery. Spectra and reports reach other
 * threads through sequence counters that let a reader detect a torn copy. Resets travel the other
 * way, as request counters answered by acknowledgements.
 */
#include "analysis/KavrinAnalyzer.h"

#include "analysis/AnalyzerLevels.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
using namespace AnalyzerLevels;

// One option per metric history, handed out by index in prepare, so the order here must match the
// order of the histories.
constexpr std::array<std::int32_t, KavrinAnalyzer::kNumMetricHistories> kHistoryOptions { 0, 1, 1, 0, 0, 0 };

// A single NaN or infinity would stay in the recursive filters and running sums for good, so
// pushBlock passes the first two channels through this before they are measured.
inline float finiteOrZero (float x) noexcept { return std::isfinite (x) ? x : 0.0f; }

// The peak holds fall at this rate; the three constants below it are smoothing times in seconds.
constexpr double kHoldReleaseDbPerSecond = 24.0;
constexpr double kLevelTimeConstant = 0.3;
constexpr double kCorrelationTimeConstant = 0.1;
constexpr double kDcTimeConstant = 2.0;

// Gain that lowers a held peak over the given number of samples. The exponent is linear in
// samples, so two blocks of 240 decay as much as one of 480: at 48 kHz that is 0.24 dB, a factor
// of about 0.973. Zero samples give exactly 1.
inline double holdRelease (double samples, double sr) noexcept
{
    return std::pow (10.0, -kHoldReleaseDbPerSecond / 20.0 * samples / sr);
}

// Raises the hold to a new peak at once and otherwise lets it decay for the length of the block.
inline void updateHold (float& hold, float peak, double samples, double sr) noexcept
{
    // A peak within 0.1 % of the hold counts as sustaining it, so a steady tone whose block peaks
    // vary slightly does not make the hold dip: with a hold of 1.0, a peak of 0.9995 leaves it at
    // 1.0, while 0.5 starts the decay.
    if (peak >= 0.999f * hold)
        hold = std::max (hold, peak);
    else
        hold = static_cast<float> (hold * holdRelease (samples, sr));
}

// Serves one request/acknowledge pair: a request counter that moved since the
// last visit triggers the reset once, however often it was raised meanwhile.
template <typename ResetFn>
void serveRequest (std::atomic<std::uint32_t>& request, std::atomic<std::uint32_t>& seen,
                   std::atomic<std::uint32_t>& ack, ResetFn&& reset) noexcept
{
    // The acquire pairs with the increment made by the requesting thread, so whatever that thread
    // wrote before asking is visible to the reset.
    const auto requested = request.load (std::memory_order_acquire);
    if (requested == seen.load (std::memory_order_relaxed))
        return;

    // Remembers the value that was read, not the current one. A request raised while the reset
    // runs moves the counter past it and is served on the next visit.
    seen.store (requested, std::memory_order_relaxed);
    reset();
    // Acknowledged only after the reset has finished: a reader that acquires this value also sees
    // the cleared state. With 3 seen and 5 requested, one reset runs and 5 is acknowledged.
    ack.store (requested, std::memory_order_release);
}
} // namespace

//==============================================================================
KavrinAnalyzer::SpectrumAnalyzer::SpectrumAnalyzer()
    : fft (kFftOrder)
    , window (static_cast<size_t> (kFftSize), juce::dsp::WindowingFunction<float>::hann, true)
{
    // Nothing has been measured yet: until the first frame the display shows the
    // floor, not 0 dB across the whole plot.
    smoothedDb.fill (kFloorDb);
    for (auto& bin : publishedDb)
        bin.store (kFloorDb, std::memory_order_relaxed);
}

// Collects samples until a whole FFT frame is there, so frames follow each other without overlap
// and an incomplete frame waits for the next call. With 100 places left and 250 samples coming in,
// the first 100 complete a frame and the other 150 begin the next one.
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

// Windows and transforms a copy of the full FIFO, smooths each bin in decibels and publishes the
// result. It expects a full frame, which pushSamples guarantees by calling it at kFftSize samples.
void KavrinAnalyzer::SpectrumAnalyzer::computeFrame() noexcept
{
    std::copy (fifo.begin(), fifo.end(), fftData.begin());
    // The JUCE transform works in place on twice kFftSize floats, and the upper part still holds
    // values from the previous frame.
    std::fill (fftData.begin() + kFftSize, fftData.end(), 0.0f);

    window.multiplyWithWindowingTable (fftData.data(), static_cast<size_t> (kFftSize));
    fft.performFrequencyOnlyForwardTransform (fftData.data(), false);

    // The transform is not normalised and the window was built with a mean gain of one, so
    // dividing by the frame length makes a constant input of 1 read about 1 in bin 0. A sine of
    // amplitude 1 centred on a bin splits between positive and negative frequency and reads about
    // 0.5, or -6 dB.
    constexpr float scale = 1.0f / static_cast<float> (kFftSize);
    for (int k = 0; k < kNumBins; ++k)
    {
        const float magnitude = fftData[static_cast<size_t> (k)] * scale;
        const float newDb = magnitude > 0.0f ? std::max (20.0f * std::log10 (magnitude), kFloorDb)
                                             : kFloorDb; // zero or NaN

        float& smoothed = smoothedDb[static_cast<size_t> (k)];
        // Rising and falling levels move by different fractions of the distance to the new value.
        // With a coefficient of 0.5, a bin at -60 dB that meets -20 dB goes to -40 dB.
        const float coefficient = newDb > smoothed ? kRisingCoefficient : kFallingCoefficient;
        smoothed = smoothed + (newDb - smoothed) * coefficient;
    }

    publish();
}

// Drops the partly filled frame and publishes the floor at once, since otherwise readers would
// keep the old curve until a whole new frame had been collected.
void KavrinAnalyzer::SpectrumAnalyzer::reset() noexcept
{
    fifo.fill (0.0f);
    fifoIndex = 0;
    fillSmoothed (kFloorDb);
    publish();
}

// Changes the working copy alone; readers see the new values after the next publish.
void KavrinAnalyzer::SpectrumAnalyzer::fillSmoothed (float db) noexcept { smoothedDb.fill (db); }

// Copies the smoothed bins to the readers' array under a sequence counter that is odd while the
// copy is in progress. The counter is loaded and stored in separate steps, so there must be just
// one writer at a time.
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

    // The even value goes out with release order, so a reader that acquires it sees the complete
    // frame before it. One publish takes the counter from 4 through 5 to 6.
    publishSequence.store (start + 2, std::memory_order_release);
}

// Copies the latest published frame without blocking the writer. It gives up after maxAttempts
// tries and returns false with the destination untouched; a try that meets an odd counter is used
// up as well.
bool KavrinAnalyzer::SpectrumAnalyzer::readPublished (float* destination, int maxAttempts) const noexcept
{
    // Bins gather here first, so a copy that turns out to be torn never reaches the caller.
    std::array<float, kNumBins> copy;

    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        const auto before = publishSequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;

        for (int k = 0; k < kNumBins; ++k)
            copy[static_cast<size_t> (k)] = publishedDb[static_cast<size_t> (k)].load (std::memory_order_relaxed);

        // Keeps the relaxed bin loads ahead of the second counter load. Without the fence the
        // check could pass although some bins came from a later publish.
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
    : historyLeft (static_cast<size_t> (kHistoryLength), 0.0f)
    , historyRight (static_cast<size_t> (kHistoryLength), 0.0f)
{
    truePeakWindowDb.fill (kEmptyLevelDb);
}

// Sizes every buffer for the given rate and block length and clears the measured state. It
// allocates and writes to state that pushBlock uses, so it must not overlap with a push.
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

    // Keeps at least one sample of scratch even for a block size of zero, because pushBlock
    // refuses to work with empty scratch buffers.
    const int scratchSize = std::max (samplesPerBlock, 1);
    monoScratch.setSize (1, scratchSize);
    stereoScratch.setSize (2, scratchSize);
    stereoScratch.clear();

    auxTruePeakTracker.prepare (newSampleRate, samplesPerBlock, auxTruePeakEnabled, truePeakDirectMode);
    truePeakTracker.prepare (newSampleRate, samplesPerBlock, truePeakEnabled, truePeakDirectMode);

    // The time constants and filter coefficients below divide by the rate, so a zero or negative
    // one is raised to 1.
    const double sr = std::max (newSampleRate, 1.0);
    truePeakClock = 0;
    kWeighting[0] = kWeighting[1] = makeKWeighting (sr);
    // A tenth of a second, for example 4800 samples at 48 kHz, and never less than one sample. The
    // crest windows and the loudness blocks share this length.
    windowLength = std::max (static_cast<int> (std::lround (0.1 * newSampleRate)), 1);
    loudnessBlockLength = windowLength;
    loudnessSampleRate = newSampleRate;
    momentaryHistory.assign (kLoudnessHistoryCapacity, 0.0f);
    shortTermHistory.assign (kLoudnessHistoryCapacity, 0.0f);
    integratedWork.clear();
    // Reserved here so that filling the vector up to this capacity later does not allocate.
    integratedWork.reserve (kLoudnessHistoryCapacity);
    integratedLoudnessDb = kEmptyLevelDb;
    integratedGateStart = integratedGateEnd = -1;
    integratedBlocks = 0;
    clearLoudness();
    loudnessGeneration.fetch_add (1, std::memory_order_release);

    // The coefficient and the input gain add up to one, so a constant offset settles at its true
    // value. At 48 kHz the gain is 1/96000, about 0.0000104, and the estimate covers 63 % of a
    // step in two seconds.
    dcCoefficient = std::exp (-1.0 / (kDcTimeConstant * sr));
    dcInputGain = 1.0 - dcCoefficient;
    dcEstimateLeft = dcEstimateRight = 0.0;
    sustainedDcFilter.prepare (sustainedDcWindowSeconds, newSampleRate);

    for (size_t i = 0; i < histories.size(); ++i)
        histories[i].prepare (kHistoryOptions[i]);

    // One flag per sample of the largest chunk. measureSamples writes by index without a bounds
    // check, so this must not be shorter than the scratch buffers.
    clipFlags.assign (static_cast<size_t> (scratchSize), 0);
    // Room for four entries per sample of a chunk: a chunk of 512 samples gets 2048.
    truePeakValues.assign (static_cast<size_t> (4 * scratchSize), 0.0);
    truePeakPositions.assign (static_cast<size_t> (4 * scratchSize), 0.0);

    clearWindowsAndTruePeakFigures();

    if (monoFoldEnabled)
    {
        if (overallMonoFoldEnabled)
            overallMonoFold.prepare (newSampleRate, monoFoldWindowSeconds, monoFoldBucketSeconds);
        else
            overallMonoFold.makeEmpty();
        if (deliveryMonoFoldEnabled)
            deliveryMonoFold.prepare (newSampleRate, monoFoldWindowSeconds, monoFoldBucketSeconds);
        else
            deliveryMonoFold.makeEmpty();
    }
    else
    {
        overallMonoFold.makeEmpty();
        deliveryMonoFold.makeEmpty();
    }
    overallMonoFold.startSample = deliveryMonoFold.startSample = samplesAnalysed.load (std::memory_order_relaxed);

    // No audio runs here, so the audio thread's own figures clear at once.
    clearMeters();
    std::fill (historyLeft.begin(), historyLeft.end(), 0.0f);
    std::fill (historyRight.begin(), historyRight.end(), 0.0f);
    // Raises the reset counters as well, so the reports and the event log clear at the next push
    // and readDisplaySpectra shows the floor until then.
    requestReset();
    spectraEnabled = true;
}

// Measures one block on the audio thread. Resets are served first, so the whole block counts
// towards the new measurement; the totals are gathered chunk by chunk and enter the meters and
// reports once, at the end.
void KavrinAnalyzer::pushBlock (const juce::AudioBuffer<float>& block, bool) noexcept
{
    const int numChannels = block.getNumChannels();
    const int numSamples = block.getNumSamples();

    // Empty scratch buffers would give a chunk size of zero, and the loop below would never
    // advance. A block of zero samples is let through: the loop is skipped, the holds keep their
    // value and the reports are published again.
    if (numChannels < 1 || numSamples < 0 || stereoScratch.getNumSamples() < 1 || monoScratch.getNumSamples() < 1)
        return;

    serveResetRequests();
    checkTransportRestart (numSamples);

    // The chunk steps add to these totals or raise them, so they are cleared once per block and
    // not per chunk.
    blockPeak = blockPeakLeft = blockPeakRight = 0.0f;
    blockSumSquares = blockSumLR = blockSumLL = blockSumRR = 0.0;
    blockClipped = blockClipEvents = blockClippedInEvents = blockOverEvents = blockOverSamples = 0;
    blockTruePeakMax = 0.0;
    blockTruePeakPosition = 0.0;

    // Two channels at most go through the scratch buffers. Further channels count towards the
    // block peak and the mean level.
    const int channels = std::min (numChannels, 2);
    const int chunk = stereoScratch.getNumSamples();

    // A block longer than the one prepared for is split instead of growing the buffers on the
    // audio thread: 1200 samples with 512 of scratch run as 512, 512 and 176.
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
        // For one channel the right pointer aliases the left, so the steps below need no null
        // check. Those that would count the signal twice are told about it through oneChannel.
        const float* right = channels > 1 ? stereoScratch.getReadPointer (1) : left;

        measureChunk (block, start, n, left, right, channels);

        float* mono = monoScratch.getWritePointer (0);
        std::copy (left, left + n, mono);
        if (channels > 1)
        {
            // The mono signal is the average and not the sum, so two equal full-scale channels
            // stay at full scale.
            const float gain = 1.0f / static_cast<float> (channels);
            for (int i = 0; i < n; ++i)
                mono[i] = (mono[i] + right[i]) * gain;
        }
        monoSpectrum.pushSamples (mono, n);

        start += n;
    }

    finishBlock (numSamples, numChannels);
    // Moved on after the block is done. A reset served at the start of a push therefore reads the
    // number of samples before that block.
    samplesAnalysed.fetch_add (numSamples, std::memory_order_relaxed);
}

// Asks for a full reset from outside the audio thread. The metric histories are cleared here; the
// rest waits for the next pushBlock.
void KavrinAnalyzer::requestReset()
{
    // The meters, the DC estimates and the sample history belong to the audio
    // thread, which may still be running: they are cleared there, when the
    // request is served at the next push. Until then readers show the floor.
    resetHistory();
    // Written before the counters move. The audio thread acquires the request first and then reads
    // this zero, or a count built on it, as the new start of the mono folds.
    samplesAnalysed.store (0, std::memory_order_relaxed);

    // The delivery request is not raised, because resetReport clears the delivery window and its
    // mono fold too, and resetAnalysis drops the delivery start position.
    reportResetRequest.fetch_add (1, std::memory_order_acq_rel);
    analysisResetRequest.fetch_add (1, std::memory_order_acq_rel);
}

void KavrinAnalyzer::resetHistory() noexcept
{
    for (auto& history : histories)
        history.clear();
}

// True from the moment a reset is requested until the audio thread has completed it. Only
// inequality matters, so the counters may wrap.
bool KavrinAnalyzer::isAnalysisResetPending() const noexcept
{
    return analysisResetRequest.load (std::memory_order_acquire) != analysisResetAck.load (std::memory_order_acquire);
}

// Fills both destinations with kNumBins values each. While a reset is pending it delivers the
// floor and reports success, so the old curve disappears before the audio thread has run again.
bool KavrinAnalyzer::readDisplaySpectra (float* leftDestination, float* rightDestination) const noexcept
{
    if (isAnalysisResetPending())
    {
        std::fill (leftDestination, leftDestination + kNumBins, kFloorDb);
        std::fill (rightDestination, rightDestination + kNumBins, kFloorDb);
        return true;
    }

    // Both channels are read before the results are combined, so a failed left read does not skip
    // the right one. On false, one destination may be new and the other unchanged. The two
    // counters are independent, so left and right can also come from neighbouring frames.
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

// Starts the reports and the event log afresh, for the overall window and the delivery window
// alike. Event times restart at zero because they are built on the overall window's elapsed
// samples.
void KavrinAnalyzer::resetReport() noexcept
{
    eventWriteIndex = 0;
    eventCount = 0;
    // -1 means that no logged event is open. An old index would let the end of a clip write into a
    // slot of the emptied log.
    openClipEvent = openTruePeakEvent = -1;
    clipEvent = {};
    truePeakOverEvent = {};
    dcWarningActive = false;
    dcWarningCounter = 0;
    truePeakClock = 0;
    firstPositionValid = false;
    firstPosition = std::numeric_limits<std::int64_t>::min();
    overallWindow.reset();
    deliveryWindow.reset();
    const auto analysed = samplesAnalysed.load (std::memory_order_relaxed);
    overallMonoFold.reset (analysed);
    deliveryMonoFold.reset (analysed);
}

// Restarts the delivery figures and leaves the overall window and the log alone. A clip event that
// is still open carries on, so its further samples count in the delivery window without adding a
// clip event there.
void KavrinAnalyzer::resetDelivery() noexcept
{
    deliveryWindow.reset();
    deliveryMonoFold.reset (samplesAnalysed.load (std::memory_order_relaxed));
    deliveryStartValid = false;
    deliveryStartPosition = std::numeric_limits<std::int64_t>::min();
}

void KavrinAnalyzer::resetAnalysis() noexcept
{
    for (auto* spectrum : { &auxSpectrum, &monoSpectrum, &leftSpectrum, &rightSpectrum })
        spectrum->reset();

    auxTruePeakTracker.reset();
    truePeakTracker.reset();
    clearMeters();
    clearWindowsAndTruePeakFigures();
    truePeakClock = 0;
    std::fill (historyLeft.begin(), historyLeft.end(), 0.0f);
    std::fill (historyRight.begin(), historyRight.end(), 0.0f);
    historyWriteIndex = 0;
    // Clears the filter memory and keeps the coefficients, which depend on the sample rate alone.
    for (auto& channel : kWeighting)
        for (auto& biquad : channel)
            biquad.s1 = biquad.s2 = 0.0f;
    clearLoudness();
    // Raised after the clearing and with release order, so a thread that acquires the new
    // generation also sees the emptied loudness state.
    loudnessGeneration.fetch_add (1, std::memory_order_release);
    dcEstimateLeft = dcEstimateRight = 0.0;
    clipEvent = {};
    truePeakOverEvent = {};
    dcWarningActive = false;
    dcWarningCounter = 0;
    wasPlaying = false;
    deliveryStartValid = false;
    deliveryStartPosition = std::numeric_limits<std::int64_t>::min();
    const auto analysed = samplesAnalysed.load (std::memory_order_relaxed);
    overallMonoFold.reset (analysed);
    deliveryMonoFold.reset (analysed);
}

// Zero powers make getCorrelation return 1, so a cleared correlation meter reads as fully
// correlated and not as zero.
void KavrinAnalyzer::clearMeters() noexcept
{
    samplePeakHold = leftPeakHold = rightPeakHold = 0.0f;
    levelMeanSquare = 0.0f;
    correlationCross = correlationLeftPower = correlationRightPower = 0.0f;
    crestFactorDb = truePeakShortDb = truePeakLongDb = kEmptyLevelDb;
}

//==============================================================================
// The K-weighting pre-filter of ITU-R BS.1770-4 (Annex 1): a high shelf (about +4 dB
// above 2 kHz) and a high-pass near 38 Hz. The standard gives their coefficients for
// 48 kHz only; the analogue parameters below (the shelf at 1681.97 Hz, Q 0.7072, gains
// Vh 1.5849 and Vb 1.2587; the high-pass at 38.14 Hz, Q 0.5003) are those coefficients
// taken back through the bilinear transform, and give them again at 48 kHz and the same
// weighting at any other rate. The tangent's argument is pi x f0.
std::array<KavrinAnalyzer::Biquad, 2> KavrinAnalyzer::makeKWeighting (double fs) noexcept
{
    std::array<Biquad, 2> k;

    {
        // The tangent compensates for the frequency warping of the bilinear transform, so the
        // corner stays in place at any rate. At 48 kHz K is about 0.1105.
        const double K = std::tan (5284.078578647624 / fs);
        const double Q = 0.7071752369554193, Vh = 1.5848647011302448, Vb = 1.2587209302323195;
        const double a0 = 1.0 + K / Q + K * K;
        // At 48 kHz the numerator is about 1.7938 and a0 about 1.1685, which gives 1.535. As a
        // check on any change, the five coefficients must give a gain of exactly 1 at zero
        // frequency, where numerator and denominator both sum to 4K²/a0, and of Vh at half the
        // sample rate.
        k[0].b0 = static_cast<float> ((Vh + Vb * K / Q + K * K) / a0);
        k[0].b1 = static_cast<float> (2.0 * (K * K - Vh) / a0);
        k[0].b2 = static_cast<float> ((Vh - Vb * K / Q + K * K) / a0);
        k[0].a1 = static_cast<float> (2.0 * (K * K - 1.0) / a0);
        k[0].a2 = static_cast<float> ((1.0 - K / Q + K * K) / a0);
    }
    {
        // The high-pass keeps the unnormalised [1, -2, 1] numerator of the
        // standard pre-filter; dividing it by a0 as well would shift the whole
        // weighting by about -0.04 dB.
        const double K = std::tan (119.8061151453059 / fs);
        const double Q = 0.5003270373238773;
        const double a0 = 1.0 + K / Q + K * K;
        // These three add up to zero, which removes any constant offset from the weighted signal.
        k[1].b0 = 1.0f;
        k[1].b1 = -2.0f;
        k[1].b2 = 1.0f;
        k[1].a1 = static_cast<float> (2.0 * (K * K - 1.0) / a0);
        k[1].a2 = static_cast<float> ((1.0 - K / Q + K * K) / a0);
    }
    return k;
}

//==============================================================================
//==============================================================================
void KavrinAnalyzer::DeliveryWindow::reset() noexcept
{
    state = Report {};
    truePeakMax = 0.0;
    dcSampleCounter = 0;
    // The run starts and sample indices in here are counted by dcSampleCounter, so both have to be
    // cleared together.
    dc = {};
    publish();
}

// Makes the report readable from other threads, with the same odd and even counter as the spectrum
// and the same need for a single writer.
void KavrinAnalyzer::DeliveryWindow::publish() noexcept
{
    // The report is too large for one atomic, so its bytes travel as 64-bit words. kReportWords
    // must cover sizeof (Report) and the type must stay trivially copyable. A size that is not a
    // multiple of eight leaves zeros in the last word.
    std::array<std::uint64_t, kReportWords> words {};
    std::memcpy (words.data(), &state, sizeof (Report));

    const auto start = reportSequence.load (std::memory_order_relaxed);
    reportSequence.store (start + 1, std::memory_order_relaxed);
    std::atomic_thread_fence (std::memory_order_release);
    for (size_t i = 0; i < kReportWords; ++i)
        report[i].store (words[i], std::memory_order_relaxed);
    reportSequence.store (start + 2, std::memory_order_release);
}

// Returns false and leaves out untouched when no try meets a stable report. The words are turned
// back into a Report only after the counter check has passed, so the caller never gets half of an
// update.
bool KavrinAnalyzer::DeliveryWindow::readReport (Report& out, int maxAttempts) const noexcept
{
    for (int attempt = 0; attempt < maxAttempts; ++attempt)
    {
        const auto before = reportSequence.load (std::memory_order_acquire);
        if ((before & 1u) != 0)
            continue;
        std::array<std::uint64_t, kReportWords> words {};
        for (size_t i = 0; i < kReportWords; ++i)
            words[i] = report[i].load (std::memory_order_relaxed);
        std::atomic_thread_fence (std::memory_order_acquire);
        if (reportSequence.load (std::memory_order_relaxed) == before)
        {
            std::memcpy (static_cast<void*> (&out), words.data(), sizeof (Report));
            return true;
        }
    }
    return false;
}

// Takes one filtered DC value per channel and sample and records the largest that belongs to a
// long enough run of one sign. With settle 4 and minimumRun 3, the calls with e from 0 to 2 are
// only counted; a positive offset from e = 3 on becomes sustained at e = 5, the same call that
// sets sustainedDcSettled.
void KavrinAnalyzer::DeliveryWindow::noteSustainedDc (double dl, double dr, std::int64_t settle,
                                                      std::int64_t minimumRun) noexcept
{
    if (settle <= 0)
        return;

    // The counter advances before the early return, since the settling time is measured with it.
    const auto e = dcSampleCounter;
    dcSampleCounter = e + 1;
    if (e + 1 < settle)
        return;

    state.sustainedDcSettled = e + 1 >= settle + minimumRun - 1;

    const double values[2] = { dl, dr };
    for (size_t ch = 0; ch < 2; ++ch)
    {
        auto& d = dc[ch];
        const double v = values[ch];
        // Ends the run without touching runStart: with the sign at 0, the next non-zero finite
        // value counts as a change of sign and sets it.
        if (! std::isfinite (v))
        {
            d.sign = 0;
            d.runSustained = false;
            continue;
        }
        if (v == 0.0)
        {
            d.sign = 0;
            d.runStart = e;
            d.runSustained = false;
            continue;
        }

        // A change of polarity starts a new run, so an offset that swings around zero faster than
        // minimumRun is never recorded.
        const int s = v > 0.0 ? 1 : -1;
        if (s != d.sign)
        {
            d.sign = s;
            d.runStart = e;
            d.runSustained = false;
        }
        // Values from before the run became long enough are not looked at again: with minimumRun
        // 3, a run of 0.05, 0.02, 0.02 records 0.02. The first of several equal values keeps its
        // index.
        if (d.runSustained || e + 1 - d.runStart >= minimumRun)
        {
            d.runSustained = true;
            if (! d.eventRecorded || std::abs (v) > d.largest)
            {
                d.eventRecorded = true;
                d.largest = std::abs (v);
                d.signedValue = v;
                d.sampleIndex = e;
            }
        }
    }
    // Stays true until the window is reset, because eventRecorded is not cleared when a run ends.
    state.sustainedDcDetected = dc[0].eventRecorded || dc[1].eventRecorded;
}

//==============================================================================
void KavrinAnalyzer::clearLoudness() noexcept
{
    loudnessBlockSum = {};
    loudnessBlockSamples = 0;
    momentaryLeft = {};
    momentaryRight = {};
    momentaryCounts = {};
    momentaryIndex = momentaryFill = 0;
    shortTermLeft = {};
    shortTermRight = {};
    shortTermCounts = {};
    shortTermIndex = shortTermFill = 0;
    // Old entries remain in the history vectors; the zero counts are what marks them as invalid,
    // so clearing does not have to pass over the whole capacity.
    momentaryCount = shortTermCount = 0;
    loudnessHistoryFull = false;
}

void KavrinAnalyzer::clearWindowsAndTruePeakFigures() noexcept
{
    windowPeaks = {};
    windowEnergy = {};
    windowSampleCounts = {};
    windowIndex = windowFill = 0;
    currentWindowPeak = 0.0f;
    currentWindowEnergy = 0.0;
    currentWindowSamples = 0;
    crestFactorDb = kEmptyLevelDb;
    clearTruePeakWindows();
}

// Stores an event in a ring and returns its slot, so the caller can fill in the duration later.
// With a capacity of 4 the fifth event replaces the first in slot 0, while eventCount goes on to 5
// and so can exceed the number of events still stored.
int KavrinAnalyzer::logEvent (const AnalysisEvent& e) noexcept
{
    const int index = eventWriteIndex;

    // The slot about to be reused may still hold an open event; that event can
    // no longer be closed in place without overwriting the newer record.
    if (openClipEvent == index)
        openClipEvent = -1;
    if (openTruePeakEvent == index)
        openTruePeakEvent = -1;

    events[static_cast<size_t> (index)] = e;
    eventWriteIndex = (eventWriteIndex + 1) % kEventCapacity;
    ++eventCount;
    return index;
}

// The order matters: measureSamples writes the clip flags that trackClipEvents reads, and
// measureTruePeak returns the count that the two later true-peak steps take. The elapsed sample
// counts do not move until finishBlock, so start is needed to place a sample in time.
void KavrinAnalyzer::measureChunk (const juce::AudioBuffer<float>& block, int start, int n, const float* left,
                                   const float* right, int channels) noexcept
{
    const double sr = std::max (sampleRate, 1.0);
    const bool oneChannel = channels < 2;

    measureBlockPeaks (block, start, n, left, right, oneChannel);
    const auto collected = measureTruePeak (left, right, n);
    measureSamples (left, right, n, oneChannel, sr);
    measureMonoFold (block, start, n);
    measureCrestWindows (left, right, n, oneChannel);
    measureTruePeakWindows (collected);
    measureSpectra (left, right, n);
    measureLoudness (left, right, n, oneChannel);
    trackClipEvents (start, n, sr);
    trackTruePeakOvers (collected, sr);
}

void KavrinAnalyzer::measureBlockPeaks (const juce::AudioBuffer<float>& block, int start, int n, const float* left,
                                        const float* right, bool oneChannel) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        blockPeakLeft = std::max (blockPeakLeft, std::abs (left[i]));
        blockPeakRight = std::max (blockPeakRight, std::abs (right[i]));
    }
    blockPeak = std::max ({ blockPeak, blockPeakLeft, oneChannel ? 0.0f : blockPeakRight });
    // Further channels come straight from the caller's block and have not been through
    // finiteOrZero, hence the test on each sample.
    for (int ch = 2; ch < block.getNumChannels(); ++ch)
    {
        const float* extra = block.getReadPointer (ch, start);
        for (int i = 0; i < n; ++i)
            if (std::isfinite (extra[i]))
            {
                blockPeak = std::max (blockPeak, std::abs (extra[i]));
                // The first two channels add their squares in measureSamples. Together they match
                // the division by the full channel count in finishBlock.
                blockSumSquares += static_cast<double> (extra[i]) * extra[i];
            }
    }
}

void KavrinAnalyzer::measureSamples (const float* left, const float* right, int n, bool oneChannel, double sr) noexcept
{
    for (int i = 0; i < n; ++i)
    {
        const double l = left[i], r = right[i];
        // A single channel is added once although right aliases left, because finishBlock divides
        // by a channel count of 1.
        blockSumSquares += l * l + (oneChannel ? 0.0 : r * r);

        dcEstimateLeft = dcCoefficient * dcEstimateLeft + dcInputGain * l;
        dcEstimateRight = dcCoefficient * dcEstimateRight + dcInputGain * r;
        // Ends the exponential tail at zero, so silence does not let the estimate shrink into
        // subnormal numbers, which are slow on many processors.
        if (std::abs (dcEstimateLeft) < 1.0e-20)
            dcEstimateLeft = 0.0;
        if (std::abs (dcEstimateRight) < 1.0e-20)
            dcEstimateRight = 0.0;

        if (sustainedDcFilter.stageLength > 0)
            watchSustainedDc (l, r, sr);

        blockSumLR += l * r;
        blockSumLL += l * l;
        blockSumRR += r * r;

        // One flag covers both channels, so a sample that clips left and right at the same time
        // counts once. The flag is written for clean samples too, which removes what the previous
        // chunk left there.
        const bool clipped = std::abs (left[i]) >= kClipThreshold || std::abs (right[i]) >= kClipThreshold;
        clipFlags[static_cast<size_t> (i)] = clipped ? 1 : 0;
        if (clipped)
            ++blockClipped;

        // Both channels share one write index, and after the step it points to the oldest sample.
        historyLeft[static_cast<size_t> (historyWriteIndex)] = left[i];
        historyRight[static_cast<size_t> (historyWriteIndex)] = right[i];
        historyWriteIndex = (historyWriteIndex + 1) % kHistoryLength;
    }
}

// Derives the crest factor from the last ten finished windows, about one second, and refreshes it
// each time a window ends.
void KavrinAnalyzer::measureCrestWindows (const float* left, const float* right, int n, bool oneChannel) noexcept
{
    if (windowLength > 0)
    {
        for (int i = 0; i < n; ++i)
        {
            const double l = left[i], r = right[i];
            currentWindowPeak = std::max ({ currentWindowPeak, std::abs (left[i]), std::abs (right[i]) });
            // The energy is the mean of the two channels, whereas the peak is the larger of them.
            currentWindowEnergy += oneChannel ? l * l : 0.5 * (l * l + r * r);
            // An unfinished window carries over to the next chunk or block, so the result does not
            // depend on the block size.
            if (++currentWindowSamples < windowLength)
                continue;

            windowPeaks[static_cast<size_t> (windowIndex)] = currentWindowPeak;
            windowEnergy[static_cast<size_t> (windowIndex)] = currentWindowEnergy;
            windowSampleCounts[static_cast<size_t> (windowIndex)] = currentWindowSamples;
            windowIndex = (windowIndex + 1) % kWindowRing;
            // Counts up to kWindowRing and stays there: with a ring of 30, 29 becomes 30 and 30
            // remains 30.
            windowFill = std::min (windowFill, kWindowRing - 1) + 1;
            currentWindowPeak = 0.0f;
            currentWindowEnergy = 0.0;
            currentWindowSamples = 0;

            float peak = 0.0f;
            double energy = 0.0;
            std::int64_t count = 0;
            for (int w = 0; w < std::min (windowFill, 10); ++w)
            {
                // Walks back from the newest window. Adding the ring size avoids a negative
                // remainder: with a ring of 30 and windowIndex 0, the newest slot is 29.
                const auto slot = static_cast<size_t> ((windowIndex - 1 - w + kWindowRing) % kWindowRing);
                peak = std::max (peak, windowPeaks[slot]);
                energy += windowEnergy[slot];
                count += windowSampleCounts[slot];
            }
            // Peak level minus RMS level: a sine with peak 1 and mean square 0.5 gives 0 -
            // (-3.01), about 3 dB. Silence has no ratio and shows the empty level, which also
            // keeps zero out of the logarithms.
            if (count > 0 && peak > 0.0f && energy / static_cast<double> (count) > 0.0)
                crestFactorDb = std::max (
                    static_cast<float> (20.0 * std::log10 (peak)
                                        - 10.0 * std::log10 (energy / static_cast<double> (count))),
                    0.0f);
            else
                crestFactorDb = kEmptyLevelDb;
        }
    }
}

void KavrinAnalyzer::measureSpectra (const float* left, const float* right, int n) noexcept
{
    // Gates the left and right spectra; pushBlock feeds the mono spectrum regardless. A
    // half-filled frame is kept while this is off and is completed with the audio that comes
    // after.
    if (spectraEnabled)
    {
        leftSpectrum.pushSamples (left, n);
        rightSpectrum.pushSamples (right, n);
    }
}

// Filters the signal, sums its squares over 100 ms blocks and keeps the blocks in two rings. Once
// a ring is full, each further block adds one mean square to that ring's history, so neighbouring
// entries overlap by all but one block.
void KavrinAnalyzer::measureLoudness (const float* left, const float* right, int n, bool oneChannel) noexcept
{
    if (n > 0 && loudnessBlockLength > 0)
    {
        // A filter whose state is no longer finite would feed it back into itself for ever, so its
        // memory is cleared before the chunk.
        for (auto& channel : kWeighting)
        {
            bool finite = true;
            for (auto& b : channel)
                finite = finite && std::isfinite (b.s1) && std::isfinite (b.s2);
            if (! finite)
                for (auto& b : channel)
                    b.s1 = b.s2 = 0.0f;
        }

        for (int i = 0; i < n; ++i)
        {
            const float yl = kWeighting[0][1].process (kWeighting[0][0].process (left[i]));
            loudnessBlockSum[0] += static_cast<double> (yl) * yl;
            // For one channel the right sum stays zero, so a mono signal measures 3 dB lower than
            // the same signal on two channels.
            if (! oneChannel)
            {
                const float yr = kWeighting[1][1].process (kWeighting[1][0].process (right[i]));
                loudnessBlockSum[1] += static_cast<double> (yr) * yr;
            }

            if (++loudnessBlockSamples < loudnessBlockLength)
                continue;

            momentaryLeft[static_cast<size_t> (momentaryIndex)] = loudnessBlockSum[0];
            momentaryRight[static_cast<size_t> (momentaryIndex)] = loudnessBlockSum[1];
            momentaryCounts[static_cast<size_t> (momentaryIndex)] = loudnessBlockSamples;
            shortTermLeft[static_cast<size_t> (shortTermIndex)] = loudnessBlockSum[0];
            shortTermRight[static_cast<size_t> (shortTermIndex)] = loudnessBlockSum[1];
            shortTermCounts[static_cast<size_t> (shortTermIndex)] = loudnessBlockSamples;

            // Tests the fill level before this block is counted: with 30 blocks in the ring, the
            // 30th arrives at a fill of 29 and gives the first entry.
            const bool shortTermWasFull = shortTermFill >= kShortTermBlocks - 1;
            shortTermIndex = (shortTermIndex + 1) % kShortTermBlocks;
            shortTermFill = std::min (shortTermFill, kShortTermBlocks - 1) + 1;
            if (shortTermWasFull)
            {
                if (shortTermCount < kLoudnessHistoryCapacity)
                {
                    double sum = 0.0;
                    std::int64_t count = 0;
                    for (int b = 0; b < kShortTermBlocks; ++b)
                    {
                        // The channels are added and not averaged, while count holds sample
                        // frames. The stored value is a linear mean square, not decibels.
                        sum += shortTermLeft[static_cast<size_t> (b)] + shortTermRight[static_cast<size_t> (b)];
                        count += shortTermCounts[static_cast<size_t> (b)];
                    }
                    if (count > 0)
                        shortTermHistory[static_cast<size_t> (shortTermCount++)] = static_cast<float> (
                            sum / static_cast<double> (count));
                }
                else
                {
                    // A full history takes no further entries and keeps the oldest ones; the flag
                    // tells that the measurement is no longer complete.
                    loudnessHistoryFull = true;
                }
            }

            const bool momentaryWasFull = momentaryFill >= kMomentaryBlocks - 1;
            momentaryIndex = (momentaryIndex + 1) % kMomentaryBlocks;
            momentaryFill = std::min (momentaryFill, kMomentaryBlocks - 1) + 1;
            // Cleared only after both rings have taken their copy of the block.
            loudnessBlockSum = {};
            loudnessBlockSamples = 0;

            if (momentaryCount >= kLoudnessHistoryCapacity)
            {
                loudnessHistoryFull = true;
            }
            else if (momentaryWasFull)
            {
                double sum = 0.0;
                std::int64_t count = 0;
                for (int b = 0; b < kMomentaryBlocks; ++b)
                {
                    sum += momentaryLeft[static_cast<size_t> (b)] + momentaryRight[static_cast<size_t> (b)];
                    count += momentaryCounts[static_cast<size_t> (b)];
                }
                if (count > 0)
                    momentaryHistory[static_cast<size_t> (momentaryCount++)] = static_cast<float> (
                        sum / static_cast<double> (count));
            }
        }
    }
}

// Joins clipped samples into events. An event ends once releaseSamples clean samples have followed
// the last clipped one, so short gaps do not split it.
void KavrinAnalyzer::trackClipEvents (int start, int n, double sr) noexcept
{
    const auto releaseSamples = eventReleaseSamples (sr);
    const auto tenMs = static_cast<std::int64_t> (0.01 * sr);
    for (int i = 0; i < n; ++i)
    {
        const std::int64_t offset = start + i;
        if (clipFlags[static_cast<size_t> (i)] != 0)
        {
            clipEvent.holdRemaining = releaseSamples;
            if (! clipEvent.active)
            {
                clipEvent.active = true;
                // elapsedSamples still holds the count at the start of the block, so adding the
                // offset gives the sample's place on the overall timeline.
                clipEvent.start = overallWindow.state.elapsedSamples + offset;
                AnalysisEvent e;
                e.type = EventType::clip;
                e.timeSeconds = static_cast<double> (clipEvent.start) / sr;
                e.hasPosition = transportValid && transportHasPosition;
                if (e.hasPosition)
                    e.positionSeconds = static_cast<double> (transportPosition + offset) / sr;
                // Marks an event in the first 10 ms of either window, which is 480 samples at 48
                // kHz.
                e.nearStart = overallWindow.state.elapsedSamples + offset < tenMs
                              || deliveryWindow.state.elapsedSamples + offset < tenMs;
                e.level = 1.0f;
                openClipEvent = logEvent (e);
                ++blockClipEvents;
            }
            ++blockClippedInEvents;
        }
        else if (clipEvent.active)
        {
            const auto before = clipEvent.holdRemaining--;
            if (before <= 1)
            {
                clipEvent.active = false;
                // The slot may have been reused by a newer event, which logEvent signals with -1.
                // The clip then ends without a record to complete.
                if (openClipEvent >= 0)
                {
                    auto& e = events[static_cast<size_t> (openClipEvent)];
                    // Takes the release time off again, so the duration runs from the first to the
                    // last clipped sample. With a release of 3 and clips at 10 and 12, the event
                    // closes at 15 and lasts 15 - 3 - 10 = 2 samples.
                    e.durationSeconds = std::max (static_cast<double> (overallWindow.state.elapsedSamples + offset
                                                                       - releaseSamples - clipEvent.start)
                                                      / sr,
                                                  0.0);
                    e.level = 1.0f;
                    e.closed = true;
                }
                openClipEvent = -1;
            }
        }
    }
}

// Folds the block totals into the meters and both report windows, then publishes the reports. It
// must run once per block, after the last chunk.
void KavrinAnalyzer::finishBlock (int numSamples, int numChannels) noexcept
{
    const double sr = std::max (sampleRate, 1.0);
    const double n = static_cast<double> (numSamples);

    updateHold (samplePeakHold, blockPeak, n, sr);
    updateHold (leftPeakHold, blockPeakLeft, n, sr);
    updateHold (rightPeakHold, numChannels > 1 ? blockPeakRight : blockPeakLeft, n, sr);

    float correlation = 1.0f;
    if (numSamples > 0)
    {
        const double meanSquare = blockSumSquares / (static_cast<double> (numChannels) * n);
        // The weight follows the block length, so the meter keeps its 0.3 s response with any
        // block size: 512 samples at 48 kHz give about 0.035.
        levelMeanSquare += static_cast<float> ((meanSquare - levelMeanSquare)
                                               * (1.0 - std::exp (-n / (kLevelTimeConstant * sr))));

        const double k = 1.0 - std::exp (-n / (kCorrelationTimeConstant * sr));
        correlationCross += static_cast<float> ((blockSumLR / n - correlationCross) * k);
        correlationLeftPower += static_cast<float> ((blockSumLL / n - correlationLeftPower) * k);
        correlationRightPower += static_cast<float> ((blockSumRR / n - correlationRightPower) * k);
    }
    correlation = getCorrelation();

    const auto tenMs = static_cast<std::int64_t> (0.01 * sr);
    const bool hasPosition = transportValid && transportHasPosition;
    // Saved before the loop because the first pass moves the overall count on, and the second pass
    // still needs the value from the start of the block.
    const auto overallElapsed = overallWindow.state.elapsedSamples;

    for (auto* w : { &overallWindow, &deliveryWindow })
    {
        auto& s = w->state;
        // The strict comparison keeps the time of the first of several equal peaks, and a block
        // without a true peak leaves the report as it is.
        if (blockTruePeakMax > 0.0 && (! s.truePeakValid || blockTruePeakMax > w->truePeakMax))
        {
            w->truePeakMax = blockTruePeakMax;
            s.truePeakDb = linearToDb (blockTruePeakMax);
            s.truePeakTime = blockTruePeakPosition / sr;
            s.truePeakHasPosition = hasPosition;
            // The peak position is on the overall timeline and is shifted to the transport's: with
            // the transport at 96000, 48000 samples elapsed and a peak at 48100, the result is
            // sample 96100, about 2.002 s at 48 kHz.
            if (hasPosition)
                s.truePeakPosition = (static_cast<double> (transportPosition - overallElapsed) + blockTruePeakPosition)
                                     / sr;
            s.truePeakNearStart = blockTruePeakPosition < static_cast<double> (tenMs);
            s.truePeakValid = true;
        }

        s.clippedSamples += blockClipped;
        s.clipEvents += blockClipEvents;
        s.clippedSamplesInEvents += blockClippedInEvents;
        s.truePeakOverEvents += blockOverEvents;
        s.truePeakOverSamples += blockOverSamples;

        // Checked once per block on the smoothed correlation, so the time noted is the start of
        // the block and not the exact sample.
        if (! s.correlationValid || s.correlationMin > correlation)
        {
            s.correlationMin = correlation;
            s.correlationMinTime = static_cast<double> (s.elapsedSamples) / sr;
            s.correlationMinHasPosition = hasPosition;
            if (hasPosition)
                s.correlationMinPosition = static_cast<double> (transportPosition) / sr;
            s.correlationValid = true;
        }

        if (sustainedDcFilter.stageLength > 0)
        {
            for (size_t ch = 0; ch < 2; ++ch)
            {
                const auto& d = w->dc[ch];
                if (! d.eventRecorded)
                    continue;
                const double time = static_cast<double> (d.sampleIndex) / sr;
                // sampleIndex and elapsedSamples both count from the window's reset, so their
                // difference is the offset into the block: 1000 - 900 with the transport at 50000
                // gives 50100.
                const double position = static_cast<double> (d.sampleIndex - s.elapsedSamples + transportPosition) / sr;
                if (ch == 0)
                {
                    s.dcLeftValue = static_cast<float> (d.signedValue);
                    s.dcLeftPeak = static_cast<float> (d.largest);
                    s.dcLeftTime = time;
                    s.dcLeftHasPosition = hasPosition;
                    if (hasPosition)
                        s.dcLeftPosition = position;
                }
                else
                {
                    s.dcRightValue = static_cast<float> (d.signedValue);
                    s.dcRightPeak = static_cast<float> (d.largest);
                    s.dcRightTime = time;
                    s.dcRightHasPosition = hasPosition;
                    if (hasPosition)
                        s.dcRightPosition = position;
                }
            }
        }

        // Comes last because the times above count from the start of the block. Publishing after
        // it makes the elapsed time and the figures in a report belong together.
        s.elapsedSamples += numSamples;
        w->publish();
    }
}

// Cross power divided by the geometric mean of the channel powers: -0.05 with powers of 0.2 and
// 0.05 gives -0.05 / 0.1 = -0.5. Near silence, or with one channel silent, the denominator
// vanishes and the result is 1 instead of a division by zero. The clamp absorbs rounding in the
// separately smoothed values.
float KavrinAnalyzer::getCorrelation() const noexcept
{
    const double denominator = std::sqrt (
        std::max (static_cast<double> (correlationLeftPower) * correlationRightPower, 0.0));
    return denominator < 1.0e-9 ? 1.0f : static_cast<float> (std::clamp (correlationCross / denominator, -1.0, 1.0));
}
