/*
 * Checks the analyzer's measurements against values that can be worked out by hand: clipping, peak
 * holds, correlation, crest factor, loudness histories, true peak and resets. Most tests build a
 * Prepared, push synthetic blocks through pushBlock and then look at the report or directly at the
 * analyzer's members. Prepared pushes an empty block first, because reset requests raised by
 * prepare are served only by a later push. The last tests cover allocation and the state of
 * measurements that are left off.
 */
#include "analysis/KavrinAnalyzer.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace
{
constexpr double kPi = 3.141592653589793;

juce::AudioBuffer<float> constantBlock (int channels, int n, float value)
{
    juce::AudioBuffer<float> b (channels, n);
    for (int ch = 0; ch < channels; ++ch)
        juce::FloatVectorOperations::fill (b.getWritePointer (ch), value, n);
    return b;
}

// A prepared analyzer whose start-up resets have been served.
struct Prepared
{
    // The true peak switches are set before prepare, so that it sees them. The zero-length block
    // then serves the pending resets without adding samples, which lets tests count from zero.
    explicit Prepared (double rate = 48000.0, int block = 4096, bool truePeak = false)
    {
        analyzer.truePeakEnabled = truePeak;
        analyzer.truePeakDirectMode = true;
        analyzer.prepare (rate, block);
        juce::AudioBuffer<float> empty (2, 0);
        analyzer.pushBlock (empty, false);
    }

    // Returns a default report if the read fails, but the expectation marks the test as failed, so
    // callers need no check of their own.
    KavrinAnalyzer::DeliveryWindow::Report report() const
    {
        KavrinAnalyzer::DeliveryWindow::Report r;
        EXPECT_TRUE (analyzer.overallWindow.readReport (r));
        return r;
    }

    KavrinAnalyzer analyzer;
};
} // namespace

TEST (KavrinAnalyzerMeasurements, KWeightingAt48kHzMatchesTheStandardCoefficients)
{
    // These are the two filter stages of ITU-R BS.1770 at 48 kHz. The second numerator, 1, -2, 1,
    // is (1 - z^-1) squared, which blocks DC; it needs no rounding and is therefore compared
    // exactly.
    const auto k = KavrinAnalyzer::makeKWeighting (48000.0);
    EXPECT_NEAR (k[0].b0, 1.53512485958697, 1e-6);
    EXPECT_NEAR (k[0].b1, -2.69169618940638, 1e-6);
    EXPECT_NEAR (k[0].b2, 1.19839281085285, 1e-6);
    EXPECT_NEAR (k[0].a1, -1.69065929318241, 1e-6);
    EXPECT_NEAR (k[0].a2, 0.73248077421585, 1e-6);
    EXPECT_EQ (k[1].b0, 1.0f);
    EXPECT_EQ (k[1].b1, -2.0f);
    EXPECT_EQ (k[1].b2, 1.0f);
    EXPECT_NEAR (k[1].a1, -1.99004745483398, 1e-6);
    EXPECT_NEAR (k[1].a2, 0.99007225036621, 1e-6);

    KavrinAnalyzer fresh; // before prepare each biquad passes its input
    EXPECT_EQ (fresh.kWeighting[0][0].process (0.25f), 0.25f);
}

TEST (KavrinAnalyzerMeasurements, ClipThresholdEdges)
{
    struct Case
    {
        float value;
        std::int64_t clipped;
    };
    // The threshold is inclusive and works on magnitude: 0.999 counts with either sign, 0.9989
    // does not. A single sample on the right channel is enough.
    for (const auto& c : { Case { 0.999f, 1 }, Case { -0.999f, 1 }, Case { 0.9989f, 0 }, Case { 1.5f, 1 } })
    {
        Prepared p;
        auto block = constantBlock (2, 100, 0.0f);
        block.setSample (1, 40, c.value);
        p.analyzer.pushBlock (block, false);
        EXPECT_EQ (p.report().clippedSamples, c.clipped) << c.value;
        // The event is counted when it opens. Only 59 clean samples follow sample 40, far short of
        // the 480 needed to close it.
        EXPECT_EQ (p.report().clipEvents, c.clipped) << c.value;
    }
}

TEST (KavrinAnalyzerMeasurements, ClipEventsCloseTenMillisecondsAfterTheLastClippedSample)
{
    Prepared p; // 48 kHz: the release is 480 samples
    auto block = constantBlock (2, 2000, 0.0f);
    block.setSample (0, 100, 1.0f);
    block.setSample (0, 300, 1.0f); // within the release: same event
    // The clipped samples lie 200 apart, less than the 480 release, so they merge. The 1699 clean
    // samples after the second one then close the event within this same block.
    p.analyzer.pushBlock (block, false);

    EXPECT_EQ (p.analyzer.eventCount, 1);
    const auto& e = p.analyzer.events[0];
    EXPECT_EQ (e.type, KavrinAnalyzer::EventType::clip);
    EXPECT_TRUE (e.closed);
    EXPECT_DOUBLE_EQ (e.timeSeconds, 100.0 / 48000.0);
    // Duration runs from the first clipped sample to the last, 300 - 100 = 200 samples, and leaves
    // out the release time.
    EXPECT_NEAR (e.durationSeconds, 200.0 / 48000.0, 1e-12);
    EXPECT_EQ (p.report().clippedSamples, 2);
    EXPECT_EQ (p.report().clippedSamplesInEvents, 2);

    // A single clipped sample: the event closes on the 480th clean sample after it, with duration 0.
    auto single = constantBlock (2, 480, 0.0f);
    single.setSample (0, 0, 1.0f);
    // Sample 0 clips and 479 clean ones follow, so the event is one sample short of closing; the
    // one-sample tail supplies it. It sits in slot 1 because the merged event above took slot 0.
    p.analyzer.pushBlock (single, false);
    EXPECT_FALSE (p.analyzer.events[1].closed);
    auto tail = constantBlock (2, 1, 0.0f);
    p.analyzer.pushBlock (tail, false);
    EXPECT_TRUE (p.analyzer.events[1].closed);
    EXPECT_EQ (p.analyzer.events[1].durationSeconds, 0.0);
}

TEST (KavrinAnalyzerMeasurements, EventRingWrapsAndAStaleCloseLeavesTheNewerRecordAlone)
{
    Prepared p;
    auto clip = constantBlock (2, 1, 1.0f);
    p.analyzer.pushBlock (clip, false); // clip event open in slot 0
    ASSERT_EQ (p.analyzer.openClipEvent, 0);

    KavrinAnalyzer::AnalysisEvent marker;
    marker.type = KavrinAnalyzer::EventType::sustainedDc;
    marker.level = 0.125f;
    // The first 511 markers fill slots 1 to 511 and the last one overwrites the open clip event in
    // slot 0. The total goes on to 513 while the write index wraps to 1.
    for (int i = 0; i < 512; ++i)
        p.analyzer.logEvent (marker);
    EXPECT_EQ (p.analyzer.eventCount, 513);
    EXPECT_EQ (p.analyzer.eventWriteIndex, 1);

    // Closing the clip event now must not write into the record that replaced it.
    auto silence = constantBlock (2, 1000, 0.0f);
    // A thousand silent samples exceed the 480-sample release, so the clip event ends although its
    // record is gone. The marker's type, level and open flag show that slot 0 was left untouched.
    p.analyzer.pushBlock (silence, false);
    EXPECT_FALSE (p.analyzer.clipEvent.active);
    EXPECT_EQ (p.analyzer.events[0].type, KavrinAnalyzer::EventType::sustainedDc);
    EXPECT_FALSE (p.analyzer.events[0].closed);
    EXPECT_EQ (p.analyzer.events[0].level, 0.125f);
}

TEST (KavrinAnalyzerMeasurements, HoldsReleaseAt24DecibelsPerSecond)
{
    // The block size equals one second, so the long push below fits into a single prepared block.
    Prepared p (44100.0, 44100);
    p.analyzer.pushBlock (constantBlock (2, 10, 1.0f), false);
    EXPECT_EQ (p.analyzer.samplePeakHold, 1.0f);

    p.analyzer.pushBlock (constantBlock (2, 10, 0.9995f), false); // within 0.999 of the hold
    EXPECT_EQ (p.analyzer.samplePeakHold, 1.0f);

    p.analyzer.pushBlock (constantBlock (2, 44100, 0.5f), false);
    // One second at 24 dB per second scales the hold of 1.0 by 10^(-24/20) = 10^-1.2, about 0.063.
    EXPECT_NEAR (p.analyzer.samplePeakHold, std::pow (10.0, -1.2), 1e-6);
    EXPECT_NEAR (p.analyzer.leftPeakHold, std::pow (10.0, -1.2), 1e-6);

    // One channel: the right hold follows the left peak.
    Prepared mono (44100.0, 512);
    mono.analyzer.pushBlock (constantBlock (1, 100, 0.7f), false);
    EXPECT_EQ (mono.analyzer.rightPeakHold, 0.7f);
}

TEST (KavrinAnalyzerMeasurements, CorrelationOfKnownChannelPairs)
{
    // The fixed seed gives the same noise on each run. Values lie between -0.5 and 0.5, and the
    // 4800 samples span 100 ms at 48 kHz.
    juce::Random random (9);
    std::vector<float> noise (4800);
    for (auto& x : noise)
        x = random.nextFloat() - 0.5f;

    struct Case
    {
        const char* name;
        float rightSign;
        bool silent;
        float expected;
    };
    // Silence has no energy to normalise by, so the ratio would be undefined; the expected reading
    // for it is 1, the same as for identical channels.
    for (const auto& c : { Case { "identical", 1.0f, false, 1.0f }, Case { "opposite", -1.0f, false, -1.0f },
                           Case { "silent", 1.0f, true, 1.0f } })
    {
        // A new analyzer for each case keeps one pair's running averages and report minimum out of
        // the next.
        Prepared p;
        juce::AudioBuffer<float> block (2, 4800);
        for (int i = 0; i < 4800; ++i)
        {
            const float x = c.silent ? 0.0f : noise[static_cast<size_t> (i)];
            block.setSample (0, i, x);
            block.setSample (1, i, c.rightSign * x);
        }
        p.analyzer.pushBlock (block, false);
        EXPECT_NEAR (p.analyzer.getCorrelation(), c.expected, 1e-6) << c.name;
        EXPECT_NEAR (p.report().correlationMin, c.expected, 1e-6) << c.name;

        // An empty block changes neither the level nor the correlation.
        const float level = p.analyzer.levelMeanSquare;
        juce::AudioBuffer<float> empty (2, 0);
        p.analyzer.pushBlock (empty, false);
        EXPECT_EQ (p.analyzer.levelMeanSquare, level) << c.name;
        EXPECT_NEAR (p.analyzer.getCorrelation(), c.expected, 1e-6) << c.name;
    }
}

TEST (KavrinAnalyzerMeasurements, HundredMillisecondWindowsAndCrestFactor)
{
    Prepared p (48000.0, 512);
    // 100 ms at 48 kHz is 4800 samples, independent of the prepared block size of 512.
    EXPECT_EQ (p.analyzer.windowLength, 4800);

    juce::AudioBuffer<float> block (2, 10000);
    for (int i = 0; i < 10000; ++i)
        for (int ch = 0; ch < 2; ++ch)
            block.setSample (ch, i, static_cast<float> (std::sin (2.0 * kPi * 1000.0 * i / 48000.0)));
    p.analyzer.pushBlock (block, false);

    // 10000 samples are two full windows of 4800 with 400 left in the open one.
    EXPECT_EQ (p.analyzer.windowFill, 2);
    EXPECT_EQ (p.analyzer.currentWindowSamples, 400);
    // 20 log10(sqrt 2) is 3.0103 dB. At 1000 Hz a cycle takes 48 samples, so a window holds 100
    // whole cycles and sample 12 falls exactly on the crest; neither the RMS nor the peak is
    // skewed.
    EXPECT_NEAR (p.analyzer.crestFactorDb, 3.0103, 0.01); // a sine: peak / RMS = sqrt 2
}

TEST (KavrinAnalyzerMeasurements, LoudnessHistoriesFillAfter400MillisecondsAndThreeSeconds)
{
    Prepared p (48000.0, 4800);
    const auto block = constantBlock (2, 4800, 0.1f); // 100 ms each
    for (int i = 0; i < 3; ++i)
        p.analyzer.pushBlock (block, false);
    // Three blocks make 300 ms, one short of the first 400 ms span; the fourth completes it.
    EXPECT_EQ (p.analyzer.momentaryCount, 0);
    p.analyzer.pushBlock (block, false);
    EXPECT_EQ (p.analyzer.momentaryCount, 1);
    for (int i = 4; i < 29; ++i)
        p.analyzer.pushBlock (block, false);
    // The loop has brought the total to 29 blocks, or 2.9 s, so the next push completes the first
    // three-second span.
    EXPECT_EQ (p.analyzer.shortTermCount, 0);
    p.analyzer.pushBlock (block, false);
    EXPECT_EQ (p.analyzer.shortTermCount, 1);
    // After the first entry at block 4 there is one more per 100 ms: 30 - 4 + 1 = 27.
    EXPECT_EQ (p.analyzer.momentaryCount, 27);

    // A one-channel block adds nothing on the right.
    Prepared mono (48000.0, 4800);
    // 100 samples are far below the 4800 of a loudness block, so the sums are still being gathered
    // and can be inspected. Here the right side stays at zero, unlike the right peak hold, which
    // follows the left.
    mono.analyzer.pushBlock (constantBlock (1, 100, 0.5f), false);
    EXPECT_EQ (mono.analyzer.loudnessBlockSum[1], 0.0);
    EXPECT_GT (mono.analyzer.loudnessBlockSum[0], 0.0);
}

TEST (KavrinAnalyzerMeasurements, TruePeakOverEventAndReportWhenTheTrackerIsOn)
{
    Prepared p (48000.0, 512, true);
    juce::AudioBuffer<float> block (2, 4096);
    // A sine at a quarter of the sample rate, shifted by 45 degrees, is sampled only at 0.7071 of
    // its amplitude. The crests of 1.001 lie midway between samples, so only an interpolating
    // measurement can find them.
    for (int i = 0; i < 4096; ++i)
        for (int ch = 0; ch < 2; ++ch)
            block.setSample (ch, i, static_cast<float> (1.001 * std::sin (kPi * 0.5 * i + kPi / 4.0)));
    p.analyzer.pushBlock (block, false);

    const auto r = p.report();
    EXPECT_TRUE (r.truePeakValid);
    // 20 log10(1.001) is about 0.009 dB, just over full scale, which is enough for an over event.
    EXPECT_NEAR (r.truePeakDb, 20.0 * std::log10 (1.001), 0.01);
    EXPECT_EQ (r.truePeakOverEvents, 1);
    EXPECT_EQ (r.clippedSamples, 0); // every sample is about 0.708
    EXPECT_EQ (p.analyzer.events[0].type, KavrinAnalyzer::EventType::truePeakOver);
    // The tone lasts to the end of the block, so nothing has yet ended the event.
    EXPECT_FALSE (p.analyzer.events[0].closed);
}

TEST (KavrinAnalyzerMeasurements, ReportResetPublishesTheClearedReport)
{
    Prepared p;
    auto block = constantBlock (2, 100, 1.0f);
    p.analyzer.pushBlock (block, false);
    // Without something to clear, the zero after the reset would prove nothing, hence the hard
    // assertion.
    ASSERT_GT (p.report().clippedSamples, 0);

    // The request alone clears no report; the empty push after it serves the reset and publishes
    // the result.
    p.analyzer.requestReset();
    juce::AudioBuffer<float> empty (2, 0);
    p.analyzer.pushBlock (empty, false);
    const auto r = p.report();
    EXPECT_EQ (r.clippedSamples, 0);
    EXPECT_EQ (r.truePeakDb, -144.0f);
    EXPECT_TRUE (r.truePeakComplete);
    EXPECT_EQ (p.analyzer.eventCount, 0);
}

TEST (KavrinAnalyzerMeasurements, PushBlockWithEveryMeasurementOnDoesNotAllocate)
{
    KavrinAnalyzer analyzer;
    // The options are switched on before prepare, so that the setup they need happens outside the
    // counted section.
    analyzer.truePeakEnabled = true;
    analyzer.truePeakDirectMode = true;
    analyzer.monoFoldEnabled = true;
    analyzer.deliveryMonoFoldEnabled = true;
    analyzer.sustainedDcWindowSeconds = 0.05;
    analyzer.prepare (48000.0, 512);

    juce::AudioBuffer<float> block (2, 2048);
    // An amplitude of 1.2 drives the samples past the clip threshold, so event logging runs under
    // the counter too. The per-channel phase offset keeps the two sides different.
    for (int i = 0; i < 2048; ++i)
        for (int ch = 0; ch < 2; ++ch)
            block.setSample (ch, i, static_cast<float> (1.2 * std::sin (0.3 * i + ch)));

    AllocationCounter counter;
    // The first push also serves the resets from prepare, and each 2048-sample block is longer
    // than the prepared 512.
    for (int i = 0; i < 4; ++i)
        analyzer.pushBlock (block, false);
    analyzer.requestReset();
    analyzer.pushBlock (block, false);
    EXPECT_EQ (counter.count(), 0u);
}

TEST (KavrinAnalyzerMeasurements, FixedConfigurationLeavesThePeripheryInert)
{
    // No optional measurement is enabled here, so the trackers and mono folds must stay inactive
    // while the loudness block length is set up as usual.
    Prepared p (48000.0, 512);
    auto& a = p.analyzer;
    EXPECT_FALSE (a.truePeakTracker.isActive());
    EXPECT_EQ (a.truePeakTracker.runner, nullptr);
    EXPECT_FALSE (a.auxTruePeakTracker.isActive());
    EXPECT_FALSE (a.overallMonoFold.active);
    EXPECT_FALSE (a.deliveryMonoFold.active);
    EXPECT_EQ (a.sustainedDcFilter.stageLength, 0);
    EXPECT_EQ (a.loudnessBlockLength, 4800);
    for (const auto& h : a.histories)
    {
        EXPECT_EQ (h.samples.size(), 3000u);
        EXPECT_EQ (h.lastTime, -1.0e9);
    }

    a.pushBlock (constantBlock (2, 512, 1.2f), false);
    const auto r = p.report();
    EXPECT_FALSE (r.truePeakValid);
    EXPECT_EQ (r.truePeakDb, -144.0f);
    // Both channels clip in all 512 positions, yet the count is 512 and not 1024: a position
    // counts once, however many channels clip there.
    EXPECT_EQ (r.clippedSamples, 512);
    EXPECT_EQ (a.truePeakShortDb, -144.0f);
    EXPECT_EQ (r.elapsedSamples, 512);
}
