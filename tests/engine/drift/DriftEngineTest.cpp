#include <gtest/gtest.h>

#include "support/OutputHash.h"
#include "engine/WideLanesSwitch.h"
#include "engine/drift/DriftEngine.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

namespace
{
DriftEngine::ParameterValues driftOn (float amountPercent, float stereoPercent = 0.0f, int mode = 0)
{
    DriftEngine::ParameterValues values;
    values.enabled = true;
    values.amountPercent = amountPercent;
    values.stereoPercent = stereoPercent;
    values.mode = mode;
    return values;
}

// Stereo noise, the same on both channels unless asked otherwise.
juce::AudioBuffer<float> makeNoise (int samples, bool sameOnBoth, juce::int64 seed = 3)
{
    juce::AudioBuffer<float> buffer (2, samples);
    juce::Random random (seed);
    for (int i = 0; i < samples; ++i)
    {
        const auto left = random.nextFloat() * 2.0f - 1.0f;
        buffer.setSample (0, i, left);
        buffer.setSample (1, i, sameOnBoth ? left : random.nextFloat() * 2.0f - 1.0f);
    }
    return buffer;
}

// The ramp length of a smoother, counted by moving it away from where it stands.
int rampLength (DriftEngine::Smoother smoother)
{
    smoother.setTargetValue (smoother.getCurrentValue() + 1.0f);
    int steps = 0;
    while (smoother.isSmoothing())
    {
        smoother.getNextValue();
        ++steps;
    }
    return steps;
}

bool bitEqual (const float* a, const float* b, int n) { return std::memcmp (a, b, sizeof (float) * (size_t) n) == 0; }

void render (DriftEngine& engine, juce::AudioBuffer<float>& buffer, int blockSize = 256)
{
    for (int start = 0; start < buffer.getNumSamples(); start += blockSize)
    {
        const auto n = std::min (blockSize, buffer.getNumSamples() - start);
        float* channels[] = { buffer.getWritePointer (0, start), buffer.getWritePointer (1, start) };
        engine.process (channels, 2, n);
    }
}
} // namespace

TEST (DriftEngine, PreparationSizesLinesDelaysAndRamps)
{
    struct Case
    {
        double sampleRate;
        float maxDepth, baseDelay;
        int lineLength, shortRamp, modeRamp, activeRamp;
    };
    const Case cases[] = { { 48000.0, 2000.0f, 2040.0f, 4050, 1440, 7200, 1920 },
                           { 44100.0, 1837.5f, 1877.5f, 3725, 1323, 6615, 1764 } };

    for (const auto& c : cases)
    {
        DriftEngine engine;
        engine.prepare (c.sampleRate, 2);
        EXPECT_FLOAT_EQ (engine.maxDepthSamples, c.maxDepth);
        EXPECT_FLOAT_EQ (engine.baseDelaySamples, c.baseDelay);
        EXPECT_EQ (engine.core.lineLength, c.lineLength);
        EXPECT_EQ (engine.core.lines.size(), 2u);
        EXPECT_EQ (rampLength (engine.amountSmoother), c.shortRamp);
        EXPECT_EQ (rampLength (engine.stereoSmoother), c.shortRamp);
        EXPECT_EQ (rampLength (engine.modeMixSmoother), c.modeRamp);
        EXPECT_EQ (rampLength (engine.activeRamp), c.activeRamp);
    }
}

TEST (DriftEngine, DepthIsSixtyFiveCentsAtFullAmountAndLimited)
{
    struct Case
    {
        float amount, rate, depth;
    };
    const Case cases[] = {
        { 1.0f, 3.0f, 48000.0f * 65.0f / (3.0f * 10877.664f) },    // about 95.6 samples
        { 0.5f, 0.55f, 48000.0f * 16.25f / (0.55f * 10877.664f) }, // about 130.4 samples
        { 1.0f, 0.05f, 2000.0f },                                  // 5737 raw, limited
        { 0.0f, 1.0f, 0.0f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (DriftEngine::computeDepthSamples (48000.0, c.amount, c.rate, 2000.0f), c.depth, 1.0e-3f)
            << c.amount << " at " << c.rate << " Hz";
}

TEST (DriftEngine, TinyAmountIsAPureDelayOfTheBaseLength)
{
    DriftEngine engine;
    engine.prepare (48000.0, 2, driftOn (0.001f));

    juce::AudioBuffer<float> buffer (2, 4096);
    buffer.clear();
    buffer.setSample (0, 10, 1.0f);
    buffer.setSample (1, 20, -0.5f);
    render (engine, buffer);

    for (int i = 0; i < 4096; ++i)
    {
        ASSERT_NEAR (buffer.getSample (0, i), i == 2050 ? 1.0f : 0.0f, 1.0e-6f) << i;
        ASSERT_NEAR (buffer.getSample (1, i), i == 2060 ? -0.5f : 0.0f, 1.0e-6f) << i;
    }
}

TEST (DriftEngine, StereoZeroMovesBothChannelsAlike)
{
    for (auto stereo : { 0.0f, 100.0f })
    {
        DriftEngine engine;
        engine.prepare (48000.0, 2, driftOn (100.0f, stereo));
        auto buffer = makeNoise (12000, true);
        render (engine, buffer);
        const auto same = bitEqual (buffer.getReadPointer (0), buffer.getReadPointer (1), 12000);
        EXPECT_EQ (same, stereo == 0.0f) << stereo;
    }
}

TEST (DriftEngine, RendersBitIdenticallyAfterPrepareAndAfterReset)
{
    for (auto mode : { 0, 1 })
    {
        DriftEngine engine;
        engine.prepare (48000.0, 2, driftOn (60.0f, 50.0f, mode));
        auto first = makeNoise (20000, false);
        render (engine, first);

        engine.prepare (48000.0, 2, driftOn (60.0f, 50.0f, mode));
        auto second = makeNoise (20000, false);
        render (engine, second, 97);

        engine.reset();
        auto third = makeNoise (20000, false);
        render (engine, third, 512);

        for (int c = 0; c < 2; ++c)
        {
            EXPECT_TRUE (bitEqual (first.getReadPointer (c), second.getReadPointer (c), 20000)) << mode;
            EXPECT_TRUE (bitEqual (first.getReadPointer (c), third.getReadPointer (c), 20000)) << mode;
        }

        // The movement is real: the output is not the plain base delay.
        auto plain = makeNoise (20000, false);
        EXPECT_GT (std::abs (first.getSample (0, 15000) - plain.getSample (0, 15000 - 2040)), 1.0e-4f);
    }
}

// Switched off, Drift fades its wet signal and mix out over the 40 ms on/off ramp; from
// then on the block passes bit for bit and nothing of Drift moves.
TEST (DriftEngine, BlockStepOffFadesOutThenIsBitExactAndMixZeroReturnsTheInput)
{
    DriftEngine::Smoother mix;
    mix.reset (48000.0, 0.02);
    mix.setCurrentAndTargetValue (1.0f);
    juce::AudioBuffer<float> dryCopy (2, 512);

    DriftEngine engine;
    engine.prepare (48000.0, 2, driftOn (100.0f));
    auto buffer = makeNoise (512, false);
    const auto original = makeNoise (512, false);

    auto off = driftOn (100.0f);
    off.enabled = false;
    // The ramp's 1920 samples: the first block is still partly wet.
    for (int b = 0; b < 4; ++b)
    {
        buffer.makeCopyOf (original);
        engine.processBlockStep (buffer.getArrayOfWritePointers(), 2, 512, off, 30.0f, dryCopy, mix);
        if (b == 0)
            EXPECT_FALSE (bitEqual (buffer.getReadPointer (0), original.getReadPointer (0), 512));
    }
    EXPECT_TRUE (engine.fadedOut());
    const auto generatorPhase = engine.tapeLeft.wowPhase;
    const auto mixValue = mix.getCurrentValue();
    buffer.makeCopyOf (original);
    engine.processBlockStep (buffer.getArrayOfWritePointers(), 2, 512, off, 30.0f, dryCopy, mix);
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (bitEqual (buffer.getReadPointer (c), original.getReadPointer (c), 512));
    EXPECT_EQ (engine.amountSmoother.getCurrentValue(), 1.0f);
    EXPECT_EQ (engine.tapeLeft.wowPhase, generatorPhase);
    EXPECT_EQ (mix.getCurrentValue(), mixValue);

    mix.setCurrentAndTargetValue (0.0f);
    engine.processBlockStep (buffer.getArrayOfWritePointers(), 2, 512, driftOn (100.0f), 0.0f, dryCopy, mix);
    for (int c = 0; c < 2; ++c)
        EXPECT_TRUE (bitEqual (buffer.getReadPointer (c), original.getReadPointer (c), 512));
}

TEST (DriftEngine, StartsSilentForTheBaseDelayAndRampsOutWhenTheAmountFalls)
{
    DriftEngine engine;
    engine.prepare (48000.0, 2, driftOn (20.0f));
    juce::AudioBuffer<float> buffer (2, 2000);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 0.5f, 2000);
    render (engine, buffer);
    EXPECT_LT (buffer.getMagnitude (0, 1900), 1.0e-6f);

    // Amount 0 ramps the wet signal out over 40 ms; then the input passes untouched.
    engine.setParameters (true, 0.0f, 0.55f, 15.0f, 0.0f, 0);
    auto noise = makeNoise (4000, false);
    const auto original = makeNoise (4000, false);
    render (engine, noise, 4000);
    EXPECT_FALSE (engine.activeRamp.isSmoothing());
    EXPECT_TRUE (bitEqual (noise.getReadPointer (0, 1920), original.getReadPointer (0, 1920), 2080));
}

TEST (DriftEngine, NonFiniteParametersFallBackToDefaults)
{
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto values = DriftEngine::ParameterValues::fromRaw (1.0f, nan, nan, nan, nan, nan);
    EXPECT_TRUE (values.enabled);
    EXPECT_EQ (values.amountPercent, 20.0f);
    EXPECT_EQ (values.rateHz, 0.55f);
    EXPECT_EQ (values.flutterPercent, 15.0f);
    EXPECT_EQ (values.stereoPercent, 0.0f);
    EXPECT_EQ (values.mode, 0);
    EXPECT_FALSE (DriftEngine::ParameterValues::fromRaw (nan, 50.0f, 1.0f, 0.0f, 0.0f, 1.0f).enabled);

    DriftEngine engine;
    engine.prepare (48000.0, 2, driftOn (50.0f));
    engine.setParameters (true, nan, nan, nan, nan, 0);
    auto buffer = makeNoise (8000, false);
    buffer.setSample (0, 100, std::numeric_limits<float>::infinity());
    render (engine, buffer);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 8000; ++i)
            ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << c << " " << i;
    EXPECT_NEAR (engine.amountSmoother.getCurrentValue(), 0.2f, 1.0e-6f);
    EXPECT_GT (buffer.getMagnitude (0, 6000, 2000), 0.1f);
}

namespace
{
// Blocks of 301 samples end in chunks of 45: five groups of eight, one of four and a
// single sample.
void renderVinylCrossfadesAndRamps (OutputHash& hash)
{
    DriftEngine engine;
    engine.prepare (48000.0, 2, driftOn (70.0f, 40.0f, 1));
    const struct
    {
        float amount, rate, flutter, stereo;
        int mode;
    } settings[] = {
        { 70.0f, 2.5f, 60.0f, 40.0f, 1 },   // vinyl, rate ramping up
        { 70.0f, 2.5f, 60.0f, 100.0f, 0 },  // crossfade to tape
        { 100.0f, 0.3f, 10.0f, 100.0f, 1 }, // back to vinyl while the rate falls
        { 0.0f, 0.3f, 10.0f, 100.0f, 1 },   // ramp out, then idle
        { 35.0f, 1.0f, 90.0f, 20.0f, 0 },   // ramp in on tape
    };
    for (const auto& s : settings)
    {
        engine.setParameters (true, s.amount, s.rate, s.flutter, s.stereo, s.mode);
        auto block = makeNoise (24000, false, 11);
        render (engine, block, 301);
        hash.add (block.getReadPointer (0), 24000);
        hash.add (block.getReadPointer (1), 24000);
    }

    DriftEngine mono;
    mono.prepare (44100.0, 1, driftOn (80.0f, 0.0f, 1));
    auto monoBuffer = makeNoise (20000, true, 5);
    float* channel[] = { monoBuffer.getWritePointer (0) };
    for (int start = 0; start < 20000; start += 1000)
        mono.process (channel, 1, 1000);
    hash.add (monoBuffer.getReadPointer (0), 20000);
}
} // namespace

// The benchmarked loads hold the tape movement; this one runs what they leave out: vinyl
// with its second harmonic, the tape-vinyl crossfade both ways, rate and amount ramps,
// a mono line, and a spell at amount 0 where the generators step along unheard. The
// checksum of the output bits was recorded from the engine run sample by sample with
// the library's sine; the chunked engine and its own sine must keep it, at every lane
// width. On another platform than the recorded one the level of the render is checked
// instead.
TEST (DriftEngine, VinylCrossfadesAndRampsRenderTheRecordedBits)
{
    for (const bool wide : WideLanesSwitch::available())
    {
        SCOPED_TRACE (wide ? "wide lanes" : "narrow lanes");
        const WideLanesSwitch lanes (wide);
        OutputHash hash;
        renderVinylCrossfadesAndRamps (hash);
        EXPECT_NEAR (hash.levelDb(), -5.1777, 0.01);
        if (kChecksumPlatform)
        {
            EXPECT_EQ (hash.value, 0xcf14b336aedb227full) << std::hex << "0x" << hash.value;
        }
    }
}

namespace
{
constexpr float kBaseDelay = 2040.0f;

// A chunk's movement in the ranges the engine gives it, with edge entries: every generator
// far past its limit either way (3 and 9), zeros of both signs and the mode and stereo
// mixes at their ends (5 to 8), values that are not numbers or infinite (11 to 18), and a
// run of one repeated entry (20 to 27). Delays not taken hold -7.
DriftEngine::Movement movementFixture()
{
    constexpr int n = DriftEngine::Movement::kMaxSamples;
    DriftEngine::Movement m {};
    juce::Random random (7);
    const auto bipolar = [&random] { return random.nextFloat() * 2.0f - 1.0f; };
    for (int j = 0; j < n; ++j)
    {
        for (int g = 0; g < 4; ++g)
        {
            m.sines[g][j] = bipolar();
            m.drifts[g][j] = bipolar();
            m.flickers[g][j] = bipolar();
        }
        m.harmonics[0][j] = bipolar();
        m.harmonics[1][j] = bipolar();
        m.amounts[j] = random.nextFloat();
        m.flutters[j] = random.nextFloat();
        m.stereos[j] = random.nextFloat();
        m.modeMixes[j] = random.nextFloat();
        m.depths[j] = 2000.0f * random.nextFloat();
        m.delays[0][j] = m.delays[1][j] = -7.0f;
    }

    for (const auto& [j, flicker] : { std::pair { 3, 40.0f }, std::pair { 9, -40.0f } })
    {
        for (int g = 0; g < 4; ++g)
            m.flickers[g][j] = flicker;
        m.flutters[j] = m.amounts[j] = 1.0f;
    }
    for (int g = 0; g < 4; ++g)
    {
        m.sines[g][5] = m.drifts[g][5] = 0.0f;
        m.sines[g][6] = m.drifts[g][6] = m.flickers[g][6] = -0.0f;
    }
    m.harmonics[0][6] = m.harmonics[1][6] = -0.0f;
    m.modeMixes[5] = m.stereos[6] = 0.0f;
    m.modeMixes[7] = m.stereos[8] = 1.0f;

    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    m.sines[2][11] = nan;
    m.drifts[1][12] = inf;
    m.flickers[3][13] = -inf;
    m.harmonics[0][14] = nan;
    m.modeMixes[15] = nan;
    m.depths[16] = inf;
    m.amounts[17] = nan;
    m.sines[0][18] = inf;

    for (int j = 20; j < 28; ++j)
    {
        for (int g = 0; g < 4; ++g)
        {
            m.sines[g][j] = m.sines[g][19];
            m.drifts[g][j] = m.drifts[g][19];
            m.flickers[g][j] = m.flickers[g][19];
        }
        m.harmonics[0][j] = m.harmonics[0][19];
        m.harmonics[1][j] = m.harmonics[1][19];
        m.amounts[j] = m.amounts[19];
        m.flutters[j] = m.flutters[19];
        m.stereos[j] = m.stereos[19];
        m.modeMixes[j] = m.modeMixes[19];
        m.depths[j] = m.depths[19];
    }
    return m;
}

// A delay's bits, every not-a-number as one: such a delay reads at the line's margin
// whatever its payload.
std::uint32_t delayBits (float delay)
{
    std::uint32_t bits = 0x7fc00000u;
    if (! std::isnan (delay))
        std::memcpy (&bits, &delay, sizeof bits);
    return bits;
}
} // namespace

// A chunk's delays taken in lanes against the same samples taken one by one, at every lane
// width: tape alone and beside vinyl, a whole chunk, partial ones (leaving a group of four
// or single samples after the groups of eight) and a single sample. Nothing past the
// chunk is written.
TEST (DriftEngine, ChunkDelaysInLanesGiveTheBitsOfSampleBySampleDelays)
{
    const auto fixture = movementFixture();
    for (const bool wide : WideLanesSwitch::available())
        for (const bool vinylSilent : { false, true })
            for (const int count : { 64, 61, 12, 7, 1 })
            {
                SCOPED_TRACE (testing::Message() << (wide ? "wide" : "narrow") << (vinylSilent ? ", tape" : ", vinyl")
                                                 << ", " << count << " samples");
                const WideLanesSwitch lanes (wide);
                auto expected = fixture;
                for (int j = 0; j < count; ++j)
                    DriftEngine::takeSampleDelays (expected, j, vinylSilent, kBaseDelay);
                auto chunk = fixture;
                DriftEngine::takeDelays (chunk, count, vinylSilent, kBaseDelay);

                for (int line = 0; line < 2; ++line)
                    for (int j = 0; j < DriftEngine::Movement::kMaxSamples; ++j)
                        ASSERT_EQ (delayBits (chunk.delays[line][j]), delayBits (expected.delays[line][j]))
                            << "line " << line << ", sample " << j;

                // The far movements reach the limits: the full depth either side of the base.
                if (count > 9)
                {
                    EXPECT_EQ (expected.delays[0][3], kBaseDelay + fixture.depths[3]);
                    EXPECT_EQ (expected.delays[1][9], kBaseDelay - fixture.depths[9]);
                }
            }
}

// Drift heard again (switched on, or its amount raised from 0) plays the input of the
// last base delay, never audio from before it fell silent.
namespace
{
struct DriftRoad
{
    DriftRoad (const DriftEngine::ParameterValues& atPrepare)
    {
        engine.prepare (48000.0, 2, atPrepare);
        mix.reset (48000.0, 0.02);
        mix.setCurrentAndTargetValue (1.0f);
    }

    // count samples of a -12 dBFS tone through the Drift step in blocks of 256, the
    // tone's phase running on from the last call; returns the left output.
    std::vector<float> play (const DriftEngine::ParameterValues& values, double hz, int count)
    {
        std::vector<float> out;
        juce::AudioBuffer<float> block (2, 256);
        for (int start = 0; start < count; start += 256)
        {
            const int n = std::min (256, count - start);
            for (int i = 0; i < n; ++i, ++position)
            {
                const auto x = (float) (0.25
                                        * std::sin (2.0 * juce::MathConstants<double>::pi * hz * position / 48000.0));
                block.setSample (0, i, x);
                block.setSample (1, i, x);
            }
            engine.processBlockStep (block.getArrayOfWritePointers(), 2, n, values, 100.0f, dryCopy, mix);
            out.insert (out.end(), block.getReadPointer (0), block.getReadPointer (0) + n);
        }
        return out;
    }

    DriftEngine engine;
    DriftEngine::Smoother mix;
    juce::AudioBuffer<float> dryCopy { 2, 256 };
    long long position = 0;
};

// The level of one frequency in a stretch of whole periods, in dBFS of a sine's peak.
double toneLevelDb (const std::vector<float>& x, size_t start, size_t count, double hz)
{
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double w = 2.0 * juce::MathConstants<double>::pi * hz * (double) i / 48000.0;
        re += x[start + i] * std::cos (w);
        im += x[start + i] * std::sin (w);
    }
    return 20.0 * std::log10 (2.0 * std::sqrt (re * re + im * im) / (double) count + 1.0e-30);
}

double rmsDb (const std::vector<float>& x, size_t start, size_t count)
{
    double sum = 0.0;
    for (size_t i = start; i < start + count; ++i)
        sum += (double) x[i] * (double) x[i];
    return 10.0 * std::log10 (sum / (double) count + 1.0e-30);
}
} // namespace

TEST (DriftEngine, SwitchedOnAgainPlaysNoAudioFromBeforeItWasOff)
{
    auto on = driftOn (20.0f);
    auto off = on;
    off.enabled = false;

    DriftRoad road (on);
    road.play (on, 300.0, 24000);
    road.play (off, 3000.0, 24000); // the input moves on while Drift is off
    const auto back = road.play (on, 3000.0, 4800);

    // The first 40 ms (twelve periods of 300 Hz) hold nothing of the old tone (which would
    // stand near -12 dBFS; what is left is the new tone's fade-in spread over the
    // spectrum) and the new one at its level.
    EXPECT_LT (toneLevelDb (back, 0, 1920, 300.0), -60.0);
    EXPECT_NEAR (rmsDb (back, 0, 1920), rmsDb (back, 2880, 1920), 1.0);
}

TEST (DriftEngine, FadesInOverTheInputWhenFirstHeard)
{
    // Switched on for the first time after preparation, and the amount raised from 0:
    // the 40 ms ramp fades from the input to the delayed input (400 Hz: the base delay
    // of 2040 samples is 17 whole periods), never into an empty line.
    auto on = driftOn (20.0f);
    auto off = on;
    off.enabled = false;
    auto still = driftOn (0.0f);

    struct Case
    {
        const char* name;
        DriftEngine::ParameterValues before;
    };
    for (const auto& c : { Case { "off", off }, Case { "amount 0", still } })
    {
        SCOPED_TRACE (c.name);
        DriftRoad road (c.before);
        const auto input = road.play (c.before, 400.0, 24000);
        const auto heard = road.play (on, 400.0, 4800);
        const auto level = rmsDb (input, 20000, 4000);
        // Every 5 ms (two periods) of the next 100 ms, the ramp and its end included.
        double lowest = 0.0, highest = -200.0;
        for (size_t start = 0; start + 240 <= heard.size(); start += 240)
        {
            lowest = std::min (lowest, rmsDb (heard, start, 240) - level);
            highest = std::max (highest, rmsDb (heard, start, 240) - level);
        }
        EXPECT_GT (lowest, -1.5);
        EXPECT_LT (highest, 1.5);
    }
}

namespace
{
// A phase's whole cycles, counted through its wraps, and where it stands now.
struct CycleCount
{
    double wraps = 0.0, last = 0.0;

    void see (double phase)
    {
        if (phase < last)
            wraps += 1.0;
        last = phase;
    }

    double total() const { return wraps + last; }
};
} // namespace

// Every generator keeps the rate it is asked for over a long run: its cycles over two
// minutes against the exact count, heard (the four generators side by side) and idle at
// amount 0 (stepped one by one, unheard), slow and fast rates at three sample rates. The
// tape's wow wanders in speed by design; the next test follows it.
TEST (DriftEngine, GeneratorsKeepTheirRatesOverManyCycles)
{
    const struct
    {
        double sampleRate;
        float rateHz, amountPercent;
        int mode;
    } cases[] = {
        { 48000.0, 0.05f, 20.0f, 1 }, { 48000.0, 0.55f, 20.0f, 1 }, { 44100.0, 3.0f, 60.0f, 0 },
        { 96000.0, 0.55f, 35.0f, 0 }, { 96000.0, 0.05f, 0.0f, 1 },  { 44100.0, 1.3f, 0.0f, 0 },
    };
    constexpr int kBlock = 512;
    constexpr double kSeconds = 120.0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (testing::Message() << c.sampleRate << " Hz, rate " << c.rateHz << ", amount " << c.amountPercent);
        auto values = driftOn (c.amountPercent, 0.0f, c.mode);
        values.rateHz = c.rateHz;
        DriftEngine engine;
        engine.prepare (c.sampleRate, 2, values);
        CycleCount wow, drift, flutter, wander;
        juce::AudioBuffer<float> block (2, kBlock);
        const auto samples = (long long) (c.sampleRate * kSeconds);
        for (long long done = 0; done < samples; done += kBlock)
        {
            block.clear();
            engine.process (block.getArrayOfWritePointers(), 2, (int) std::min<long long> (kBlock, samples - done));
            wow.see (engine.vinylLeft.wowPhase);
            drift.see (engine.tapeRight.driftPhase);
            flutter.see (engine.vinylRight.flutterPhase);
            wander.see (engine.tapeLeft.rateWanderPhase);
        }
        const auto rate = (double) c.rateHz;
        const auto error = [&] (const CycleCount& counted, double hz)
        { return counted.total() / (hz * (double) samples / c.sampleRate) - 1.0; };
        EXPECT_NEAR (error (wow, rate), 0.0, 2.0e-5);
        EXPECT_NEAR (error (drift, 0.12), 0.0, 2.0e-5);
        EXPECT_NEAR (error (flutter, 4.0 * rate + 3.0), 0.0, 2.0e-5);
        EXPECT_NEAR (error (wander, 0.2 * rate), 0.0, 2.0e-5);
    }
}

// The tape's wow runs at the speed its wander line gives it, sample by sample, to within
// the same share over a long run; and a generator stepped alone keeps the bits of the
// same generator stepped beside the others while heard.
TEST (DriftEngine, TapeWowKeepsItsWanderingSpeedAndBothRoadsAgree)
{
    for (const auto sampleRate : { 48000.0, 96000.0 })
    {
        SCOPED_TRACE (sampleRate);
        auto values = driftOn (50.0f);
        values.rateHz = 0.05f;
        DriftEngine engine;
        engine.prepare (sampleRate, 2, values);
        auto alone = engine.tapeLeft;
        const auto steps = DriftEngine::GeneratorSteps::at ((double) values.rateHz, 1.0 / sampleRate);

        CycleCount wow;
        double exact = 0.0;
        constexpr int kBlock = 480;
        juce::AudioBuffer<float> block (2, kBlock);
        const auto blocks = (int) (sampleRate * 120.0) / kBlock;
        for (int b = 0; b < blocks; ++b)
        {
            block.clear();
            engine.process (block.getArrayOfWritePointers(), 2, kBlock);
            for (int i = 0; i < kBlock; ++i)
            {
                // The speed of this step: the wander line's value where it stands now.
                auto probe = alone.rateStream;
                const auto wander = probe.step (alone.rateWanderPhase);
                exact += (double) std::max (0.0f, (1.0f + 0.15f * wander) * steps.wow);
                float driftValue = 0.0f, flicker = 0.0f;
                wow.see (DriftEngine::stepTapeGenerators (alone, steps, driftValue, flicker));
            }
            ASSERT_EQ (alone.wowPhase, engine.tapeLeft.wowPhase) << b;
            ASSERT_EQ (alone.rateWanderPhase, engine.tapeLeft.rateWanderPhase) << b;
            ASSERT_EQ (alone.driftPhase, engine.tapeLeft.driftPhase) << b;
            ASSERT_EQ (alone.flutterPhase, engine.tapeLeft.flutterPhase) << b;
        }
        EXPECT_NEAR (wow.total() / exact - 1.0, 0.0, 2.0e-5);
    }
}
