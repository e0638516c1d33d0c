#include "engine/motion/RandomDraw.h"
#include "engine/motion/RandomHoldStream.h"
#include "engine/motion/RandomSegmentStream.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <vector>

namespace
{
// Expected bipolar draws, computed independently from the generator's
// recurrence s' = (s x 25214903917 + 11) mod 2^48 and the float conversion.
struct DrawFixture
{
    juce::int64 seed;
    std::array<float, 6> draws;
};

const std::vector<DrawFixture> kDrawFixtures {
    { 0, { -1.0f, -0.998029232f, -0.916737974f, -0.646714687f, -0.270795524f, -0.817338765f } },
    { 1, { -0.999820828f, 0.463906407f, 0.744173169f, -0.248903871f, 0.588609695f, -0.271708429f } },
    { 1002, { -0.820479035f, -0.138593197f, -0.683708131f, -0.0402556062f, 0.853171825f, -0.095707953f } },
    { 2002, { -0.641316295f, -0.203028321f, 0.227499366f, -0.229418159f, 0.258328915f, -0.465337813f } },
    { 900001, { 0.246580482f, 0.472311497f, 0.830873847f, -0.495219707f, -0.770054102f, -0.938612461f } },
    { 12345678901234LL, { 0.588397622f, -0.882560194f, -0.290722489f, 0.280865192f, -0.0635479689f, 0.914985657f } },
};
} // namespace

TEST (RandomDraw, SeededSequencesAreBitIdenticalToTheGenerator)
{
    for (const auto& fx : kDrawFixtures)
    {
        juce::Random rng (fx.seed);
        for (size_t i = 0; i < fx.draws.size(); ++i)
            EXPECT_EQ (RandomDraw::bipolar (rng), fx.draws[i]) << "seed " << fx.seed << " draw " << i;
    }
}

TEST (RandomDraw, TopOfTheRangeIsLimitedBelowOne)
{
    // Seeds whose next state carries the top 32 bits 0xffffffff (float rounds to 2^32)
    // and 0xffffff00 (float gives 1 - 2^-24): both are limited to 1 - 2^-23.
    for (juce::int64 seed : { 76518726186285LL, 235637305455917LL, 206541896758573LL })
    {
        juce::Random rng (seed);
        EXPECT_EQ (RandomDraw::unit (rng), 1.0f - 1.1920928955078125e-07f) << seed;
        rng.setSeed (seed);
        EXPECT_LT (RandomDraw::bipolar (rng), 1.0f) << seed;
    }
}

TEST (RandomSegmentStream, RestartDrawsTwiceAndFirstStepStartsFromTheSecondDraw)
{
    for (const auto& fx : kDrawFixtures)
    {
        const auto& d = fx.draws;
        RandomSegmentStream s;
        s.restart (fx.seed);
        EXPECT_EQ (s.from, d[0]);
        EXPECT_EQ (s.to, d[1]);

        // First segment: from draw 1 to draw 2; the restart's first draw is never heard.
        EXPECT_EQ (s.step (0.0f), d[1]);
        EXPECT_EQ (s.step (0.5f), d[1] + (d[2] - d[1]) * 0.5f);
        EXPECT_EQ (s.step (0.75f), d[1] + (d[2] - d[1]) * 0.75f);
        // The phase wraps: the next segment runs from draw 2 to draw 3.
        EXPECT_EQ (s.step (0.25f), d[2] + (d[3] - d[2]) * 0.25f);
        // No wrap on an equal phase.
        EXPECT_EQ (s.step (0.25f), d[2] + (d[3] - d[2]) * 0.25f);
    }
}

TEST (RandomSegmentStream, RestartRepeatsBitIdenticallyAndNaNPhaseDoesNotStick)
{
    RandomSegmentStream a, b;
    a.restart (1000);
    std::vector<float> first;
    for (int i = 0; i < 1000; ++i)
        first.push_back (a.step (static_cast<float> (i % 37) / 37.0f));

    a.restart (1000);
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (a.step (static_cast<float> (i % 37) / 37.0f), first[(size_t) i]) << i;

    b.restart (7);
    EXPECT_TRUE (std::isfinite (b.step (std::numeric_limits<float>::quiet_NaN())));
    const float before = b.to;
    b.step (0.9f);
    b.step (0.1f); // must still see the wrap
    EXPECT_EQ (b.from, before);
}

TEST (RandomHoldStream, DrawsOnFirstStepAndOncePerWrap)
{
    for (const auto& fx : kDrawFixtures)
    {
        const auto& d = fx.draws;
        RandomHoldStream h;
        h.restart (fx.seed);
        EXPECT_EQ (h.value, 0.0f);
        EXPECT_EQ (h.step (0.3f), d[0]);
        EXPECT_EQ (h.step (0.6f), d[0]);
        EXPECT_EQ (h.step (0.99f), d[0]);
        EXPECT_EQ (h.step (0.01f), d[1]);
        EXPECT_EQ (h.step (0.5f), d[1]);
        EXPECT_EQ (h.step (0.0f), d[2]);
        EXPECT_EQ (h.step (0.7f), d[2]);
        EXPECT_EQ (h.step (std::numeric_limits<float>::infinity()), d[3]); // counts as phase 0: no NaN state
        EXPECT_EQ (h.step (0.2f), d[3]);
    }
}
