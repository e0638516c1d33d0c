#include "engine/modulation/SidechainDetector.h"

#include <gtest/gtest.h>

#include <juce_audio_basics/juce_audio_basics.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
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

namespace
{
// The detector written plainly, one sample at a time: the peak of the present channels
// (silence past their length or where there are none), the gate, then the follower with
// its finiteness check. Of the detector it is handed it reads only the coefficients.
struct PlainDetector
{
    float envelope = 0.0f;
    bool gateOpen = false;

    void process (const SidechainDetector& d, const float* const* mainChannels, int numMainChannels, int mainLength,
                  const float* const* sidechainChannels, int numSidechainChannels, int sidechainLength, int inputSource,
                  float levelDb, float thresholdDb, int numSamples, float* envelopeOut, int envelopeSize)
    {
        const int count = envelopeOut != nullptr ? std::min (numSamples, envelopeSize) : 0;
        const auto gain = [] (float db) { return db <= -100.0f ? 0.0f : std::pow (10.0f, db * 0.05f); };
        const float level = gain (levelDb);
        const float threshold = gain (thresholdDb);
        const bool external = inputSource == SidechainDetector::externalInput;
        const float* const* channels = external ? sidechainChannels : mainChannels;
        const int numChannels = external ? numSidechainChannels : numMainChannels;
        const int length = external ? sidechainLength : mainLength;
        const float coefficients[2] { d.releaseCoefficient, d.attackCoefficient };

        for (int i = 0; i < count; ++i)
        {
            float x = 0.0f;
            if (channels != nullptr && i < length)
                for (int ch = 0; ch < numChannels; ++ch)
                    if (channels[ch] != nullptr)
                        x = std::max (x, std::abs (channels[ch][i]));
            if (! std::isfinite (x))
                x = 0.0f;
            x *= level;

            gateOpen = gateOpen ? x > threshold * 0.7943282f : x >= threshold;
            const float target = gateOpen ? std::min (x, 1.0f) : 0.0f;
            envelope = (envelope - target) * coefficients[target > envelope ? 1 : 0] + target;
            if (! std::isfinite (envelope))
                envelope = 0.0f;
            envelopeOut[i] = envelope;
        }
    }
};

enum Input
{
    mainStereo,
    mainMono,
    sidechainStereo,
    sidechainMono,
    sidechainAbsent,
    mainThree,
    mainSecondMissing,
    mainFirstMissing,
    channelsShorter,
    outputShorter
};

enum Signal
{
    bursts,   // noise that loudens and quietens every 40 samples: the gate opens and closes
    noise,    // steady noise
    gaps,     // 700 samples of digital silence, then 300 of noise, over and over
    specials, // noise with NaN, infinities, the largest float, a denormal and -0 among it
    constant  // the amplitude on every sample
};

// A state set from outside before the first block.
struct Start
{
    std::optional<float> envelope {}, attack {}, release {};
    bool gateOpen = false;
};

struct DetectorCase
{
    const char* name;
    Input input;
    float levelDb, thresholdDb, attackMs, releaseMs;
    Signal signal;
    float amplitude;
    Start start {};
};

float testSample (Signal signal, float amplitude, int position, juce::Random& random)
{
    const float r = amplitude * (2.0f * random.nextFloat() - 1.0f);
    switch (signal)
    {
        case bursts: return (position / 40) % 3 == 0 ? 0.05f * r : r;
        case noise: return r;
        case gaps: return position % 1000 >= 700 ? r : 0.0f;
        case specials:
        {
            const float odd[] = { std::numeric_limits<float>::quiet_NaN(),
                                  std::numeric_limits<float>::infinity(),
                                  -std::numeric_limits<float>::infinity(),
                                  std::numeric_limits<float>::max(),
                                  1.0e-42f,
                                  -0.0f };
            return random.nextInt (8) == 0 ? odd[random.nextInt (6)] : r;
        }
        case constant: return amplitude;
    }
    return 0.0f;
}

// Runs the detector and the plain one side by side over blocks of 1 to 512 samples and
// compares every output sample (and the samples past the output's size), the envelope
// and the gate after each block, bit for bit.
void expectThePlainDetectorsBits (const DetectorCase& c)
{
    SidechainDetector d;
    d.prepare (48000.0);
    d.setTimes (c.attackMs, c.releaseMs);
    d.envelope = c.start.envelope.value_or (d.envelope);
    d.attackCoefficient = c.start.attack.value_or (d.attackCoefficient);
    d.releaseCoefficient = c.start.release.value_or (d.releaseCoefficient);
    d.gateOpen = c.start.gateOpen;
    PlainDetector plain;
    plain.envelope = d.envelope;
    plain.gateOpen = d.gateOpen;

    const bool external = c.input == sidechainStereo || c.input == sidechainMono || c.input == sidechainAbsent;
    const int numChannels = c.input == mainMono || c.input == sidechainMono ? 1 : c.input == mainThree ? 3 : 2;
    juce::Random random (7);
    int position = 0;

    for (const int n : { 512, 1, 7, 4, 5, 3, 512, 64, 13, 2, 512, 97, 512, 512 })
    {
        std::vector<std::vector<float>> signal ((size_t) numChannels, std::vector<float> ((size_t) n));
        for (int i = 0; i < n; ++i, ++position)
            for (auto& channel : signal)
                channel[(size_t) i] = testSample (c.signal, c.amplitude, position, random);

        std::vector<const float*> pointers;
        for (const auto& channel : signal)
            pointers.push_back (channel.data());
        if (c.input == mainSecondMissing)
            pointers[1] = nullptr;
        if (c.input == mainFirstMissing)
            pointers[0] = nullptr;
        const float* const* channels = c.input == sidechainAbsent ? nullptr : pointers.data();
        const int presentChannels = c.input == sidechainAbsent ? 0 : numChannels;
        const int length = c.input == channelsShorter ? n - (n + 2) / 3 : n;
        const int outputSize = c.input == outputShorter ? (n + 1) / 2 : n;

        // While the sidechain is read, the main input is loud: it must not count.
        const std::vector<float> loud ((size_t) n, 1.0f);
        const float* loudChannels[] = { loud.data(), loud.data() };
        const float* const* mainChannels = external ? loudChannels : channels;
        const int numMain = external ? 2 : presentChannels;
        const int mainLength = external ? n : length;
        const float* const* sidechainChannels = external ? channels : nullptr;
        const int numSidechain = external ? presentChannels : 0;
        const int sidechainLength = external ? length : 0;
        const int source = external ? SidechainDetector::externalInput : SidechainDetector::internalInput;

        std::vector<float> out ((size_t) n + 3, -7.0f), expected ((size_t) n + 3, -7.0f);
        d.setTimes (c.attackMs, c.releaseMs);
        plain.process (d, mainChannels, numMain, mainLength, sidechainChannels, numSidechain, sidechainLength, source,
                       c.levelDb, c.thresholdDb, n, expected.data(), outputSize);
        d.process (mainChannels, numMain, mainLength, sidechainChannels, numSidechain, sidechainLength, source,
                   c.levelDb, c.thresholdDb, n, out.data(), outputSize);

        for (size_t i = 0; i < out.size(); ++i)
            ASSERT_EQ (std::memcmp (&out[i], &expected[i], sizeof (float)), 0)
                << "block of " << n << ", sample " << i << ": " << out[i] << " instead of " << expected[i];
        ASSERT_EQ (std::memcmp (&d.envelope, &plain.envelope, sizeof (float)), 0)
            << d.envelope << " instead of " << plain.envelope;
        ASSERT_EQ (d.gateOpen, plain.gateOpen) << "block of " << n;
    }
}
} // namespace

// Block after block, the detector gives the plain one's envelope and state bit for bit, on
// every road: one, two or three channels, a missing channel or sidechain, channels or an
// output shorter than the block, levels and thresholds at their silent ends and beyond
// range, non-finite input, times at both extremes, attack slower than release, and states
// set from outside (a -0 or out-of-range envelope or coefficient). Every case also runs
// with denormals flushed.
TEST (SidechainDetector, EnvelopeIsThePlainDetectorsBitForBit)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const DetectorCase cases[] = {
        { "bursts", mainStereo, 0.0f, -24.0f, 10.0f, 100.0f, bursts, 0.5f },
        { "bursts at +12 dB, short times", mainStereo, 12.0f, -6.0f, 0.1f, 10.0f, bursts, 0.3f },
        { "bursts at +24 dB over -60 dB", mainStereo, 24.0f, -60.0f, 300.0f, 1000.0f, bursts, 1.0f },
        { "levels near overflow", mainStereo, 0.0f, -24.0f, 10.0f, 100.0f, bursts, 3.0e38f },
        { "-24 dB level, 0 dB threshold", mainStereo, -24.0f, 0.0f, 1.0f, 20.0f, bursts, 2.0f },
        { "attack time not a number", mainStereo, 0.0f, -24.0f, nan, 50.0f, bursts, 0.5f },
        { "noise about the threshold, mono", mainMono, 0.0f, -24.0f, 10.0f, 100.0f, noise, 0.08f },
        { "noise always above", mainStereo, 0.0f, -24.0f, 10.0f, 100.0f, noise, 0.5f },
        { "noise always below", mainStereo, 0.0f, -24.0f, 10.0f, 100.0f, noise, 0.04f },
        { "full scale held, +24 dB", mainMono, 24.0f, -24.0f, 10.0f, 100.0f, constant, 1.0f },
        { "sidechain, stereo", sidechainStereo, 6.0f, -30.0f, 5.0f, 50.0f, noise, 0.05f },
        { "sidechain, mono", sidechainMono, 0.0f, -40.0f, 0.0f, 10.0f, bursts, 0.1f },
        { "sidechain absent", sidechainAbsent, 0.0f, -24.0f, 10.0f, 100.0f, bursts, 0.5f, { 0.9f, {}, {}, true } },
        { "three channels", mainThree, 0.0f, -24.0f, 10.0f, 100.0f, bursts, 0.3f },
        { "second channel missing", mainSecondMissing, 0.0f, -24.0f, 10.0f, 100.0f, bursts, 0.3f },
        { "first channel missing", mainFirstMissing, 0.0f, -24.0f, 10.0f, 100.0f, bursts, 0.3f },
        { "channels shorter than the block", channelsShorter, 0.0f, -24.0f, 1.0f, 10.0f, noise, 0.5f },
        { "channels shorter, level NaN, threshold -100 dB", channelsShorter, nan, -100.0f, 1.0f, 10.0f, noise, 0.5f },
        { "output shorter than the block", outputShorter, 0.0f, -24.0f, 10.0f, 100.0f, bursts, 0.5f },
        { "zero times", mainStereo, 0.0f, -24.0f, 0.0f, 0.0f, bursts, 0.5f },
        { "huge times (coefficients 1)", mainStereo, 0.0f, -24.0f, 1.0e30f, 1.0e30f, bursts, 0.5f, { 0.3f } },
        { "attack slower than release", mainStereo, 0.0f, -24.0f, 300.0f, 10.0f, bursts, 0.5f },
        { "equal times", mainMono, 0.0f, -24.0f, 20.0f, 20.0f, bursts, 0.5f },
        { "silences long enough to reach zero", mainStereo, 0.0f, -24.0f, 1.0f, 0.0f, gaps, 0.5f },
        { "level at -100 dB", mainStereo, -100.0f, -24.0f, 10.0f, 100.0f, bursts, 0.5f, { 0.5f, {}, {}, true } },
        { "threshold at -100 dB", mainStereo, 0.0f, -100.0f, 1.0f, 0.0f, gaps, 0.5f },
        { "level and threshold at -100 dB", mainMono, -100.0f, -120.0f, 1.0f, 10.0f, noise, 0.5f },
        { "level beyond the largest float", mainStereo, 800.0f, -24.0f, 10.0f, 100.0f, gaps, 0.5f },
        { "threshold beyond the largest float", mainStereo, 800.0f, 800.0f, 10.0f, 100.0f, gaps, 0.5f },
        { "level not a number", mainStereo, nan, -24.0f, 10.0f, 100.0f, bursts, 0.5f, { 0.5f } },
        { "threshold not a number", mainStereo, 0.0f, nan, 10.0f, 100.0f, bursts, 0.5f, { 0.5f, {}, {}, true } },
        { "non-finite input, stereo", mainStereo, 0.0f, -24.0f, 1.0f, 10.0f, specials, 0.5f },
        { "non-finite input, mono", mainMono, 6.0f, -24.0f, 1.0f, 10.0f, specials, 0.5f },
        { "non-finite input, three channels", mainThree, 0.0f, -24.0f, 1.0f, 10.0f, specials, 0.5f },
        { "denormal input", mainStereo, 24.0f, -100.0f, 0.1f, 0.1f, noise, 1.0e-39f },
        { "envelope -0", mainStereo, 0.0f, -24.0f, 10.0f, 100.0f, gaps, 0.5f, { -0.0f } },
        { "coefficients -0", mainStereo, 0.0f, -24.0f, 10.0f, 100.0f, gaps, 0.5f, { 0.5f, -0.0f, -0.0f } },
        { "coefficients 0 and 1", mainStereo, 0.0f, -24.0f, 10.0f, 100.0f, bursts, 0.5f, { 1.0f, 0.0f, 1.0f } },
        { "denormal envelope", mainStereo, 0.0f, -24.0f, 10.0f, 100.0f, gaps, 0.5f, { 1.0e-40f } },
        { "envelope above 1", mainStereo, 0.0f, -24.0f, 10.0f, 100.0f, bursts, 0.5f, { 1.5f } },
        { "envelope below 0", mainStereo, 0.0f, -24.0f, 10.0f, 100.0f, bursts, 0.5f, { -0.25f } },
        { "envelope not a number", mainStereo, 0.0f, -24.0f, 10.0f, 100.0f, bursts, 0.5f, { nan } },
        { "release above 1", mainStereo, 0.0f, -24.0f, 10.0f, 100.0f, bursts, 0.5f, { {}, {}, 1.5f } },
        { "attack below 0", mainStereo, 0.0f, -24.0f, 10.0f, 100.0f, bursts, 0.5f, { {}, -0.1f, {} } },
    };

    for (const bool flushDenormals : { false, true })
        for (const auto& c : cases)
        {
            SCOPED_TRACE (juce::String (c.name) + (flushDenormals ? ", denormals flushed" : ""));
            std::optional<juce::ScopedNoDenormals> noDenormals;
            if (flushDenormals)
                noDenormals.emplace();
            expectThePlainDetectorsBits (c);
            if (HasFatalFailure())
                return;
        }
}
