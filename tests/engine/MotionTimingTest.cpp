#include "engine/EngineTestSupport.h"
#include "presets/FactoryPresetRegistry.h"
#include "presets/OrvanePresets.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

// What a user hears of the motion's timing and of a few switches, through the whole
// processor: the period of a motion against the rate asked for, the same render
// whatever the host's block size, and no click where a setting changes.
using namespace EngineTest;
using P = TheOrvaneAudioProcessor;

namespace
{
constexpr int kLowShelf = 4;
constexpr float kTargetGain = 4.0f;

struct FixedTempo : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};

// One processor at its defaults, prepared for a rate and a largest block.
struct Player
{
    Player (double rate, int largestBlock, const std::function<void (P&)>& setUp)
        : sampleRate (rate)
        , largest (largestBlock)
    {
        applyDefaults (processor);
        if (setUp)
            setUp (processor);
        processor.setRateAndBufferSizeDetails (rate, largestBlock);
        processor.prepareToPlay (rate, largestBlock);
    }

    // Plays count samples of the input in blocks of the given sizes (repeated), calling
    // beforeBlock with each block's first sample; returns the left channel.
    std::vector<float> play (long count, const std::function<float (long, int)>& input, const std::vector<int>& sizes,
                             const std::function<void (P&, long)>& beforeBlock = nullptr)
    {
        std::vector<float> out ((size_t) count);
        juce::AudioBuffer<float> buffer (2, largest);
        juce::MidiBuffer midi;
        size_t k = 0;
        for (long start = 0; start < count;)
        {
            const int n = (int) std::min<long> (sizes[k++ % sizes.size()], count - start);
            if (beforeBlock)
                beforeBlock (processor, start);
            buffer.setSize (2, n, false, false, true);
            for (int c = 0; c < 2; ++c)
                for (int i = 0; i < n; ++i)
                    buffer.setSample (c, i, input (start + i, c));
            processor.processBlock (buffer, midi);
            std::copy (buffer.getReadPointer (0), buffer.getReadPointer (0) + n, out.begin() + start);
            start += n;
        }
        return out;
    }

    double sampleRate;
    int largest;
    P processor;
};

void loadFactory (P& p, const juce::String& key)
{
    const auto text = FactoryPresetRegistry::getXmlForKey (key);
    ASSERT_TRUE (text.has_value()) << key;
    p.getPresetManager().loadPreset (*text, OrvanePresets::factory, key, {});
}

float sineInput (long n, int)
{
    return 0.316f * (float) std::sin (2.0 * juce::MathConstants<double>::pi * 200.0 * (double) n / 48000.0);
}

float noiseInput (long n, int c)
{
    // A cheap hash of the position: the same input whatever the blocks.
    auto x = (std::uint32_t) (n * 2 + c) * 2654435761u;
    x ^= x >> 15;
    x *= 2246822519u;
    x ^= x >> 13;
    return 0.5f * ((float) (x & 0xffffffu) / 8388608.0f - 1.0f);
}

// Stage 1 as a low shelf at unity whose gain the motion moves: on a DC input the output
// level follows the motion, and rises through the input level where the motion rises
// through 0.
void shelfStage (P& p)
{
    setStage (p, 0, P::sEnabled, 1.0f);
    setStage (p, 0, P::sFilterMode, (float) kLowShelf);
    setStage (p, 0, P::sGainDb, 0.0f);
    setStage (p, 0, P::sMotionTarget, kTargetGain);
    setStage (p, 0, P::sM2Target, kTargetGain);
}

std::function<void (P&)> stageM1 (float rateHz, int syncDivision = -1)
{
    return [=] (P& p)
    {
        shelfStage (p);
        setStage (p, 0, P::sMotionSource, 0.0f);
        setStage (p, 0, P::sMotionAmount, 0.25f);
        setStage (p, 0, P::sModRateHz, rateHz);
        if (syncDivision >= 0)
        {
            setStage (p, 0, P::sM1TempoSync, 1.0f);
            setStage (p, 0, P::sM1SyncDivision, (float) syncDivision);
        }
    };
}

std::function<void (P&)> stageM2 (float rateHz, int syncDivision = -1)
{
    return [=] (P& p)
    {
        shelfStage (p);
        setStage (p, 0, P::sM2Enabled, 1.0f);
        setStage (p, 0, P::sM2Source, 0.0f);
        setStage (p, 0, P::sM2MotionAmount, 0.25f);
        setStage (p, 0, P::sM2RateHz, rateHz);
        if (syncDivision >= 0)
        {
            setStage (p, 0, P::sM2TempoSync, 1.0f);
            setStage (p, 0, P::sM2SyncDivision, (float) syncDivision);
        }
    };
}

std::function<void (P&)> sharedM1 (float rateHz, int syncDivision = -1)
{
    return [=] (P& p)
    {
        shelfStage (p);
        setGlobal (p, P::gModScope, 1.0f);
        setGlobal (p, P::gGlobalMotionSource, 0.0f);
        setGlobal (p, P::gGlobalMotionAmount, 0.25f);
        setGlobal (p, P::gGlobalModRateHz, rateHz);
        if (syncDivision >= 0)
        {
            setGlobal (p, P::gGlobalModTempoSync, 1.0f);
            setGlobal (p, P::gGlobalModSyncDivision, (float) syncDivision);
        }
    };
}

std::function<void (P&)> sharedM2 (float rateHz, int syncDivision = -1)
{
    return [=] (P& p)
    {
        shelfStage (p);
        setGlobal (p, P::gM2Scope, 1.0f);
        setGlobal (p, P::gGlobalM2Enabled, 1.0f);
        setGlobal (p, P::gGlobalM2Source, 0.0f);
        setGlobal (p, P::gGlobalM2MotionAmount, 0.25f);
        setGlobal (p, P::gGlobalM2RateHz, rateHz);
        if (syncDivision >= 0)
        {
            setGlobal (p, P::gGlobalM2TempoSync, 1.0f);
            setGlobal (p, P::gGlobalM2SyncDivision, (float) syncDivision);
        }
    };
}

// The times (in samples, interpolated) at which the signal rises through a level.
std::vector<double> risingThrough (const std::vector<float>& x, float level, long from)
{
    std::vector<double> times;
    for (size_t i = (size_t) std::max (1L, from); i < x.size(); ++i)
        if (x[i - 1] < level && x[i] >= level)
            times.push_back ((double) (i - 1) + (double) (level - x[i - 1]) / (double) (x[i] - x[i - 1]));
    return times;
}

struct PeriodCase
{
    const char* name;
    double sampleRate;
    int blockSize;
    double bpm; // 0: no host tempo (120)
    std::function<void (P&)> setUp;
    double expectedPeriod; // samples
    int cycles;
};

// The largest step from one sample to the next in [from, to).
float largestStep (const std::vector<float>& x, long from, long to)
{
    float most = 0.0f;
    for (long i = std::max (1L, from); i < to && i < (long) x.size(); ++i)
        most = std::max (most, std::abs (x[(size_t) i] - x[(size_t) (i - 1)]));
    return most;
}
} // namespace

// The motion's period, from the times the output level rises through the input level
// over many cycles, against the exact period the rate asks for: free and tempo-synced,
// stage and shared, Motion 1 and Motion 2, at several rates and sample rates. The
// shared layers are measured at a small block size, where a phase kept per block gained
// most error.
TEST (MotionTiming, PeriodIsTheRateAskedForOverManyCycles)
{
    const PeriodCase cases[] = {
        { "stage M1 free 0.05 Hz", 48000.0, 512, 0.0, stageM1 (0.05f), 48000.0 / 0.05, 2 },
        { "stage M1 free 3.7 Hz at 44.1 kHz", 44100.0, 256, 0.0, stageM1 (3.7f), 44100.0 / (double) 3.7f, 60 },
        { "stage M1 1 Bar at 120 BPM", 48000.0, 512, 0.0, stageM1 (2.0f, 3), 96000.0, 12 },
        { "stage M1 1/4 T at 128 BPM, 96 kHz", 96000.0, 480, 128.0, stageM1 (2.0f, 9),
          96000.0 * 60.0 / 128.0 * 2.0 / 3.0, 60 },
        { "stage M2 free 0.25 Hz at 96 kHz", 96000.0, 512, 0.0, stageM2 (0.25f), 96000.0 / 0.25, 3 },
        { "stage M2 8 Bars at 120 BPM", 48000.0, 512, 0.0, stageM2 (0.25f, 0), 768000.0, 2 },
        { "shared M1 free 0.25 Hz, blocks of 4", 48000.0, 4, 0.0, sharedM1 (0.25f), 192000.0, 3 },
        { "shared M1 1 Bar at 120 BPM, blocks of 16", 48000.0, 16, 0.0, sharedM1 (2.0f, 3), 96000.0, 6 },
        { "shared M2 free 1.3 Hz at 44.1 kHz, blocks of 32", 44100.0, 32, 0.0, sharedM2 (1.3f), 44100.0 / (double) 1.3f,
          30 },
        { "shared M2 1/8 D at 93 BPM, blocks of 8", 48000.0, 8, 93.0, sharedM2 (0.25f, 10),
          48000.0 * 60.0 / 93.0 * 0.75, 60 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        FixedTempo tempo;
        Player player (c.sampleRate, c.blockSize, c.setUp);
        if (c.bpm > 0.0)
        {
            tempo.info.setBpm (c.bpm);
            player.processor.setPlayHead (&tempo);
        }
        const long count = (long) std::ceil (c.expectedPeriod * (c.cycles + 1.5));
        const auto out = player.play (count, [] (long, int) { return 0.5f; }, { c.blockSize });
        player.processor.setPlayHead (nullptr);

        const auto times = risingThrough (out, 0.5f, (long) (0.25 * c.expectedPeriod));
        ASSERT_GE (times.size(), (size_t) c.cycles + 1);
        const double period = (times[(size_t) c.cycles] - times[0]) / c.cycles;
        EXPECT_NEAR (period, c.expectedPeriod, c.expectedPeriod * 2.0e-5)
            << "off by " << 100.0 * (period / c.expectedPeriod - 1.0) << " %";
    }
}

// Shared-scope motion renders the same bits whatever blocks the host cuts the audio
// into.
TEST (MotionTiming, SharedMotionRendersTheSameBitsAtEveryBlockSize)
{
    struct Case
    {
        const char* name;
        std::function<void (P&)> setUp;
    };
    const Case cases[] = {
        { "Orbit Array", [] (P& p) { loadFactory (p, "Orbit Array"); } },
        { "shared Motion 2 Triangle on gain with a phase offset, shared Motion 1 synced",
          [] (P& p)
          {
              sharedM2 (3.1f) (p);
              setGlobal (p, P::gGlobalM2Source, 1.0f);
              setStage (p, 0, P::sM2PhaseOffsetDegrees, 45.0f);
              sharedM1 (2.0f, 11) (p);
              setStage (p, 0, P::sMotionTarget, 0.0f);
              setGlobal (p, P::gGlobalModDepthHz, 300.0f);
          } },
    };

    std::vector<int> randomSizes;
    juce::Random random (7);
    for (int k = 0; k < 200; ++k)
        randomSizes.push_back (1 + random.nextInt (700));
    const std::vector<std::vector<int>> patterns { { 1 }, { 3 }, { 64 }, { 4096 }, randomSizes };

    constexpr long kCount = 96000;
    for (const auto& c : cases)
    {
        Player reference (48000.0, 4096, c.setUp);
        const auto expected = reference.play (kCount, noiseInput, { 512 });
        for (const auto& sizes : patterns)
        {
            Player player (48000.0, 4096, c.setUp);
            const auto out = player.play (kCount, noiseInput, sizes);
            long firstDifference = -1;
            for (long i = 0; i < kCount && firstDifference < 0; ++i)
                if (std::memcmp (&out[(size_t) i], &expected[(size_t) i], sizeof (float)) != 0)
                    firstDifference = i;
            EXPECT_EQ (firstDifference, -1)
                << c.name << ", blocks of " << sizes[0] << (sizes.size() > 1 ? " and so on" : "");
        }
    }
}

// A setting switched while playing moves the output by no more than a sample step of
// steady playing: the shared amounts glide like a stage's own, and Drift off fades its
// wet signal out.
TEST (MotionTiming, NoClickWhereASettingChanges)
{
    struct Case
    {
        const char* name;
        std::function<void (P&)> setUp;
        std::function<void (P&)> change;
    };
    const Case cases[] = {
        { "Orbit Array, shared Motion 1 amount 0.15 to -0.85", [] (P& p) { loadFactory (p, "Orbit Array"); },
          [] (P& p) { setGlobal (p, P::gGlobalMotionAmount, -0.85f); } },
        { "shared Motion 2 amount 0.1 to -0.9",
          [] (P& p)
          {
              sharedM2 (0.37f) (p);
              setGlobal (p, P::gGlobalM2MotionAmount, 0.1f);
              setStage (p, 0, P::sGainDb, 6.0f);
          },
          [] (P& p) { setGlobal (p, P::gGlobalM2MotionAmount, -0.9f); } },
        { "Warped Memory, Drift off", [] (P& p) { loadFactory (p, "Warped Memory"); },
          [] (P& p) { setGlobal (p, P::gDriftEnabled, 0.0f); } },
        { "Drift at half mix, Drift off",
          [] (P& p)
          {
              setGlobal (p, P::gDriftEnabled, 1.0f);
              setGlobal (p, P::gDriftAmount, 100.0f);
              setGlobal (p, P::gDriftMix, 50.0f);
          },
          [] (P& p) { setGlobal (p, P::gDriftEnabled, 0.0f); } },
    };

    constexpr long kChange = 188 * 512; // about two seconds in, where a block starts
    constexpr long kCount = kChange + 48000;
    for (const auto& c : cases)
    {
        Player player (48000.0, 512, c.setUp);
        const auto out = player.play (kCount, sineInput, { 512 },
                                      [&] (P& p, long start)
                                      {
                                          if (start == kChange)
                                              c.change (p);
                                      });
        const float before = largestStep (out, kChange - 48000, kChange);
        const float after = largestStep (out, kChange + 4800, kCount);
        const float atChange = largestStep (out, kChange, kChange + 4800);
        EXPECT_LE (atChange, 1.25f * std::max (before, after))
            << c.name << ": " << atChange << ": steady steps " << before << " before and " << after << " after";
    }
}

// Drift switched off fades out over its 40 ms ramp and then passes the audio as a
// processor that never had Drift on does, bit for bit.
TEST (MotionTiming, DriftOffFadesOutThenMatchesTheDryPathBitForBit)
{
    const auto driftOn = [] (P& p)
    {
        setGlobal (p, P::gDriftEnabled, 1.0f);
        setGlobal (p, P::gDriftAmount, 60.0f);
        setGlobal (p, P::gDriftMix, 70.0f);
    };
    constexpr long kOff = 188 * 256;
    constexpr long kCount = kOff + 12000;
    Player drifting (48000.0, 256, driftOn);
    const auto out = drifting.play (kCount, sineInput, { 256 },
                                    [] (P& p, long start)
                                    {
                                        if (start == kOff)
                                            setGlobal (p, P::gDriftEnabled, 0.0f);
                                    });
    Player dry (48000.0, 256, nullptr);
    const auto expected = dry.play (kCount, sineInput, { 256 });

    // Still fading 20 ms after the switch, the dry path bit for bit once 40 ms have run.
    const auto differs = [&] (long i)
    { return std::memcmp (&out[(size_t) i], &expected[(size_t) i], sizeof (float)) != 0; };
    bool fading = false;
    for (long i = kOff + 900; i < kOff + 1100; ++i)
        fading = fading || differs (i);
    EXPECT_TRUE (fading) << "the wet signal was gone at once";
    for (long i = kOff + 1920; i < kCount; ++i)
        ASSERT_FALSE (differs (i)) << "sample " << i - kOff << " after Drift off: " << out[(size_t) i] << " vs "
                                   << expected[(size_t) i] << " in " << sineInput (i, 0);
}
