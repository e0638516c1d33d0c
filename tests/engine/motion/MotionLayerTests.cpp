#include "engine/motion/GlobalMotionLayer.h"
#include "engine/motion/MotionLayer.h"
#include "engine/motion/MotionShapes.h"
#include "engine/motion/PhaseOffsetRamp.h"
#include "engine/motion/RandomDraw.h"
#include "engine/motion/TempoSyncRate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace
{
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
} // namespace

TEST (MotionShapes, KeyPhases)
{
    struct Case
    {
        int type;
        float phase;
        float expected;
    };
    const Case cases[] = {
        { motionSine, 0.0f, 0.0f },
        { motionSine, 0.25f, 1.0f },
        { motionSine, 0.75f, -1.0f },
        { motionTriangle, 0.0f, 0.0f },
        { motionTriangle, 0.25f, 1.0f },
        { motionTriangle, 0.5f, 0.0f },
        { motionTriangle, 0.75f, -1.0f },
        { motionTriangle, 0.125f, 0.5f },
        { motionSawUp, 0.0f, -1.0f },
        { motionSawUp, 0.5f, 0.0f },
        { motionSawUp, 0.75f, 0.5f },
        { motionSawDown, 0.0f, 1.0f },
        { motionSawDown, 0.75f, -0.5f },
        { motionSquare, 0.0f, 1.0f },
        { motionSquare, 0.4999f, 1.0f },
        { motionSquare, 0.5f, -1.0f },
        { motionSampleAndHold, 0.3f, 0.0f },
        { motionSmoothRandom, 0.3f, 0.0f }, // streams, not shapes
        { 7, 0.3f, 0.0f },
        { -1, 0.3f, 0.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (MotionShapes::periodic (c.type, c.phase), c.expected, 1.0e-6f) << c.type << " @ " << c.phase;
}

// The four-at-a-time shapes give the one-at-a-time values bit for bit, over a fine sweep
// of the cycle and its edges; the sine also equals the library's float sine there.
TEST (MotionShapes, LanesMatchOneAtATime)
{
    std::vector<float> phases;
    for (int i = 0; i < 4096; ++i)
        phases.push_back ((float) i / 4096.0f + 1.0e-4f * (float) (i % 7));
    for (float p : { 0.0f, 0.25f, 0.5f, 0.75f, 0.99999994f, 1.0e-30f })
        phases.push_back (p);
    while (phases.size() % 4 != 0)
        phases.push_back (0.5f);
    for (auto& p : phases)
        p = MotionShapes::wrap (p);

    std::vector<float> values (phases.size());
    for (int type = -1; type <= MotionShapes::kNumSources; ++type)
    {
        MotionShapes::periodicLanes (type, phases.data(), values.data(), (int) phases.size());
        for (size_t i = 0; i < phases.size(); ++i)
            ASSERT_EQ (values[i], MotionShapes::periodic (type, phases[i])) << type << " @ " << phases[i];
    }

    for (float p : phases)
        ASSERT_EQ (MotionShapes::periodic (motionSine, p), std::sin (6.2831855f * p)) << p;
}

TEST (MotionShapes, WrapStaysInsideTheCycle)
{
    EXPECT_EQ (MotionShapes::wrap (1.25f), 0.25f);
    EXPECT_EQ (MotionShapes::wrap (-0.25f), 0.75f);
    EXPECT_EQ (MotionShapes::wrap (kNaN), 0.0f);
    EXPECT_EQ (MotionShapes::wrap (-kInf), 0.0f);
    const float w = MotionShapes::wrap (-1.0e-9f);
    EXPECT_GE (w, 0.0f);
    EXPECT_LT (w, 1.0f);
}

TEST (TempoSyncRate, DivisionTable)
{
    struct Case
    {
        int division;
        double bpm;
        int num;
        int den;
        float hz;
    };
    const Case cases[] = {
        { 8, 120.0, 4, 4, 2.0f },       // 1/4
        { 7, 120.0, 4, 4, 1.3333334f }, // 1/4 D
        { 9, 120.0, 4, 4, 3.0f },       // 1/4 T
        { 12, 120.0, 4, 4, 6.0f },      // 1/8 T
        { 3, 120.0, 4, 4, 0.5f },       // 1 Bar
        { 3, 120.0, 6, 8, 0.6666667f }, // 1 Bar in 6/8
        { 0, 120.0, 4, 4, 0.0625f },    // 8 Bars
        { 0, 30.0, 4, 4, 0.015625f },   // below the clamp, unclamped here
        { 24, 330.0, 4, 4, 264.0f },    // 1/128 T, above the clamp
        { 5, 120.0, 4, 4, 1.0f },       // 1/2
        { 23, 120.0, 4, 4, 64.0f },     // 1/128
        { 30, 120.0, 4, 4, 96.0f },     // index limited to 24
        { -3, 120.0, 4, 4, 0.0625f },   // index limited to 0
        { 3, 120.0, 0, 0, 0.5f },       // a bar of at least 1/1
        { 8, std::numeric_limits<double>::quiet_NaN(), 4, 4, 2.0f },
    };

    for (const auto& c : cases)
        EXPECT_NEAR (TempoSyncRate::rateHz (c.division, c.bpm, c.num, c.den), c.hz, c.hz * 1.0e-6f) << c.division;

    EXPECT_EQ (TempoSyncRate::clampRate (TempoSyncRate::rateHz (0, 30.0, 4, 4), 2.0f), 0.02f);
    EXPECT_EQ (TempoSyncRate::clampRate (TempoSyncRate::rateHz (24, 330.0, 4, 4), 2.0f), 256.0f);
    EXPECT_EQ (TempoSyncRate::clampRate (kNaN, 0.25f), 0.25f);
    EXPECT_EQ (TempoSyncRate::clampRate (kInf, 0.25f), 0.25f);
    EXPECT_EQ (TempoSyncRate::clampRate (kNaN, kNaN), 0.02f);
}

TEST (PhaseOffsetRamp, LengthsAndShortestWayRound)
{
    PhaseOffsetRamp ramp;
    ramp.prepare (44100.0);
    EXPECT_EQ (ramp.length, 882);
    ramp.prepare (48000.0);
    EXPECT_EQ (ramp.length, 960);

    struct Case
    {
        float fromDeg;
        float toDeg;
        float moveCycles;
    };
    const Case cases[] = {
        { 350.0f, 10.0f, 20.0f / 360.0f },  // forward through 0
        { 10.0f, 350.0f, -20.0f / 360.0f }, // backward through 0
        { 0.0f, 90.0f, 0.25f },
        { 0.0f, 270.0f, -0.25f },
    };

    for (const auto& c : cases)
    {
        PhaseOffsetRamp r;
        r.prepare (48000.0);
        r.setTargetDegrees (c.fromDeg);
        for (int i = 0; i < r.length; ++i)
            r.advance();
        ASSERT_EQ (r.remaining, 0);
        const float start = r.current;

        r.setTargetDegrees (c.toDeg);
        EXPECT_EQ (r.remaining, 960);
        EXPECT_NEAR (r.step * 960.0f, c.moveCycles, 1.0e-6f);

        // Halfway through the ramp the offset has moved by half the distance.
        for (int i = 0; i < 480; ++i)
            r.advance();
        EXPECT_NEAR (r.current - start, 0.5f * c.moveCycles, 1.0e-5f);

        float last = 0.0f;
        for (int i = 0; i < 480; ++i)
            last = r.advance();
        EXPECT_EQ (r.remaining, 0);
        EXPECT_NEAR (last, c.toDeg / 360.0f, 1.0e-6f) << c.fromDeg << " -> " << c.toDeg;

        // Setting the same offset again every block keeps it where it is.
        for (int block = 0; block < 20; ++block)
        {
            r.setTargetDegrees (c.toDeg);
            for (int i = 0; i < 480; ++i)
                last = r.advance();
        }
        EXPECT_NEAR (last, c.toDeg / 360.0f, 1.0e-6f) << c.fromDeg << " -> " << c.toDeg;
    }
}

// The band sends the offset setting every block. Whatever the block size, a glide must
// end exactly `length` samples after the setting changed, move the short way round at
// every sample, and never start again while the setting holds.
TEST (PhaseOffsetRamp, GlideEndsLengthSamplesAfterTheChangeAtEveryBlockSize)
{
    struct Change
    {
        float fromDeg;
        float toDeg;
    };
    std::vector<Change> changes { { 350.0f, 10.0f }, { 10.0f, 350.0f }, { 0.0f, 90.0f },
                                  { 90.0f, 0.0f },   { 65.5f, 248.8f }, { 359.0f, 1.0f } };
    juce::Random random (30);
    while (changes.size() < 40)
    {
        const float from = 360.0f * random.nextFloat(), to = 360.0f * random.nextFloat();
        // Half a turn has no short way.
        if (std::abs (std::abs (to - from) - 180.0f) > 1.0f)
            changes.push_back ({ from, to });
    }

    // The signed distance from a to b on the circle, in [-0.5, 0.5).
    const auto along = [] (float a, float b)
    {
        const float d = b - a;
        return d - std::floor (d + 0.5f);
    };

    for (const int blockSize : { 1, 64, 512 })
        for (const auto& c : changes)
        {
            PhaseOffsetRamp r;
            r.prepare (48000.0);
            float offset = 0.0f;
            for (int sent = 0; sent < 3 * r.length; sent += blockSize)
            {
                r.setTargetDegrees (c.fromDeg);
                for (int i = 0; i < blockSize; ++i)
                    offset = r.advance();
            }
            ASSERT_EQ (r.remaining, 0);

            const float start = offset;
            const float move = along (c.fromDeg / 360.0f, c.toDeg / 360.0f);
            int endedAfter = -1;
            bool wrongWay = false, startedAgain = false;
            int elapsed = 0;
            while (elapsed < 4 * r.length)
            {
                r.setTargetDegrees (c.toDeg);
                for (int i = 0; i < blockSize; ++i)
                {
                    offset = r.advance();
                    ++elapsed;
                    // The offset stays on the short arc from start to target. The sum of
                    // the steps rounds the same way at every step, so it may pass the
                    // target by up to half a float step per sample before it lands.
                    const float progress = along (start, offset);
                    wrongWay = wrongWay || progress < std::min (0.0f, move) - 1.0e-4f
                               || progress > std::max (0.0f, move) + 1.0e-4f;
                    if (r.remaining == 0 && endedAfter < 0)
                        endedAfter = elapsed;
                    startedAgain = startedAgain || (endedAfter >= 0 && r.remaining > 0);
                }
            }

            const auto where = [&]
            {
                return std::to_string (c.fromDeg) + " -> " + std::to_string (c.toDeg) + " in blocks of "
                       + std::to_string (blockSize);
            };
            EXPECT_EQ (endedAfter, r.length) << where();
            EXPECT_FALSE (wrongWay) << where();
            EXPECT_FALSE (startedAgain) << where();
            EXPECT_NEAR (along (start, offset), move, 1.0e-6f) << where();
            EXPECT_NEAR (along (c.toDeg / 360.0f, offset), 0.0f, 1.0e-6f) << where();
        }
}

TEST (PhaseOffsetRamp, NonFiniteOffsetFallsBackToZero)
{
    PhaseOffsetRamp r;
    r.prepare (48000.0);
    r.setTargetDegrees (90.0f);
    for (int i = 0; i < 960; ++i)
        r.advance();

    for (float bad : { kNaN, kInf, -kInf })
    {
        r.setTargetDegrees (bad);
        float off = 0.0f;
        for (int i = 0; i < 2000; ++i)
        {
            off = r.advance();
            ASSERT_TRUE (std::isfinite (off));
        }
        EXPECT_NEAR (off, 0.0f, 1.0e-6f);

        // And a good value afterwards works again.
        r.setTargetDegrees (180.0f);
        for (int i = 0; i < 960; ++i)
            off = r.advance();
        EXPECT_NEAR (off, 0.5f, 1.0e-6f);
    }
}

TEST (MotionLayer, PhaseOffsetMovesPeriodicSourcesButNotRandomOnes)
{
    // 90 degrees with Sine: the value at phase 0 is 1.
    MotionRandomSources random;
    random.restart (1000, 1000);
    const MotionLayer::SourceChoice sine { motionSine, motionSine, 0, 240 };
    EXPECT_NEAR (MotionLayer::stageValue (random, sine, 0.0f, 0.25f), 1.0f, 1.0e-6f);

    // The random sources ignore the offset.
    MotionRandomSources a, b;
    a.restart (1000, 1000);
    b.restart (1000, 1000);
    const MotionLayer::SourceChoice smooth { motionSmoothRandom, motionSmoothRandom, 0, 240 };
    EXPECT_EQ (MotionLayer::stageValue (a, smooth, 0.3f, 0.0f), MotionLayer::stageValue (b, smooth, 0.3f, 0.4f));
}

TEST (MotionLayer, SourceFadeBlendsOldThenNew)
{
    MotionRandomSources random;
    random.restart (5, 5);
    // A quarter into a Square -> Saw Up fade at phase 0.25: 0.75 x 1 + 0.25 x (-0.5).
    const MotionLayer::SourceChoice fading { motionSawUp, motionSquare, 180, 240 };
    EXPECT_NEAR (MotionLayer::stageValue (random, fading, 0.25f, 0.0f), 0.75f - 0.125f, 1.0e-6f);

    // A random source fading out still steps its stream.
    MotionRandomSources r1, r2;
    r1.restart (9, 9);
    r2.restart (9, 9);
    const MotionLayer::SourceChoice holdOut { motionSine, motionSampleAndHold, 120, 240 };
    const float blended = MotionLayer::stageValue (r1, holdOut, 0.0f, 0.0f);
    EXPECT_NEAR (blended, 0.5f * r2.hold.step (0.0f), 1.0e-6f);
}

TEST (MotionPhase, StepsWrapByThemselvesAndBadRatesStandStill)
{
    const double scale = MotionPhase::stepScale (48000.0);
    MotionPhase p;
    p.advance (MotionPhase::stepAt (3000.0f, scale) * 15);
    EXPECT_EQ (p.cycles(), 0.9375f);
    p.advance (MotionPhase::stepAt (3000.0f, scale));
    EXPECT_EQ (p.cycles(), 0.0f) << "one cycle on, the phase wrapped";
    EXPECT_LT (MotionPhase { ~std::uint64_t { 0 } }.cycles(), 1.0f);

    for (float bad : { kNaN, -kInf, -3.0f, 0.0f })
        EXPECT_EQ (MotionPhase::stepAt (bad, scale), 0u) << bad;
    EXPECT_EQ (MotionPhase::stepAt (kInf, scale), std::uint64_t { 1 } << 62);
    EXPECT_EQ (MotionPhase::stepScale (0.0), 0.0);
    EXPECT_EQ (MotionPhase::stepScale (std::nan ("")), 0.0);
}

// Many steps at once stand exactly where as many single steps do, and count the wraps.
TEST (MotionPhase, RunsOfStepsMatchSingleSteps)
{
    juce::Random random (42);
    for (int n = 0; n < 300; ++n)
    {
        const float rate = std::exp2 (-6.0f + 14.0f * random.nextFloat()); // 1/64 Hz .. 256 Hz
        const auto step = MotionPhase::stepAt (rate, MotionPhase::stepScale (44100.0 + 1000.0 * random.nextInt (150)));
        MotionPhase start { (std::uint64_t) random.nextInt64() };
        const int count = random.nextInt (5000);
        MotionPhase single = start;
        std::uint64_t wraps = 0;
        for (int i = 0; i < count; ++i)
        {
            const auto before = single.position;
            single.advance (step);
            wraps += single.position < before ? 1 : 0;
        }
        ASSERT_EQ (start.advancedBy (step, (std::uint64_t) count).position, single.position);
        ASSERT_EQ (start.wrapsOver (step, (std::uint64_t) count), wraps);
    }
}

// Over six hours the phase stands where the exact rate puts it, to far better than a
// sample, at slow and fast, free and tempo rates.
TEST (MotionPhase, KeepsTheRateOverALongSession)
{
    for (const double fs : { 44100.0, 48000.0, 96000.0 })
        for (const float rate : { 0.02f, 0.05f, 0.5f, 2.0f, 7.3f, 256.0f })
        {
            const auto step = MotionPhase::stepAt (rate, MotionPhase::stepScale (fs));
            const auto samples = (std::uint64_t) (6.0 * 3600.0 * fs);
            const MotionPhase p = MotionPhase {}.advancedBy (step, samples);
            const auto wraps = MotionPhase {}.wrapsOver (step, samples);
            const double cycles = (double) wraps + (double) p.position * 0x1p-64;
            const double exact = (double) samples * (double) rate / fs;
            EXPECT_NEAR (cycles, exact, 1.0e-3 * (double) rate / fs) << rate << " Hz at " << fs;
        }
}

TEST (MotionLayer, FreeRunningPeriodMeasuredOnTheOutput)
{
    // Rising zero crossings of a Sine advanced sample by sample, as the stage does.
    for (float rate : { 0.02f, 1.0f, 7.3f, 256.0f })
    {
        const double fs = 48000.0;
        MotionRandomSources random;
        const MotionLayer::SourceChoice sine { motionSine, motionSine, 0, 240 };
        const int cycles = rate < 0.1f ? 3 : 20;
        const long total = static_cast<long> ((cycles + 0.5f) / rate * fs);
        const auto step = MotionPhase::stepAt (rate, MotionPhase::stepScale (fs));
        MotionPhase phase;
        float previous = 0.0f;
        std::vector<double> crossings;

        for (long i = 0; i < total; ++i)
        {
            const float value = MotionLayer::stageValue (random, sine, phase.cycles(), 0.0f);
            if (i > 0 && previous < 0.0f && value >= 0.0f)
                crossings.push_back ((double) (i - 1) + (double) (-previous) / (double) (value - previous));
            previous = value;
            phase.advance (step);
        }

        ASSERT_GE (crossings.size(), 2u) << rate;
        const double period = (crossings.back() - crossings.front()) / double (crossings.size() - 1);
        EXPECT_NEAR (period, fs / rate, fs / rate * 2.0e-5) << rate;
    }
}

TEST (GlobalMotionLayer, RefillIsOneBlockLateAndRestartsBitIdentically)
{
    GlobalMotionLayer layer;
    layer.prepare (64);
    layer.restart (900001, 900002);
    layer.setRate (false, 8, 250.0f, 2.0f, 120.0, 4, 4);
    const auto inc = layer.increment (16000.0);
    EXPECT_EQ (inc, std::uint64_t { 1 } << 58); // 1/64 of a cycle

    // Before any refill the buffers read as zeros.
    EXPECT_EQ (layer.valueAt (motionSampleAndHold, 0.0f, 3), 0.0f);

    layer.refill (64, inc);
    // The hold stream draws at the first step and when the phase wraps (every 64 samples here).
    juce::Random rng (900001);
    const float first = RandomDraw::bipolar (rng);
    for (int i = 0; i < 64; ++i)
        EXPECT_EQ (layer.valueAt (motionSampleAndHold, 0.0f, i), first) << i;
    EXPECT_EQ (layer.phase.position, 0u);

    std::vector<float> block2;
    layer.refill (64, inc);
    for (int i = 0; i < 64; ++i)
        block2.push_back (layer.valueAt (motionSmoothRandom, 0.0f, i));
    EXPECT_EQ (layer.valueAt (motionSampleAndHold, 0.0f, 0), RandomDraw::bipolar (rng));

    layer.restart (900001, 900002);
    layer.refill (64, inc);
    layer.refill (64, inc);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (layer.valueAt (motionSmoothRandom, 0.0f, i), block2[(size_t) i]) << i;

    // Outside the buffers and with an empty layer the random sources read 0.
    EXPECT_EQ (layer.valueAt (motionSmoothRandom, 0.0f, 64), 0.0f);
    GlobalMotionLayer empty;
    EXPECT_EQ (empty.valueAt (motionSampleAndHold, 0.0f, 0), 0.0f);
    empty.refill (16, inc); // nothing to fill, no crash
    EXPECT_EQ (empty.phase.position, 16 * inc);
}

// Filling the buffers only when a stage reads them must leave buffers and streams
// exactly as a refill every block would: blocks that shrink and grow, slow and fast
// phases (several wraps per block, and steps of more than half a cycle).
TEST (GlobalMotionLayer, DeferredFillMatchesRefillEveryBlock)
{
    const int sizes[] = { 64, 17, 64, 5, 40, 64, 64, 1, 33, 64, 12, 64 };
    for (const float cycles : { 1.0f / 64.0f, 0.013f, 0.2f, 0.7f, 0.0f })
    {
        const auto inc = MotionPhase::stepAt (cycles, 0x1p64);
        GlobalMotionLayer everyBlock, deferred;
        for (auto* layer : { &everyBlock, &deferred })
        {
            layer->prepare (64);
            layer->restart (900001, 900002);
        }

        for (size_t b = 0; b < std::size (sizes); ++b)
        {
            everyBlock.refill (sizes[b], inc);
            deferred.advance (sizes[b], inc);
            ASSERT_EQ (everyBlock.phase.position, deferred.phase.position) << inc << " block " << b;

            if (b % 3 != 2)
                continue;

            deferred.fillPendingBuffers();
            for (int i = 0; i < 64; ++i)
            {
                ASSERT_EQ (everyBlock.valueAt (motionSampleAndHold, 0.0f, i),
                           deferred.valueAt (motionSampleAndHold, 0.0f, i))
                    << inc << " block " << b << " sample " << i;
                ASSERT_EQ (everyBlock.valueAt (motionSmoothRandom, 0.0f, i),
                           deferred.valueAt (motionSmoothRandom, 0.0f, i))
                    << inc << " block " << b << " sample " << i;
            }
        }
    }
}

TEST (GlobalMotionLayer, RatesAreClampedAndNonFiniteFallsBack)
{
    GlobalMotionLayer layer;
    layer.setRate (true, 8, 5.0f, 2.0f, 120.0, 4, 4);
    EXPECT_EQ (layer.rateHz, 2.0f);
    layer.setRate (true, 0, 5.0f, 2.0f, 30.0, 4, 4);
    EXPECT_EQ (layer.rateHz, 0.02f);
    layer.setRate (false, 8, 1000.0f, 2.0f, 120.0, 4, 4);
    EXPECT_EQ (layer.rateHz, 256.0f);
    layer.setRate (false, 8, kNaN, 0.25f, 120.0, 4, 4);
    EXPECT_EQ (layer.rateHz, 0.25f);
}
