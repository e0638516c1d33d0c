/*
 * Checks the output helpers one by one on small hand-built buffers: the safety ceiling, trim,
 * dry/wet mix, bypass crossfade, peak publishing and the ceiling latch. The OutputStage functions
 * are static and keep their state in objects the caller owns, such as a smoother, the last bypass
 * request or atomics, so the tests prepare that state, call the function and inspect both buffer
 * and state. OutputSafetyCeiling instead holds its own flags, which build up until taken or reset.
 * Expected ramp values follow from a linear smoother that advances before each sample is mixed.
 */
#include <gtest/gtest.h>

#include "engine/output/OutputSafetyCeiling.h"
#include "engine/output/OutputStage.h"

#include <juce_audio_basics/juce_audio_basics.h>

#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <vector>

namespace
{
using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

// Many checks compare with this literal by exact equality, so it has to be the very same float as
// the class's own threshold.
constexpr float kThreshold = 0.94406086f;

// A two-channel block with a matching dry copy.
struct BlockFixture
{
    // The fixed seed makes each run identical. Wet and dry take alternate draws in the range -1 to
    // just below 1, so they differ, and a result can be traced to one or the other. The original
    // keeps the wet signal as it was before processing in place.
    explicit BlockFixture (int samples, int channels = 2)
        : wet (channels, samples)
        , dry (channels, samples)
    {
        juce::Random random (7);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < samples; ++i)
            {
                wet.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
                dry.setSample (c, i, random.nextFloat() * 2.0f - 1.0f);
            }
        original.makeCopyOf (wet);
    }

    float* const* channels() { return wet.getArrayOfWritePointers(); }
    int numChannels() const { return wet.getNumChannels(); }
    int numSamples() const { return wet.getNumSamples(); }

    // Comparing bytes is stricter than comparing floats: 0 and -0 count as different, and NaNs
    // with equal bits count as the same. Sizes are compared first so that memcmp stays within both
    // buffers.
    static bool bitEqual (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
    {
        if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
            return false;
        for (int c = 0; c < a.getNumChannels(); ++c)
            if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples())
                != 0)
                return false;
        return true;
    }

    juce::AudioBuffer<float> wet, dry, original;
};

// The reset fixes the ramp length, for example 0.02 s at 48 kHz = 960 steps, and setting current
// and target together leaves no ramp running. A ramp then starts only when the function under test
// asks for a different target.
Smoother settledAt (double sampleRate, double seconds, float value)
{
    Smoother s;
    s.reset (sampleRate, seconds);
    s.setCurrentAndTargetValue (value);
    return s;
}
} // namespace

TEST (OutputSafetyCeiling, LimitsToMinusHalfDbAndZeroesNonFiniteSamples)
{
    EXPECT_FLOAT_EQ (OutputSafetyCeiling::kThreshold, std::pow (10.0f, -0.5f / 20.0f));

    struct Case
    {
        float in, out;
        bool clamp, nonFinite;
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    const auto inf = std::numeric_limits<float>::infinity();
    const Case cases[] = {
        { 1.0f, kThreshold, true, false },
        { -1.0f, -kThreshold, true, false },
        { 10.0f, kThreshold, true, false },
        { kThreshold, kThreshold, false, false },
        { -kThreshold, -kThreshold, false, false },
        { 0.5f, 0.5f, false, false },
        { nan, 0.0f, false, true },
        { inf, 0.0f, false, true },
        { -inf, 0.0f, false, true },
    };

    // One instance serves all the cases, so each also shows that the previous takeActivity()
    // cleared what it reported. The flags must be read before that call, and the second call must
    // find nothing.
    OutputSafetyCeiling ceiling;
    ceiling.prepare();
    for (const auto& c : cases)
    {
        float sample = c.in;
        float* channels[] = { &sample };
        ceiling.process (channels, 1, 1);
        EXPECT_EQ (sample, c.out) << c.in;
        EXPECT_EQ (ceiling.clampFlag, c.clamp) << c.in;
        EXPECT_EQ (ceiling.nonFiniteFlag, c.nonFinite) << c.in;
        EXPECT_EQ (ceiling.takeActivity(), c.clamp || c.nonFinite) << c.in;
        EXPECT_FALSE (ceiling.takeActivity());
    }

    // The same at every place of blocks of 1 to 19 samples on either of two channels, among
    // samples within the ceiling (up to it exactly, and -0) that stay as they are.
    const float within[] = { 0.5f, -kThreshold, kThreshold, -0.0f, 0.25f, -0.9f, 1.0e-40f };
    // Each case runs at every position: 190 length and position pairs times two channels, or 380
    // blocks. The second channel starts three entries further into the pattern, so the channels
    // hold different data and a mix-up between them would show.
    for (const auto& c : cases)
        for (int n = 1; n <= 19; ++n)
            for (int at = 0; at < n; ++at)
                for (int channel = 0; channel < 2; ++channel)
                {
                    std::vector<float> block[2], expected[2];
                    for (int ch = 0; ch < 2; ++ch)
                        for (int i = 0; i < n; ++i)
                            block[ch].push_back (within[(size_t) (i + 3 * ch) % std::size (within)]);
                    block[channel][(size_t) at] = c.in;
                    expected[0] = block[0];
                    expected[1] = block[1];
                    expected[channel][(size_t) at] = c.out;

                    float* channels[] = { block[0].data(), block[1].data() };
                    ceiling.process (channels, 2, n);
                    // The byte comparison covers both channels, so it also catches a neighbour
                    // that was altered, such as -0 turned into 0 or the tiny 1.0e-40 flushed to
                    // zero.
                    for (int ch = 0; ch < 2; ++ch)
                        EXPECT_EQ (std::memcmp (block[ch].data(), expected[ch].data(), sizeof (float) * (size_t) n), 0)
                            << c.in << " at " << at << " of " << n << " on channel " << channel;
                    EXPECT_EQ (ceiling.takeActivity(), c.clamp || c.nonFinite)
                        << c.in << " at " << at << " of " << n << " on channel " << channel;
                }
}

TEST (OutputSafetyCeiling, FlagsAccumulateAcrossBlocksUntilTakenOrReset)
{
    OutputSafetyCeiling ceiling;
    ceiling.prepare();
    float left[] = { 0.1f, 2.0f }, right[] = { 0.2f, std::numeric_limits<float>::quiet_NaN() };
    float* channels[] = { left, right };
    ceiling.process (channels, 2, 2);
    float quiet[] = { 0.0f, 0.1f };
    float* quietChannels[] = { quiet };
    // This block needs no limiting and has one channel fewer; it must leave the flags from the
    // block before it standing.
    ceiling.process (quietChannels, 1, 2);
    EXPECT_TRUE (ceiling.clampFlag);
    EXPECT_TRUE (ceiling.nonFiniteFlag);
    EXPECT_EQ (left[1], kThreshold);
    EXPECT_EQ (right[1], 0.0f);

    // Reset drops both pending flags without anyone having taken them.
    ceiling.reset();
    EXPECT_FALSE (ceiling.takeActivity());
}

TEST (OutputStage, TrimGainFromDecibels)
{
    struct Case
    {
        float db, gain;
    };
    // Gain is 10^(dB / 20), so -6 dB gives 0.501. At -100 dB that formula would give 0.00001, ten
    // times the tolerance used below, so the table really does demand silence there. Non-finite
    // settings fall back to unity.
    const Case cases[] = { { 0.0f, 1.0f },
                           { 12.0f, 3.981072f },
                           { -24.0f, 0.0630957f },
                           { -6.0f, 0.5011872f },
                           { -100.0f, 0.0f },
                           { -150.0f, 0.0f },
                           { std::numeric_limits<float>::quiet_NaN(), 1.0f },
                           { std::numeric_limits<float>::infinity(), 1.0f } };
    for (const auto& c : cases)
        EXPECT_NEAR (OutputStage::trimGainFromDb (c.db), c.gain, 1.0e-6f) << c.db;
}

TEST (OutputStage, TrimMultipliesOrLeavesTheBlockUntouchedAtUnity)
{
    BlockFixture block (256);
    auto trim = settledAt (48000.0, 0.02, 1.0f);
    OutputStage::applyOutputTrim (block.channels(), 2, 256, trim, 0.0f);
    EXPECT_TRUE (BlockFixture::bitEqual (block.wet, block.original));

    // The smoother already rests on the gain that 12 dB maps to, so the call finds no new target
    // and the whole block gets one constant gain.
    auto boosted = settledAt (48000.0, 0.02, OutputStage::trimGainFromDb (12.0f));
    OutputStage::applyOutputTrim (block.channels(), 2, 256, boosted, 12.0f);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 256; ++i)
            ASSERT_FLOAT_EQ (block.wet.getSample (c, i), block.original.getSample (c, i) * 3.981072f);

    // A change of trim ramps linearly over 20 ms (960 samples at 48 kHz).
    BlockFixture ones (1000);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (ones.wet.getWritePointer (c), 1.0f, 1000);
    auto ramp = settledAt (48000.0, 0.02, 1.0f);
    // The smoother rests at 1 while the setting asks for silence, so the call itself must set the
    // new target. Sample i gets 1 - (i + 1) / 960: the first sample has already moved one step,
    // sample 479 is at 0.5 and sample 959 is exactly 0.
    OutputStage::applyOutputTrim (ones.channels(), 2, 1000, ramp, -150.0f);
    EXPECT_NEAR (ones.wet.getSample (0, 0), 1.0f - 1.0f / 960.0f, 1.0e-6f);
    EXPECT_NEAR (ones.wet.getSample (1, 479), 0.5f, 1.0e-5f);
    EXPECT_EQ (ones.wet.getSample (0, 959), 0.0f);
    EXPECT_EQ (ones.wet.getSample (1, 999), 0.0f);
}

TEST (OutputStage, FilterMixSettledEndsAreBitExactAndHalfIsTheMean)
{
    {
        BlockFixture block (128);
        // The smoother holds the wet share from 0 to 1, while the setting passed beside it is in
        // percent. The two must agree here, or the call would start a ramp.
        auto mix = settledAt (48000.0, 0.02, 1.0f);
        OutputStage::applyFilterMix (block.channels(), 2, 128, block.dry, mix, 100.0f);
        EXPECT_TRUE (BlockFixture::bitEqual (block.wet, block.original));

        // A non-finite mix setting falls back to fully wet.
        OutputStage::applyFilterMix (block.channels(), 2, 128, block.dry, mix, std::numeric_limits<float>::quiet_NaN());
        EXPECT_TRUE (BlockFixture::bitEqual (block.wet, block.original));
    }
    {
        BlockFixture block (128);
        auto mix = settledAt (48000.0, 0.02, 0.0f);
        OutputStage::applyFilterMix (block.channels(), 2, 128, block.dry, mix, 0.0f);
        EXPECT_TRUE (BlockFixture::bitEqual (block.wet, block.dry));
    }
    {
        BlockFixture block (128);
        auto mix = settledAt (48000.0, 0.02, 0.5f);
        // At a settled 0.5 each output sample is the average of the dry sample and the untouched
        // wet one. The comparison needs the saved original because the wet buffer has been
        // overwritten.
        OutputStage::applyFilterMix (block.channels(), 2, 128, block.dry, mix, 50.0f);
        for (int i = 0; i < 128; ++i)
            ASSERT_FLOAT_EQ (block.wet.getSample (1, i),
                             0.5f * (block.dry.getSample (1, i) + block.original.getSample (1, i)));
    }
}

TEST (OutputStage, FilterMixRampsAndMixesChannelsBeyondTheDryCopyAgainstSilence)
{
    // Three wet channels of 1000 samples meet a dry copy of two channels and 500 samples. Wet is
    // all 0 and dry all 1, so the output equals the dry share, and any place without dry data must
    // read 0.
    BlockFixture block (1000, 3);
    juce::AudioBuffer<float> dry (2, 500);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (dry.getWritePointer (c), 1.0f, 500);
    for (int c = 0; c < 3; ++c)
        juce::FloatVectorOperations::fill (block.wet.getWritePointer (c), 0.0f, 1000);

    auto mix = settledAt (48000.0, 0.02, 1.0f);
    OutputStage::applyFilterMix (block.channels(), 3, 1000, dry, mix, 0.0f);

    // Moving to dry over 960 samples: sample i is 1 - v_i = (i + 1) / 960 while dry exists.
    EXPECT_NEAR (block.wet.getSample (0, 0), 1.0f / 960.0f, 1.0e-6f);
    EXPECT_NEAR (block.wet.getSample (1, 479), 0.5f, 1.0e-5f);
    EXPECT_EQ (block.wet.getSample (0, 500), 0.0f); // beyond the dry copy's length
    for (int i = 0; i < 1000; ++i)
        ASSERT_EQ (block.wet.getSample (2, i), 0.0f); // beyond the dry copy's width
}

TEST (OutputStage, BypassRampsLinearlyOverTenMillisecondsAndSettlesOnTheExactDryInput)
{
    constexpr int n = 600;
    juce::AudioBuffer<float> wet (2, n), dry (2, n);
    for (int c = 0; c < 2; ++c)
    {
        juce::FloatVectorOperations::fill (wet.getWritePointer (c), 0.0f, n);
        juce::FloatVectorOperations::fill (dry.getWritePointer (c), 1.0f, n);
    }

    // The bypass smoother runs from 0, processed, to 1, fully bypassed. With wet at 0 and dry at 1
    // the output is the smoother's value itself.
    auto bypass = settledAt (48000.0, 0.01, 0.0f);
    bool requested = false;
    // The last-request flag is passed by reference and updated by the call; the caller has to keep
    // it between blocks along with the smoother.
    OutputStage::applyBypass (wet.getArrayOfWritePointers(), 2, n, dry, bypass, requested, true);

    EXPECT_TRUE (requested);
    for (int i = 0; i < 480; ++i)
        ASSERT_NEAR (wet.getSample (0, i), (float) (i + 1) / 480.0f, 1.0e-5f) << i;
    EXPECT_EQ (wet.getSample (1, 479), 1.0f);
    EXPECT_TRUE (OutputStage::isFullyBypassed (bypass));

    // Settled on: dry passes bit for bit, even above the ceiling that limited the wet signal.
    OutputSafetyCeiling ceiling;
    ceiling.prepare();
    BlockFixture block (256);
    for (int c = 0; c < 2; ++c)
    {
        // Tripling lifts many samples past the ceiling, so an exact dry result shows that the
        // limiting did not reach it. The order matters: the ceiling runs on the wet signal first
        // and the bypass replaces it afterwards.
        juce::FloatVectorOperations::multiply (block.dry.getWritePointer (c), 3.0f, 256);
        juce::FloatVectorOperations::multiply (block.wet.getWritePointer (c), 3.0f, 256);
    }
    ceiling.process (block.channels(), 2, 256);
    OutputStage::applyBypass (block.channels(), 2, 256, block.dry, bypass, requested, true);
    EXPECT_TRUE (BlockFixture::bitEqual (block.wet, block.dry));
}

TEST (OutputStage, ReversedBypassTurnsBackFromThePresentValue)
{
    constexpr int n = 240;
    juce::AudioBuffer<float> wet (1, n), dry (1, n);
    dry.clear();
    auto bypass = settledAt (48000.0, 0.01, 0.0f);
    bool requested = false;

    juce::FloatVectorOperations::fill (wet.getWritePointer (0), 1.0f, n);
    // 240 of the 480 steps bring the bypass to 0.5, leaving the ramp half finished for the calls
    // below.
    OutputStage::applyBypass (wet.getArrayOfWritePointers(), 1, n, dry, bypass, requested, true);
    EXPECT_NEAR (bypass.getCurrentValue(), 0.5f, 1.0e-5f);

    // The same request leaves the ramp running; the opposite one heads back over a full 480 samples.
    juce::FloatVectorOperations::fill (wet.getWritePointer (0), 1.0f, n);
    OutputStage::applyBypass (wet.getArrayOfWritePointers(), 1, 1, dry, bypass, requested, true);
    OutputStage::applyBypass (wet.getArrayOfWritePointers(), 1, n, dry, bypass, requested, false);
    EXPECT_FALSE (requested);
    // The single extra sample moves the value to 0.5 + 1/480 = 0.5021. The way back spreads that
    // distance over 480 new steps, so after 240 samples half is left, about 0.251. Keeping the old
    // step size would have brought it almost to 0.
    const auto start = 0.5f + 1.0f / 480.0f;
    EXPECT_NEAR (bypass.getCurrentValue(), start - start * (float) n / 480.0f, 1.0e-5f);
    EXPECT_TRUE (bypass.isSmoothing());
    EXPECT_FALSE (OutputStage::isFullyBypassed (bypass));
}

TEST (OutputStage, PeaksRiseByMaximumAndTheLatchIgnoresFullyBypassedBlocks)
{
    std::array<std::atomic<float>, 2> peaks { { 0.0f, 0.0f } };
    float left[] = { 0.1f, -0.7f, 0.3f }, right[] = { 0.2f, 0.4f, -0.1f }, third[] = { 0.9f, 0.9f, 0.9f };
    const float* channels[] = { left, right, third };

    // Peaks are magnitudes, so -0.7 counts as 0.7. There are only two slots, and the third
    // channel's 0.9 must not show up in either.
    OutputStage::publishPeaks (channels, 3, 3, peaks);
    EXPECT_FLOAT_EQ (peaks[0].load(), 0.7f);
    EXPECT_FLOAT_EQ (peaks[1].load(), 0.4f);

    // A quieter block never lowers a stored peak; a mono block touches only channel 0.
    float quiet[] = { 0.05f, 0.8f };
    const float* mono[] = { quiet };
    OutputStage::publishPeaks (mono, 1, 2, peaks);
    EXPECT_FLOAT_EQ (peaks[0].load(), 0.8f);
    EXPECT_FLOAT_EQ (peaks[1].load(), 0.4f);

    // The meter takes them by exchange.
    EXPECT_FLOAT_EQ (peaks[0].exchange (0.0f), 0.8f);
    // After the exchange has emptied the slot, a block of zero samples must leave it at 0.
    OutputStage::publishPeaks (mono, 1, 0, peaks);
    EXPECT_EQ (peaks[0].load(), 0.0f);

    std::atomic<bool> latch { false };
    // The first argument says the ceiling acted, the second that the block was fully bypassed.
    // Only activity without full bypass sets the latch, and it then stays set until the reader
    // exchanges it for false.
    OutputStage::updateCeilingLatch (true, true, latch);
    EXPECT_FALSE (latch.load());
    OutputStage::updateCeilingLatch (false, false, latch);
    EXPECT_FALSE (latch.load());
    OutputStage::updateCeilingLatch (true, false, latch);
    EXPECT_TRUE (latch.exchange (false));
}
