/*
 * Exercises a two-channel peak tracker in direct and asynchronous mode, and the threaded runner
 * behind the latter. Samples go in through feed and come out through collect as results, consumed
 * positions and any gap. In asynchronous mode worker threads sit between the two, so the tests
 * poll with a deadline. After a reset or an overflow, older material must not reach the caller. A
 * ring holds 64 blocks of 256 samples, a size the overflow tests rely on.
 */
#include "analysis/TruePeakTracker.h"
#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

namespace
{
constexpr double kPi = 3.141592653589793;
constexpr int kBlock = 256;

// At a quarter of the sample rate and 45 degrees off the crests, each sample is 0.7071 x amplitude
// in magnitude while the continuous peak is the amplitude itself. A maximum near the amplitude
// therefore shows that interpolation took place.
std::vector<float> quarterRateSine (int length, float amplitude = 1.0f)
{
    std::vector<float> x (static_cast<size_t> (length));
    for (int n = 0; n < length; ++n)
        x[static_cast<size_t> (n)] = amplitude * static_cast<float> (std::sin (kPi * 0.5 * n + kPi / 4.0));
    return x;
}

struct Totals
{
    int results = 0;
    std::int64_t positions = 0, gap = 0;
    double maximum = 0.0;
};

// Feeds whole blocks and collects after each; in asynchronous mode it then
// waits (bounded) for the workers to catch up.
Totals run (TruePeakTracker& tracker, const std::vector<float>& left, const std::vector<float>& right, bool wait)
{
    Totals t;
    std::vector<double> values (4 * kBlock), positions (4 * kBlock);
    auto collectOnce = [&]
    {
        const auto c = tracker.collect (values.data(), positions.data(), static_cast<int> (values.size()));
        t.results += c.results;
        t.positions += c.positionsConsumed;
        t.gap += c.gap;
        t.maximum = std::max (t.maximum, c.maximum);
    };

    for (size_t start = 0; start < left.size(); start += kBlock)
    {
        const int n = static_cast<int> (std::min<size_t> (kBlock, left.size() - start));
        tracker.feed (left.data() + start, right.data() + start, n);
        collectOnce();
    }

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // The loop ends on consumed positions rather than results, since the first 95 positions give
    // none. The deadline keeps a stalled worker from hanging the test; the checks on the totals
    // then fail instead.
    while (wait && t.positions < static_cast<std::int64_t> (left.size()) && std::chrono::steady_clock::now() < deadline)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
        collectOnce();
    }
    return t;
}
} // namespace

TEST (TruePeakTracker, DisabledTrackerAllocatesNothingAndStartsNoThread)
{
    TruePeakTracker tracker;
    tracker.prepare (48000.0, kBlock, false, false);
    EXPECT_FALSE (tracker.isActive());
    EXPECT_EQ (tracker.runner, nullptr);
    EXPECT_EQ (tracker.results[0].capacity(), 0);
    tracker.reset();
    EXPECT_EQ (tracker.hold, 0.0f);

    const auto x = quarterRateSine (kBlock);
    tracker.feed (x.data(), x.data(), kBlock);
    std::vector<double> v (4 * kBlock), p (4 * kBlock);
    EXPECT_EQ (tracker.collect (v.data(), p.data(), 4 * kBlock).results, 0);
}

TEST (TruePeakTracker, BothModesFindTheInterSamplePeakOfAQuarterRateSine)
{
    const auto left = quarterRateSine (kBlock * 8);
    const std::vector<float> right (left.size(), 0.0f);

    for (bool directMode : { true, false })
    {
        TruePeakTracker tracker;
        tracker.prepare (48000.0, kBlock, true, directMode);
        const auto t = run (tracker, left, right, ! directMode);

        // Every position is consumed; the first 47 are warm-up, the windows prime after 96 samples.
        EXPECT_EQ (t.positions, static_cast<std::int64_t> (left.size())) << (directMode ? "direct" : "async");
        EXPECT_EQ (t.results, static_cast<int> (left.size()) - 95) << (directMode ? "direct" : "async");
        EXPECT_NEAR (t.maximum, 1.0, 1e-3) << (directMode ? "direct" : "async");
        EXPECT_NEAR (tracker.hold, 1.0f, 1e-3f);
    }
}

TEST (TruePeakTracker, DirectModeSilenceRefinesNothingAndFeedingDoesNotAllocate)
{
    TruePeakTracker tracker;
    tracker.prepare (48000.0, kBlock, true, true);
    const std::vector<float> silence (kBlock, 0.0f);
    const auto tone = quarterRateSine (kBlock * 3); // longer than the prepared block
    std::vector<double> v (4 * kBlock), p (4 * kBlock);

    // Counting starts after the buffers exist, so the count covers feed, collect and reset. The
    // tone is three prepared blocks long, which makes feed handle more than it was sized for
    // without allocating.
    AllocationCounter counter;
    for (int i = 0; i < 4; ++i)
    {
        tracker.feed (silence.data(), silence.data(), kBlock);
        const auto c = tracker.collect (v.data(), p.data(), 4 * kBlock);
        for (int r = 0; r < c.results; ++r)
            EXPECT_EQ (v[static_cast<size_t> (r)], 0.0);
    }
    tracker.feed (tone.data(), tone.data(), static_cast<int> (tone.size()));
    tracker.collect (v.data(), p.data(), 4 * kBlock);
    tracker.reset();
    EXPECT_EQ (counter.count(), 0u);
}

TEST (TruePeakTracker, AsynchronousResultsFromBeforeAResetAreNeverTaken)
{
    TruePeakTracker tracker;
    tracker.prepare (48000.0, kBlock, true, false);

    // Loud material queued, then a reset, then quiet material: nothing loud may come out.
    const auto loud = quarterRateSine (kBlock * 20);
    tracker.feed (loud.data(), loud.data(), static_cast<int> (loud.size()));
    // The pause gives the workers time to get part-way, so the reset can meet both finished and
    // still queued loud material. Any that leaked would lift the maximum from 0.25 towards 1.0.
    std::this_thread::sleep_for (std::chrono::milliseconds (2));
    tracker.reset();

    const auto quiet = quarterRateSine (kBlock * 4, 0.25f);
    const auto t = run (tracker, quiet, quiet, true);
    EXPECT_GT (t.results, 0);
    EXPECT_NEAR (t.maximum, 0.25, 1e-3);
}

TEST (AsyncAnalysisRunner, OverflowWhileWorkersAreStoppedStartsANewGeneration)
{
    // Called from worker threads, hence the atomic counter. The sink is declared before the
    // runner, which is given its address, so that it is destroyed after it.
    struct CountingSink : kavrin::dsp::ResultSink
    {
        std::atomic<int> count { 0 };
        void onResult (const kavrin::dsp::TruePeakSnapshot&) override { ++count; }
    } sink;

    kavrin::dsp::AsyncAnalysisRunner runner (48000.0, 2, 64 * kBlock, &sink); // not started
    const std::vector<float> block (kBlock, 0.1f);
    for (int i = 0; i < 64; ++i)
        EXPECT_TRUE (runner.write (0, block.data(), kBlock));
    EXPECT_FALSE (runner.overflowedThisGeneration());
    // 64 x 256 = 16384 samples fill the ring exactly. The next block is refused whole:
    // samplesWritten stays at 16384 and one overflow is counted.
    EXPECT_FALSE (runner.write (0, block.data(), kBlock));
    EXPECT_TRUE (runner.overflowedThisGeneration());
    EXPECT_EQ (runner.statistics[0]->overflowCount.load(), 1);
    EXPECT_EQ (runner.statistics[0]->samplesWritten.load(), 64 * kBlock);

    // The queued samples are marked for skipping, and advancing the generation clears the overflow
    // flag. Both happen before the workers start, so none of the old blocks is processed.
    runner.skipPending();
    runner.advanceGeneration();
    EXPECT_FALSE (runner.overflowedThisGeneration());

    // The workers skip what was queued before and process only what follows.
    runner.start();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (10);
    // The ring stays full until the workers have skipped the old samples, so a write made sooner
    // could be refused again.
    while (runner.statistics[0]->samplesSkipped.load() < 64 * kBlock && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    EXPECT_TRUE (runner.write (0, block.data(), kBlock));
    while (runner.statistics[0]->samplesProcessed.load() < kBlock && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    runner.stopAndJoin();
    EXPECT_EQ (runner.statistics[0]->samplesSkipped.load(), 64 * kBlock);
    EXPECT_EQ (runner.statistics[0]->samplesProcessed.load(), kBlock);
    // The sink is called once per processed sample, including the 95 before the first full window,
    // so 256 samples give 256 calls and the last sequence number is 255.
    EXPECT_EQ (sink.count.load(), kBlock);

    kavrin::dsp::TruePeakSnapshot latest;
    ASSERT_TRUE (runner.readLatest (0, latest));
    EXPECT_EQ (latest.generation, 2);
    EXPECT_EQ (latest.sequence, kBlock - 1);
}

TEST (TruePeakTracker, OverflowReportsOneGap)
{
    TruePeakTracker tracker;
    tracker.prepare (48000.0, kBlock, true, false);
    tracker.runner->stopAndJoin(); // workers stopped: the rings fill up

    const std::vector<float> block (kBlock, 0.5f);
    std::vector<double> v (4 * kBlock), p (4 * kBlock);
    std::int64_t gaps = 0, gapEvents = 0;
    for (int i = 0; i < 65; ++i)
    {
        tracker.feed (block.data(), block.data(), kBlock);
        const auto c = tracker.collect (v.data(), p.data(), 4 * kBlock);
        if (c.gap > 0)
        {
            gaps += c.gap;
            ++gapEvents;
        }
    }
    // Both channels run out of room on the 65th feed, yet one gap is reported. It covers the 64
    // queued blocks and the refused one, 65 x 256 = 16640 samples, since none of them was ever
    // processed.
    EXPECT_EQ (gapEvents, 1);
    EXPECT_EQ (gaps, 65 * kBlock);
    EXPECT_EQ (tracker.samplesSkippedTotal, 65 * kBlock);
    EXPECT_EQ (tracker.runner->generation.load(), 2);
}
