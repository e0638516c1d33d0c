/*
 * Tests the spectrum path, from one SpectrumAnalyzer up to the whole KavrinAnalyzer with its
 * resets, channel routing and chunking. Expected levels come from a plain DFT written out here and
 * a copy of the smoothing step, or from a second analyzer fed in a simpler way. Progress is
 * followed through the publish sequence, which rises by 2 for each publication, and the FIFO
 * index, which counts samples waiting for a full frame. Analyzer tests must push a block after
 * prepare or requestReset before the reset takes effect on the spectra.
 */
#include "analysis/KavrinAnalyzer.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <limits>
#include <thread>
#include <vector>

namespace
{
using Spectrum = std::array<float, KavrinAnalyzer::kNumBins>;
constexpr double kTwoPi = 6.283185307179586;
constexpr int kN = KavrinAnalyzer::kFftSize;

// Valid only where no writer is running, since a refused read counts as a test failure; the
// concurrent test calls readPublished itself for that reason.
Spectrum readSpectrum (const KavrinAnalyzer::SpectrumAnalyzer& s)
{
    Spectrum out {};
    EXPECT_TRUE (s.readPublished (out.data()));
    return out;
}

std::vector<float> sine (int length, double frequency, double sampleRate, double amplitude = 1.0, double phase = 0.0)
{
    std::vector<float> out (static_cast<size_t> (length));
    for (int i = 0; i < length; ++i)
        out[static_cast<size_t> (i)] = static_cast<float> (amplitude
                                                           * std::sin (kTwoPi * frequency * i / sampleRate + phase));
    return out;
}

// Level in dB of bin k of one frame, straight from the definition: a Hann window
// 0.5 - 0.5 cos(2 pi i / 2047) scaled to sum to 2048, a plain DFT, magnitude / 2048.
double referenceBinDb (const std::vector<float>& frame, int k)
{
    // The window is summed first so that the weights can be scaled to total 2048. Dividing the
    // magnitude by 2048 afterwards then leaves a constant input at its own level.
    double windowSum = 0.0;
    for (int i = 0; i < kN; ++i)
        windowSum += 0.5 - 0.5 * std::cos (kTwoPi * i / (kN - 1));

    double re = 0.0, im = 0.0;
    for (int i = 0; i < kN; ++i)
    {
        const double w = (0.5 - 0.5 * std::cos (kTwoPi * i / (kN - 1))) * kN / windowSum;
        re += w * frame[static_cast<size_t> (i)] * std::cos (kTwoPi * k * i / kN);
        im -= w * frame[static_cast<size_t> (i)] * std::sin (kTwoPi * k * i / kN);
    }
    // The energy of a real sine is split between the positive and negative frequency and is not
    // doubled here, so full scale reads 0.5, or -6.02 dB.
    return 20.0 * std::log10 (std::sqrt (re * re + im * im) / kN);
}

float smoothStep (float s, float newDb)
{
    // The direction picks the speed. From -100 towards -6.02 the rising step gives -100 + 93.98 *
    // 0.6 = -43.61. Equal levels take the falling branch, which changes nothing as the difference
    // is zero.
    const float c = newDb > s ? KavrinAnalyzer::kRisingCoefficient : KavrinAnalyzer::kFallingCoefficient;
    return s + (newDb - s) * c;
}

// Needs at least one channel, and the first one sets the length; the others must be no shorter,
// because n samples are copied from each.
juce::AudioBuffer<float> makeBlock (std::initializer_list<const std::vector<float>*> channels)
{
    const int n = static_cast<int> ((*channels.begin())->size());
    juce::AudioBuffer<float> block (static_cast<int> (channels.size()), n);
    int ch = 0;
    for (auto* c : channels)
        block.copyFrom (ch++, 0, c->data(), n);
    return block;
}

constexpr double kRate = 48000.0;
constexpr int kBin = 64; // 1500 Hz at 48 kHz: exactly 64 cycles per frame
const double kBinFrequency = kBin * kRate / kN;
} // namespace

//==============================================================================
TEST (SpectrumAnalyzer, FramesArePublishedEvery2048SamplesWhateverTheCallSizes)
{
    KavrinAnalyzer::SpectrumAnalyzer s;
    s.reset();
    // The reset itself publishes once, so counting starts at 2 rather than 0.
    ASSERT_EQ (s.getPublishSequence(), 2u);

    const std::vector<float> samples (5000, 0.25f);
    s.pushSamples (samples.data(), 2047);
    EXPECT_EQ (s.getPublishSequence(), 2u);
    EXPECT_EQ (s.getFifoIndex(), 2047);

    s.pushSamples (samples.data(), 1);
    EXPECT_EQ (s.getPublishSequence(), 4u);
    EXPECT_EQ (s.getFifoIndex(), 0);

    // 4096 samples are two whole frames from an empty FIFO, so the sequence goes from 4 to 8.
    s.pushSamples (samples.data(), 4096);
    EXPECT_EQ (s.getPublishSequence(), 8u);

    s.pushSamples (samples.data(), 1000);
    // 1000 + 3000 = 4000 samples make one frame and leave 4000 - 2048 = 1952 waiting.
    s.pushSamples (samples.data(), 3000); // crosses one frame boundary, keeps the rest
    EXPECT_EQ (s.getPublishSequence(), 10u);
    EXPECT_EQ (s.getFifoIndex(), 1952);

    // Neither a zero count nor a null pointer may move the FIFO, even when the null comes with a
    // positive count.
    s.pushSamples (samples.data(), 0);
    s.pushSamples (nullptr, 10);
    EXPECT_EQ (s.getFifoIndex(), 1952);
}

TEST (SpectrumAnalyzer, SineAtBinCentreRisesFromTheFloorThenFallsInSilence)
{
    KavrinAnalyzer::SpectrumAnalyzer s;
    s.reset();

    const auto tone = sine (kN, kBinFrequency, kRate);
    const std::vector<float> frame (tone.begin(), tone.begin() + kN);

    // Full-scale sine at a bin centre: magnitude about 0.5 (Hann coherent gain), about -6.02 dB.
    const double expectedDb = referenceBinDb (frame, kBin);
    ASSERT_NEAR (expectedDb, -6.02, 0.01);

    s.pushSamples (tone.data(), kN);
    auto spectrum = readSpectrum (s);

    // One frame from -100 dB at the rising coefficient: about -43.6 dB.
    float expected = smoothStep (KavrinAnalyzer::kFloorDb, static_cast<float> (expectedDb));
    EXPECT_NEAR (spectrum[kBin], expected, 1e-3);
    EXPECT_NEAR (spectrum[kBin], -43.61, 0.01);

    // Every bin above the floor matches its windowed DFT level after one step.
    for (int k = 0; k < KavrinAnalyzer::kNumBins; ++k)
    {
        const double ref = referenceBinDb (frame, k);
        // Bins at or below -80 dB are left out of the exact comparison; for those the test only
        // asks that they stay under the tone's bin.
        if (ref > -80.0)
        {
            EXPECT_NEAR (spectrum[static_cast<size_t> (k)], smoothStep (-100.0f, static_cast<float> (ref)), 2e-3)
                << "bin " << k;
        }
        if (k != kBin)
        {
            EXPECT_LT (spectrum[static_cast<size_t> (k)], spectrum[kBin]);
        }
    }

    // A steady tone keeps rising by 60 % of the remaining distance per frame.
    for (int f = 0; f < 4; ++f)
    {
        s.pushSamples (tone.data(), kN);
        // The remaining distance shrinks to 40 % per frame: 93.98, 37.59, 15.04, so the second
        // frame reads about -21.1 dB.
        expected = smoothStep (expected, static_cast<float> (expectedDb));
        EXPECT_NEAR (readSpectrum (s)[kBin], expected, 1e-3) << "frame " << f + 2;
    }

    // Digital silence: each bin falls by 10 % of its distance to -100 dB per frame.
    const std::vector<float> silence (kN, 0.0f);
    for (int f = 0; f < 5; ++f)
    {
        s.pushSamples (silence.data(), kN);
        // After five tone frames the bin stands near -7.0 dB. The first silent frame takes off a
        // tenth of the 93 dB above the floor and leaves about -16.3.
        expected = expected + (KavrinAnalyzer::kFloorDb - expected) * KavrinAnalyzer::kFallingCoefficient;
        EXPECT_NEAR (readSpectrum (s)[kBin], expected, 1e-3) << "silent frame " << f + 1;
    }
}

TEST (SpectrumAnalyzer, LevelsBelowTheFloorReadExactlyTheFloor)
{
    KavrinAnalyzer::SpectrumAnalyzer s;
    s.reset();

    const auto faint = sine (kN * 3, kBinFrequency, kRate, 1.0e-7); // about -146 dB
    const std::vector<float> silence (kN * 2, 0.0f);
    s.pushSamples (faint.data(), static_cast<int> (faint.size()));
    s.pushSamples (silence.data(), static_cast<int> (silence.size()));

    // Exact equality holds only if the new level is raised to the floor before smoothing; with
    // -146 dB as the target, the first step would already pull the bins below -100.
    for (float db : readSpectrum (s))
        EXPECT_EQ (db, KavrinAnalyzer::kFloorDb);

    // Loud broadband input followed by a long silence never publishes below the floor.
    juce::Random random (7);
    std::vector<float> noise (kN * 2);
    for (auto& x : noise)
        x = random.nextFloat() * 2.0f - 1.0f;
    s.pushSamples (noise.data(), static_cast<int> (noise.size()));
    // 200 frames leave 0.9^200 of the starting distance, under a billionth. Even from 100 dB above
    // the floor, about 66 frames are enough to get within 0.1 dB.
    const std::vector<float> longSilence (kN * 200, 0.0f);
    s.pushSamples (longSilence.data(), static_cast<int> (longSilence.size()));
    for (float db : readSpectrum (s))
    {
        EXPECT_GE (db, KavrinAnalyzer::kFloorDb);
        EXPECT_LT (db, -99.9f);
    }
}

TEST (SpectrumAnalyzer, ConcurrentReaderNeverAcceptsAMixedCopy)
{
    KavrinAnalyzer::SpectrumAnalyzer s;
    std::atomic<bool> stop { false };

    // No fatal assertion may stand between here and the join: an early return would destroy a
    // joinable thread, which terminates the process.
    std::thread writer (
        [&]
        {
            float frame = 0.0f;
            while (! stop.load (std::memory_order_relaxed))
            {
                frame += 1.0f;
                // Wrapping at a million keeps the counter where a float represents whole numbers
                // exactly, so consecutive publications carry different values.
                if (frame > 1.0e6f)
                    frame = 0.0f;
                // All bins get the same number, so a copy put together from two publications gives
                // itself away by unequal bins.
                s.fillSmoothed (frame);
                s.publish();
            }
        });

    int accepted = 0, mixed = 0;
    Spectrum copy {};
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds (300);
    while (std::chrono::steady_clock::now() < end)
    {
        // A refused read is a legal outcome while the writer is busy. It is simply tried again,
        // and only accepted copies are judged.
        if (! s.readPublished (copy.data()))
            continue;
        ++accepted;
        for (float v : copy)
            if (v != copy[0])
            {
                ++mixed;
                break;
            }
    }

    stop = true;
    writer.join();

    // Without this check a reader that refused all attempts would pass with zero mixed copies.
    EXPECT_GT (accepted, 0);
    EXPECT_EQ (mixed, 0);
}

//==============================================================================
TEST (KavrinAnalyzer, BeforePrepareSpectraReadTheFloorAndBlocksAreIgnored)
{
    KavrinAnalyzer analyzer;
    Spectrum left {}, right {};
    // Starting from 1.0 shows that the call really writes the floor into both buffers.
    left.fill (1.0f);
    right.fill (1.0f);
    EXPECT_TRUE (analyzer.readDisplaySpectra (left.data(), right.data()));
    for (int k = 0; k < KavrinAnalyzer::kNumBins; ++k)
    {
        EXPECT_EQ (left[static_cast<size_t> (k)], KavrinAnalyzer::kFloorDb);
        EXPECT_EQ (right[static_cast<size_t> (k)], KavrinAnalyzer::kFloorDb);
    }

    const auto tone = sine (kN, kBinFrequency, kRate);
    analyzer.pushBlock (makeBlock ({ &tone, &tone }), false);
    // A sequence of 0 means nothing was ever published; the full frame pushed here was dropped.
    EXPECT_EQ (analyzer.leftSpectrum.getPublishSequence(), 0u);
    EXPECT_EQ (analyzer.samplesAnalysed.load(), 0);
    EXPECT_FALSE (analyzer.spectraEnabled);
}

TEST (KavrinAnalyzer, PrepareResetsAndTheFirstPushServesTheRequests)
{
    KavrinAnalyzer analyzer;
    analyzer.prepare (kRate, 512);

    EXPECT_EQ (analyzer.blockSize, 512);
    EXPECT_EQ (analyzer.sampleRate, kRate);
    EXPECT_TRUE (analyzer.spectraEnabled);
    for (auto* s : { &analyzer.auxSpectrum, &analyzer.monoSpectrum, &analyzer.leftSpectrum, &analyzer.rightSpectrum })
        EXPECT_EQ (s->getPublishSequence(), 4u); // reset (publish) then floor publish again

    // prepare only raises the requests. They stay pending until pushBlock acknowledges them by
    // bringing the ack counter up to the request counter.
    EXPECT_EQ (analyzer.analysisResetRequest.load(), 1u);
    EXPECT_EQ (analyzer.reportResetRequest.load(), 1u);
    EXPECT_TRUE (analyzer.isAnalysisResetPending());

    // 2047 samples (several chunks of 512): the resets are served, no frame yet.
    const auto tone = sine (kN, kBinFrequency, kRate);
    const std::vector<float> first (tone.begin(), tone.begin() + 2047);
    const std::vector<float> last (tone.begin() + 2047, tone.end());
    // The block is split into three chunks of 512 and one of 511, one sample short of a frame, so
    // a change in the sequence below can come only from the reset.
    analyzer.pushBlock (makeBlock ({ &first, &first }), false);

    EXPECT_FALSE (analyzer.isAnalysisResetPending());
    EXPECT_EQ (analyzer.analysisResetAck.load(), 1u);
    EXPECT_EQ (analyzer.reportResetAck.load(), 1u);
    // No delivery reset was requested, so its counter must not move along with the other two.
    EXPECT_EQ (analyzer.deliveryResetAck.load(), 0u);
    for (auto* s : { &analyzer.auxSpectrum, &analyzer.monoSpectrum, &analyzer.leftSpectrum, &analyzer.rightSpectrum })
        EXPECT_EQ (s->getPublishSequence(), 6u);
    // The reset is served before the samples are counted; the other order would lose part of the
    // 2047.
    EXPECT_EQ (analyzer.samplesAnalysed.load(), 2047);

    // The 2048th sample makes one frame in each fed spectrum; the aux one is never fed.
    analyzer.pushBlock (makeBlock ({ &last, &last }), false);
    EXPECT_EQ (analyzer.leftSpectrum.getPublishSequence(), 8u);
    EXPECT_EQ (analyzer.rightSpectrum.getPublishSequence(), 8u);
    EXPECT_EQ (analyzer.monoSpectrum.getPublishSequence(), 8u);
    EXPECT_EQ (analyzer.auxSpectrum.getPublishSequence(), 6u);
    EXPECT_NEAR (readSpectrum (analyzer.leftSpectrum)[kBin], -43.61, 0.01);
}

TEST (KavrinAnalyzer, ResetRequestsAreServedOnceAndShowTheFloorUntilServed)
{
    KavrinAnalyzer analyzer;
    analyzer.prepare (kRate, 512);

    const auto tone = sine (kN, kBinFrequency, kRate);
    analyzer.pushBlock (makeBlock ({ &tone, &tone }), false);
    ASSERT_GT (readSpectrum (analyzer.leftSpectrum)[kBin], -50.0f);
    const auto sequenceBefore = analyzer.leftSpectrum.getPublishSequence();

    analyzer.requestReset();
    analyzer.requestReset();
    // One request came from prepare and two from the calls above.
    EXPECT_EQ (analyzer.analysisResetRequest.load(), 3u);
    // The sample count drops to zero with the request itself, before a push has served it.
    EXPECT_EQ (analyzer.samplesAnalysed.load(), 0);

    // Pending: the display helper reads the floor without looking at the spectra,
    // which still hold the tone.
    Spectrum left {}, right {};
    EXPECT_TRUE (analyzer.readDisplaySpectra (left.data(), right.data()));
    EXPECT_EQ (left[kBin], KavrinAnalyzer::kFloorDb);
    EXPECT_EQ (right[kBin], KavrinAnalyzer::kFloorDb);
    EXPECT_GT (readSpectrum (analyzer.leftSpectrum)[kBin], -50.0f);

    // An empty block still serves both raised requests with one reset each.
    juce::AudioBuffer<float> empty (2, 0);
    analyzer.pushBlock (empty, false);
    // The ack jumps from 1 straight to 3, while the sequence below rises by only 2: requests that
    // pile up are settled by a single reset.
    EXPECT_EQ (analyzer.analysisResetAck.load(), 3u);
    EXPECT_EQ (analyzer.reportResetAck.load(), 3u);
    EXPECT_EQ (analyzer.leftSpectrum.getPublishSequence(), sequenceBefore + 2);
    for (float db : readSpectrum (analyzer.leftSpectrum))
        EXPECT_EQ (db, KavrinAnalyzer::kFloorDb);

    // The FIFO was emptied too: a partial frame before the reset does not count.
    analyzer.pushBlock (makeBlock ({ &tone, &tone }), false);
    analyzer.requestReset();
    const std::vector<float> part (tone.begin(), tone.begin() + 1000);
    analyzer.pushBlock (makeBlock ({ &part, &part }), false);
    EXPECT_EQ (analyzer.leftSpectrum.getFifoIndex(), 1000);

    // The previous push already served request 4, so this one finds nothing pending and the ack
    // stays where it is.
    analyzer.pushBlock (empty, false);
    EXPECT_EQ (analyzer.analysisResetAck.load(), 4u);
}

TEST (KavrinAnalyzer, ChannelRoutingOfSpectraAndMonoSum)
{
    // The two channels use different bins, 64 and 192, and different levels, so swapped or wrongly
    // summed channels would change the spectra.
    const auto a = sine (kN * 2, kBinFrequency, kRate, 0.8);
    const auto b = sine (kN * 2, 3.0 * kBinFrequency, kRate, 0.3, 1.0);
    juce::Random random (3);
    std::vector<float> loud (a.size());
    // The third channel reaches up to 4 in magnitude, so even a small leak into the sum would
    // show.
    for (auto& x : loud)
        x = 8.0f * (random.nextFloat() - 0.5f);

    std::vector<float> half (a.size());
    for (size_t i = 0; i < a.size(); ++i)
        half[i] = (a[i] + b[i]) * 0.5f;

    // A standalone SpectrumAnalyzer fed the whole signal in one call serves as the reference,
    // which keeps routing and chunking out of the expected values.
    auto spectrumOf = [] (const std::vector<float>& x)
    {
        KavrinAnalyzer::SpectrumAnalyzer s;
        s.reset();
        s.pushSamples (x.data(), static_cast<int> (x.size()));
        return readSpectrum (s);
    };

    struct Case
    {
        const char* name;
        juce::AudioBuffer<float> block;
        Spectrum left, right, mono;
    };
    Case cases[] = {
        { "mono block feeds both sides, mono sum unscaled", makeBlock ({ &a }), spectrumOf (a), spectrumOf (a),
          spectrumOf (a) },
        { "stereo block", makeBlock ({ &a, &b }), spectrumOf (a), spectrumOf (b), spectrumOf (half) },
        { "third channel ignored", makeBlock ({ &a, &b, &loud }), spectrumOf (a), spectrumOf (b), spectrumOf (half) },
    };

    for (auto& c : cases)
    {
        KavrinAnalyzer analyzer;
        // With 700-sample chunks, the 4096 samples take five full chunks and one of 596, and the
        // frame boundary at 2048 falls inside the third. The results must still equal the
        // reference exactly.
        analyzer.prepare (kRate, 700);
        analyzer.pushBlock (c.block, false);
        EXPECT_EQ (readSpectrum (analyzer.leftSpectrum), c.left) << c.name;
        EXPECT_EQ (readSpectrum (analyzer.rightSpectrum), c.right) << c.name;
        EXPECT_EQ (readSpectrum (analyzer.monoSpectrum), c.mono) << c.name;
    }
}

TEST (KavrinAnalyzer, NonFiniteSamplesAreAnalysedAsZeros)
{
    auto clean = sine (kN, kBinFrequency, kRate, 0.5);
    auto dirty = clean;
    // The positions include the first and last sample of the frame as well as two in between.
    for (int i : { 0, 17, 1024, 2047 })
    {
        clean[static_cast<size_t> (i)] = 0.0f;
        dirty[static_cast<size_t> (i)] = std::numeric_limits<float>::quiet_NaN();
    }
    dirty[500] = std::numeric_limits<float>::infinity();
    dirty[501] = -std::numeric_limits<float>::infinity();
    // The clean copy has zeros exactly where the dirty one is non-finite, so equal spectra mean
    // that only those samples were replaced and their neighbours kept.
    clean[500] = clean[501] = 0.0f;

    KavrinAnalyzer reference, analyzer;
    reference.prepare (kRate, 512);
    analyzer.prepare (kRate, 512);
    reference.pushBlock (makeBlock ({ &clean, &clean }), false);
    analyzer.pushBlock (makeBlock ({ &dirty, &dirty }), false);

    EXPECT_EQ (readSpectrum (analyzer.leftSpectrum), readSpectrum (reference.leftSpectrum));
    EXPECT_EQ (readSpectrum (analyzer.rightSpectrum), readSpectrum (reference.rightSpectrum));
    EXPECT_EQ (readSpectrum (analyzer.monoSpectrum), readSpectrum (reference.monoSpectrum));
    for (float db : readSpectrum (analyzer.leftSpectrum))
        EXPECT_TRUE (std::isfinite (db));
}

TEST (KavrinAnalyzer, BlocksLongerThanPreparedAreAnalysedCompletelyInChunks)
{
    const auto tone = sine (kN * 4 + 100, kBinFrequency, kRate);

    KavrinAnalyzer whole, chunked;
    // One analyzer takes all 8292 samples in a single chunk; the other needs 27 chunks of 300 and
    // one of 192. Since 2048 is no multiple of 300, frames have to be carried across chunks.
    whole.prepare (kRate, static_cast<int> (tone.size()));
    chunked.prepare (kRate, 300);
    whole.pushBlock (makeBlock ({ &tone, &tone }), false);
    chunked.pushBlock (makeBlock ({ &tone, &tone }), false);

    EXPECT_EQ (chunked.leftSpectrum.getPublishSequence(), whole.leftSpectrum.getPublishSequence());
    // Four frames use 8192 samples, which leaves the extra 100 waiting.
    EXPECT_EQ (chunked.leftSpectrum.getFifoIndex(), 100);
    EXPECT_EQ (readSpectrum (chunked.leftSpectrum), readSpectrum (whole.leftSpectrum));
    EXPECT_EQ (chunked.samplesAnalysed.load(), static_cast<std::int64_t> (tone.size()));
}

TEST (KavrinAnalyzer, PushBlockDoesNotAllocate)
{
    KavrinAnalyzer analyzer;
    analyzer.prepare (kRate, 512);

    const auto tone = sine (kN * 3, kBinFrequency, kRate);
    // The blocks are built before the counter exists, as creating them allocates. With 6144
    // samples against a prepared 512, this one runs through twelve chunks, and its third channel
    // is along for the ride.
    auto oversized = makeBlock ({ &tone, &tone, &tone });
    // A new JUCE buffer has undefined contents, so it is cleared before use.
    juce::AudioBuffer<float> small (2, 512);
    small.clear();

    AllocationCounter counter;
    analyzer.pushBlock (small, false);     // serves the prepare resets
    analyzer.pushBlock (oversized, false); // chunks, frames, mono sum
    analyzer.requestReset();
    analyzer.pushBlock (small, false); // serves the new resets
    EXPECT_EQ (counter.count(), 0u);
}
