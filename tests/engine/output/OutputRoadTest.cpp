/*
 * Plays whole blocks through a complete processor and checks what leaves it: trim, safety ceiling,
 * bypass, drift delay and two filter modes acting together. Each test builds an OutputRoad, whose
 * constructor applies settings before preparing, then pushes buffers through process(), which
 * overwrites them in place. State carries over between blocks, so ramps, delays, peaks and the
 * latch are judged across successive calls on one instance.
 */
#include "engine/EngineTestSupport.h"
#include "support/ProcessorProbe.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace EngineTest;
using P = TheOrvaneAudioProcessor;

namespace
{
constexpr float kCeiling = 0.94406086f;

// A processor at its defaults with the given raw values, prepared at 48 kHz with the meters on.
struct OutputRoad
{
    // The setup callback runs after the defaults, so it overrides them, and before prepareToPlay,
    // so its values are in force from the first sample. The trim test relies on this: sample 100
    // already has the full gain, not part of a ramp.
    template <typename Setup>
    explicit OutputRoad (Setup&& setup)
    {
        applyDefaults (processor);
        setup (processor);
        processor.prepareToPlay (48000.0, 512);
        ProcessorProbe (processor).metersActive = true;
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    P processor { P::ScratchInstanceTag {} };
};

juce::AudioBuffer<float> constant (float value, int samples = 512)
{
    juce::AudioBuffer<float> buffer (2, samples);
    for (int c = 0; c < 2; ++c)
        juce::FloatVectorOperations::fill (buffer.getWritePointer (c), value, samples);
    return buffer;
}
} // namespace

TEST (OutputRoad, TrimFeedsTheCeilingWhichSetsTheLatchAndPeaks)
{
    // At 12 dB the gain is about 3.98. The 0.1 block reaches 0.398 and stays under the ceiling;
    // the -0.5 block would reach -1.99 and is held at -0.944. Peaks are stored as magnitudes,
    // hence the positive expectation.
    OutputRoad road ([] (P& p) { setGlobal (p, P::gOutputTrimDb, 12.0f); });
    auto buffer = constant (0.1f);
    road.process (buffer);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 100), 0.1f * 3.981072f);
    EXPECT_FALSE (ProcessorProbe (road.processor).safetyCeilingLatch.load());

    buffer = constant (-0.5f);
    road.process (buffer);
    EXPECT_EQ (buffer.getSample (1, 7), -kCeiling);
    EXPECT_TRUE (ProcessorProbe (road.processor).safetyCeilingLatch.exchange (false));
    EXPECT_FLOAT_EQ (ProcessorProbe (road.processor).outputPeakLevels[0].exchange (0.0f), kCeiling);
    EXPECT_FLOAT_EQ (ProcessorProbe (road.processor).outputPeakLevels[1].exchange (0.0f), kCeiling);
}

TEST (OutputRoad, FullyBypassedIsTheExactDryInputAndReportsNoCeiling)
{
    OutputRoad road (
        [] (P& p)
        {
            setGlobal (p, P::gPluginBypass, 1.0f);
            setGlobal (p, P::gOutputTrimDb, 12.0f);
            setGlobal (p, P::gDriftEnabled, 1.0f);
        });
    const auto input = noise (2, 512, 1.5f);
    auto buffer = input;
    road.process (buffer);
    EXPECT_TRUE (bitIdentical (buffer, input));
    EXPECT_FALSE (ProcessorProbe (road.processor).safetyCeilingLatch.load());

    // Releasing the bypass ramps back over 480 samples at 48 kHz to the processed signal.
    setGlobal (road.processor, P::gPluginBypass, 0.0f);
    setGlobal (road.processor, P::gDriftEnabled, 0.0f);
    setGlobal (road.processor, P::gOutputTrimDb, 0.0f);
    // Input 2.0 stays above the ceiling at any trim gain from 1 to 3.98, so the wet side is a flat
    // 0.944 even while the trim is moving. Sample 0 is still almost all dry, near 1.998, and the
    // 480-sample ramp ends inside this 512-sample block.
    auto ones = constant (2.0f);
    road.process (ones);
    EXPECT_TRUE (ProcessorProbe (road.processor).bypassSmoother.isSmoothing() == false);
    EXPECT_EQ (ones.getSample (0, 511), kCeiling);
    EXPECT_GT (ones.getSample (0, 0), kCeiling);
}

TEST (OutputRoad, DriftDelaysTheWetPathByItsBaseDelay)
{
    OutputRoad road ([] (P& p) { setGlobal (p, P::gDriftEnabled, 1.0f); });
    float firstHeard = -1.0f;
    int firstIndex = -1;
    for (int block = 0; block < 6 && firstIndex < 0; ++block)
    {
        auto buffer = constant (0.5f);
        road.process (buffer);
        for (int i = 0; i < 512 && firstIndex < 0; ++i)
            if (std::abs (buffer.getSample (0, i)) > 1.0e-3f)
            {
                firstIndex = block * 512 + i;
                firstHeard = buffer.getSample (0, i);
            }
    }
    // 2040 samples, give or take the movement (about 21 samples deep at 20 %) and the interpolator's reach.
    EXPECT_GT (firstIndex, 2040 - 30);
    // If nothing is heard within the six blocks (3072 samples), firstIndex stays -1 and the lower
    // bound fails.
    EXPECT_LT (firstIndex, 2040 + 30);
    EXPECT_TRUE (std::isfinite (firstHeard));
}

TEST (OutputRoad, CombAndFormantStagesSoundAndStayBounded)
{
    for (int type : { 7, 8 })
    {
        OutputRoad road (
            [type] (P& p)
            {
                setStage (p, 0, P::sEnabled, 1.0f);
                setStage (p, 0, P::sFilterMode, (float) type);
            });
        const auto input = noise (2, 512, 0.5f, 5);
        float difference = 0.0f;
        for (int block = 0; block < 8; ++block)
        {
            auto buffer = input;
            road.process (buffer);
            for (int i = 0; i < 512; ++i)
            {
                // A NaN sample fails this comparison too, so the bound also proves the output is a
                // number.
                ASSERT_LE (std::abs (buffer.getSample (0, i)), kCeiling);
                difference = std::max (difference, std::abs (buffer.getSample (0, i) - input.getSample (0, i)));
            }
        }
        EXPECT_GT (difference, 0.01f) << type;
    }
}
