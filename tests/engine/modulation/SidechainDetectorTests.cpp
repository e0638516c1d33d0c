#include "engine/modulation/SidechainDetector.h"

#include <gtest/gtest.h>

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace
{
// Runs the detector over a mono block on the chosen input.
std::vector<float> run (SidechainDetector& d, const std::vector<float>& signal,
                        int source = SidechainDetector::internalInput, float levelDb = 0.0f, float thresholdDb = -24.0f)
{
    std::vector<float> env (signal.size(), -1.0f);
    const float* ch[] = { signal.data() };
    const int n = (int) signal.size();
    if (source == SidechainDetector::internalInput)
        d.process (ch, 1, n, nullptr, 0, 0, source, levelDb, thresholdDb, n, env.data(), n);
    else
        d.process (nullptr, 0, 0, ch, 1, n, source, levelDb, thresholdDb, n, env.data(), n);
    return env;
}
} // namespace

TEST (SidechainDetector, CoefficientsAt48And441kHz)
{
    struct Case
    {
        float ms;
        double rate;
        float expected;
    };
    const Case cases[] = {
        { 0.1f, 48000.0, 0.81194f },
        { 10.0f, 48000.0, 0.99792f },
        { 100.0f, 48000.0, 0.99979f },
        { 1000.0f, 48000.0, 0.999979f },
        { 0.0f, 48000.0, 0.81194f }, // floored at 0.1 ms
        { 10.0f, 44100.0, (float) std::exp (-1.0 / 441.0) },
        { 100.0f, 44100.0, (float) std::exp (-1.0 / 4410.0) },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (SidechainDetector::coefficientFor (c.ms, c.rate), c.expected, 5.0e-6f)
            << c.ms << " ms @ " << c.rate;

    SidechainDetector d;
    d.prepare (44100.0);
    EXPECT_EQ (d.attackCoefficient, SidechainDetector::coefficientFor (10.0f, 44100.0));
    EXPECT_EQ (d.releaseCoefficient, SidechainDetector::coefficientFor (100.0f, 44100.0));
    d.setTimes (5.0f, 200.0f);
    EXPECT_EQ (d.attackCoefficient, SidechainDetector::coefficientFor (5.0f, 44100.0));
    d.prepare (48000.0); // re-applies the last times at the new rate
    EXPECT_EQ (d.attackCoefficient, SidechainDetector::coefficientFor (5.0f, 48000.0));
    EXPECT_EQ (d.releaseCoefficient, SidechainDetector::coefficientFor (200.0f, 48000.0));
    d.prepare (0.0);
    EXPECT_EQ (d.sampleRate, 48000.0);
}

TEST (SidechainDetector, AttackAndReleaseStepResponses)
{
    SidechainDetector d;
    d.prepare (48000.0);
    d.setTimes (10.0f, 100.0f);
    const double a = d.attackCoefficient, r = d.releaseCoefficient;

    // A full-scale step opens the gate; the envelope approaches 1 with the attack coefficient.
    auto env = run (d, std::vector<float> (480, 1.0f));
    EXPECT_NEAR (env[0], 1.0 - a, 1.0e-6);
    EXPECT_NEAR (env[479], 1.0 - std::pow (a, 480.0), 1.0e-4); // about 63 % after 10 ms
    EXPECT_NEAR (env[479], 0.632f, 0.01f);

    // Silence closes the gate; the envelope falls with the release coefficient.
    const float start = d.envelope;
    env = run (d, std::vector<float> (4800, 0.0f));
    EXPECT_NEAR (env[0], start * r, 1.0e-6);
    EXPECT_NEAR (env[4799], start * std::pow (r, 4800.0), 1.0e-3);
    EXPECT_NEAR (env[4799] / start, 0.368f, 0.01f);

    // Level +24 dB on a full-scale signal: x = 15.85, the target is limited to 1.
    d.reset();
    env = run (d, std::vector<float> (48000, 1.0f), SidechainDetector::internalInput, 24.0f, -24.0f);
    EXPECT_LE (env.back(), 1.0f);
    EXPECT_NEAR (env.back(), 1.0f, 1.0e-4f);
}

TEST (SidechainDetector, GateThresholdAndHysteresis)
{
    SidechainDetector d;
    d.prepare (48000.0);
    const float t = std::pow (10.0f, -24.0f * 0.05f); // 0.0630957
    const float h = t * 0.7943282f;                   // 0.0501187

    // Level -24 dB and threshold -24 dB: a full-scale sample lands exactly on T and opens it.
    run (d, { 1.0f }, SidechainDetector::internalInput, -24.0f, -24.0f);
    EXPECT_TRUE (d.gateOpen);

    d.reset();
    run (d, { t * 0.999f });
    EXPECT_FALSE (d.gateOpen); // closed stays closed below T
    run (d, { t });
    EXPECT_TRUE (d.gateOpen);
    run (d, { h * 1.001f, 0.055f });
    EXPECT_TRUE (d.gateOpen); // open stays open above H
    run (d, { h });
    EXPECT_FALSE (d.gateOpen); // and closes at H
    run (d, { 0.055f });
    EXPECT_FALSE (d.gateOpen); // between H and T the closed state holds
}

TEST (SidechainDetector, ExternalWithoutSidechainDecaysAndBadInputCountsAsSilence)
{
    SidechainDetector d;
    d.prepare (48000.0);
    run (d, std::vector<float> (4800, 1.0f), SidechainDetector::externalInput);
    ASSERT_GT (d.envelope, 0.9f);

    // External source with no sidechain channels: decays with the release.
    std::vector<float> main (48000, 1.0f), env (48000);
    const float* ch[] = { main.data() };
    d.process (ch, 1, 48000, nullptr, 0, 0, SidechainDetector::externalInput, 0.0f, -24.0f, 48000, env.data(), 48000);
    EXPECT_NEAR (env[0], 0.9f * d.releaseCoefficient, 0.1f);
    EXPECT_LT (env.back(), 1.0e-3f);

    // NaN and Inf inputs are silence; the envelope stays finite and in range.
    d.reset();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    const auto out = run (d, { 1.0f, nan, inf, -inf, 1.0f });
    for (float e : out)
        EXPECT_TRUE (std::isfinite (e) && e >= 0.0f && e <= 1.0f) << e;
    EXPECT_LT (out[1], out[0]); // released

    // A zero-length block writes nothing and keeps the state.
    const float before = d.envelope;
    float untouched = -5.0f;
    d.process (ch, 1, 1, nullptr, 0, 0, 0, 0.0f, -24.0f, 0, &untouched, 1);
    EXPECT_EQ (untouched, -5.0f);
    EXPECT_EQ (d.envelope, before);
}

TEST (SidechainDetector, SetTimesRecomputesOnlyOnChange)
{
    SidechainDetector d;
    d.prepare (48000.0);
    d.attackCoefficient = 0.5f; // marker
    d.setTimes (10.0f, 100.0f);
    EXPECT_EQ (d.attackCoefficient, 0.5f);
    d.setTimes (20.0f, 100.0f);
    EXPECT_EQ (d.attackCoefficient, SidechainDetector::coefficientFor (20.0f, 48000.0));
}

// The envelope, block after block, is the plain follower's bit for bit: noise that
// crosses the threshold and its hysteresis often, levels up to an overflow, short and
// long times, and a time that is not a number (which the follower meets with its check).
TEST (SidechainDetector, EnvelopeIsThePlainFollowersBitForBit)
{
    struct Case
    {
        float levelDb, thresholdDb, attackMs, releaseMs, amplitude;
    };
    const Case cases[] = {
        { 0.0f, -24.0f, 10.0f, 100.0f, 0.5f },
        { 12.0f, -6.0f, 0.1f, 10.0f, 0.3f },
        { 24.0f, -60.0f, 300.0f, 1000.0f, 1.0f },
        { 0.0f, -24.0f, 10.0f, 100.0f, 3.0e38f },
        { -24.0f, 0.0f, 1.0f, 20.0f, 2.0f },
        { 0.0f, -24.0f, std::numeric_limits<float>::quiet_NaN(), 50.0f, 0.5f },
    };
    for (const auto& c : cases)
    {
        SidechainDetector d;
        d.prepare (48000.0);
        float env = 0.0f;
        bool gate = false;
        juce::Random random (7);
        for (int block = 0; block < 12; ++block)
        {
            d.setTimes (c.attackMs, c.releaseMs);
            const int n = 64 + 97 * block;
            std::vector<float> left ((size_t) n), right ((size_t) n);
            for (int i = 0; i < n; ++i)
            {
                // Bursts and quiet stretches so that the gate opens and closes.
                const float burst = (i / 40) % 3 == 0 ? 0.05f : 1.0f;
                left[(size_t) i] = c.amplitude * burst * (2.0f * random.nextFloat() - 1.0f);
                right[(size_t) i] = c.amplitude * burst * (2.0f * random.nextFloat() - 1.0f);
            }
            const float* channels[] = { left.data(), right.data() };
            std::vector<float> out ((size_t) n);
            d.process (channels, 2, n, nullptr, 0, 0, SidechainDetector::internalInput, c.levelDb, c.thresholdDb, n,
                       out.data(), n);

            const float level = std::pow (10.0f, c.levelDb * 0.05f);
            const float threshold = std::pow (10.0f, c.thresholdDb * 0.05f);
            const float coefficients[2] { d.releaseCoefficient, d.attackCoefficient };
            for (int i = 0; i < n; ++i)
            {
                float x = std::max (std::abs (left[(size_t) i]), std::abs (right[(size_t) i]));
                x = (x <= std::numeric_limits<float>::max() ? x : 0.0f) * level;
                gate = gate ? x > threshold * 0.7943282f : x >= threshold;
                const float target = gate ? std::min (x, 1.0f) : 0.0f;
                env = (env - target) * coefficients[target > env ? 1 : 0] + target;
                if (! std::isfinite (env))
                    env = 0.0f;
                ASSERT_EQ (std::memcmp (&env, &out[(size_t) i], sizeof (float)), 0)
                    << "level " << c.levelDb << " block " << block << " sample " << i << ": " << out[(size_t) i]
                    << " instead of " << env;
            }
        }
    }
}
