#include "engine/EngineTestSupport.h"
#include "engine/WideLanesSwitch.h"
#include "support/ProcessorProbe.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

using namespace EngineTest;
using P = TheOrvaneAudioProcessor;

namespace
{
void process (P& p, juce::AudioBuffer<float>& buffer)
{
    juce::MidiBuffer midi;
    p.processBlock (buffer, midi);
}

// Stage 1 as a low pass at 1000 Hz moved by a Motion 1 sine of 1000 Hz depth at 1 Hz.
void sineOnFrequency (P& p)
{
    setStage (p, 0, P::sEnabled, 1.0f);
    setStage (p, 0, P::sFilterMode, 0.0f);
    setStage (p, 0, P::sOctaveOffset, 0.0f);
    setStage (p, 0, P::sMotionSource, 0.0f);
    setStage (p, 0, P::sMotionTarget, 0.0f);
    setStage (p, 0, P::sModRateHz, 1.0f);
    setStage (p, 0, P::sModDepthHz, 1000.0f);
}

// The live values of the first stages (four unless asked) and their published records, word for word.
void expectSameLiveValues (const P& x, const P& y, const std::string& where, size_t stages = 4)
{
    for (size_t s = 0; s < stages; ++s)
    {
        const auto& a = ProcessorProbe (x).chain.bands[s].live.values;
        const auto& b = ProcessorProbe (y).chain.bands[s].live.values;
        const auto& r = ProcessorProbe (x).chain.stageLiveStates[s];
        const auto& q = ProcessorProbe (y).chain.stageLiveStates[s];
        const auto rs = r.read(), qs = q.read();
        for (size_t f = 0; f < std::size (kStageLiveFields); ++f)
        {
            const auto field = kStageLiveFields[f];
            ASSERT_EQ (a.*field, b.*field) << where << " stage " << s << " field " << f;
            ASSERT_EQ (rs.*field, qs.*field) << where << " stage " << s << " record word " << f;
        }
        ASSERT_EQ (r.motion2Transitioning.load(), q.motion2Transitioning.load()) << where << " stage " << s;
        ASSERT_EQ (r.valid.load(), q.valid.load()) << where << " stage " << s;
    }
}

std::vector<float> render (P& p, int blocks, int blockSize)
{
    std::vector<float> out;
    for (int b = 0; b < blocks; ++b)
    {
        auto buffer = noise (2, blockSize, 0.5f, b + 1);
        process (p, buffer);
        for (int c = 0; c < 2; ++c)
            out.insert (out.end(), buffer.getReadPointer (c), buffer.getReadPointer (c) + blockSize);
    }
    return out;
}
} // namespace

TEST (StageMotionRoad, Motion1SineMovesTheLiveFrequencyOnItsPeriod)
{
    P p { P::ScratchInstanceTag {} };
    applyDefaults (p);
    sineOnFrequency (p);
    p.prepareToPlay (48000.0, 480);
    ProcessorProbe (p).chain.stageLiveStatesWanted = true;

    // The last sample of block k stands at phase (480 (k + 1) - 1) / 48000.
    for (int k = 0; k < 150; ++k)
    {
        juce::AudioBuffer<float> buffer (2, 480);
        buffer.clear();
        process (p, buffer);
        const double phase = (480.0 * (k + 1) - 1.0) / 48000.0;
        const double expected = 1000.0 + 1000.0 * std::sin (2.0 * juce::MathConstants<double>::pi * phase);
        // The phase accumulates in float, so allow 0.5 % of the depth.
        ASSERT_NEAR (ProcessorProbe (p).chain.stageLiveStates[0].frequencyHz.load(), std::max (20.0, expected), 5.0)
            << k;
    }
    EXPECT_FLOAT_EQ (ProcessorProbe (p).chain.stageLiveStates[0].motion1RateHz.load(), 1.0f);
}

TEST (StageMotionRoad, PrepareRestartsRandomMotionBitIdentically)
{
    P p { P::ScratchInstanceTag {} };
    applyDefaults (p);
    sineOnFrequency (p);
    setStage (p, 0, P::sMotionSource, 5.0f); // Sample & Hold
    setStage (p, 0, P::sModRateHz, 40.0f);
    setStage (p, 0, P::sM2Enabled, 1.0f);
    setStage (p, 0, P::sM2Source, 6.0f); // Smooth Random
    setStage (p, 0, P::sM2RateHz, 30.0f);
    setStage (p, 0, P::sM2FrequencyDepthHz, 600.0f);
    setStage (p, 1, P::sEnabled, 1.0f);
    setStage (p, 1, P::sFilterMode, 1.0f);
    setStage (p, 1, P::sModDepthHz, 800.0f);
    setGlobal (p, P::gModScope, 1.0f); // stage 2 follows the global Smooth Random
    setGlobal (p, P::gGlobalMotionSource, 6.0f);
    setGlobal (p, P::gGlobalModRateHz, 20.0f);
    setGlobal (p, P::gGlobalModDepthHz, 800.0f);

    // The first run, from a new instance, and two runs after later prepares.
    p.prepareToPlay (48000.0, 256);
    const auto fresh = render (p, 12, 256);
    p.prepareToPlay (48000.0, 256);
    const auto first = render (p, 12, 256);
    p.prepareToPlay (48000.0, 256);
    const auto second = render (p, 12, 256);
    ASSERT_EQ (first.size(), second.size());
    ASSERT_EQ (first.size(), fresh.size());
    for (size_t i = 0; i < first.size(); ++i)
    {
        ASSERT_EQ (first[i], second[i]) << i;
        ASSERT_EQ (first[i], fresh[i]) << i;
    }

    // And the motion really moved the filter: a run without depth differs.
    P still { P::ScratchInstanceTag {} };
    applyDefaults (still);
    setStage (still, 0, P::sEnabled, 1.0f);
    setStage (still, 0, P::sOctaveOffset, 0.0f);
    setStage (still, 1, P::sEnabled, 1.0f);
    setStage (still, 1, P::sFilterMode, 1.0f);
    still.prepareToPlay (48000.0, 256);
    render (still, 12, 256);
    still.prepareToPlay (48000.0, 256);
    EXPECT_NE (render (still, 12, 256), first);
}

TEST (StageMotionRoad, BlockScopeFlagFollowsEveryBlock)
{
    P p { P::ScratchInstanceTag {} };
    applyDefaults (p);
    p.prepareToPlay (48000.0, 64);
    juce::AudioBuffer<float> buffer (2, 64);
    for (float scope : { 1.0f, 0.0f, 1.0f })
    {
        setGlobal (p, P::gModScope, scope);
        buffer.clear();
        process (p, buffer);
        EXPECT_EQ (ProcessorProbe (p).blockModScopeGlobal.load(), scope > 0.5f);
    }
}

TEST (StageMotionRoad, InternalSidechainRaisesTheFrequency)
{
    P p { P::ScratchInstanceTag {} };
    applyDefaults (p);
    setStage (p, 0, P::sEnabled, 1.0f);
    setStage (p, 0, P::sOctaveOffset, 0.0f);
    setStage (p, 0, P::sSidechainEnabled, 1.0f);
    setStage (p, 0, P::sSidechainTarget, 0.0f);
    setStage (p, 0, P::sSidechainDepthPercent, 100.0f);
    setGlobal (p, P::gSidechainEnabled, 1.0f);
    setGlobal (p, P::gSidechainThresholdDb, -24.0f);
    setGlobal (p, P::gSidechainAttackMs, 10.0f);
    setGlobal (p, P::gSidechainReleaseMs, 100.0f);
    p.prepareToPlay (48000.0, 512);
    ProcessorProbe (p).chain.stageLiveStatesWanted = true;

    // The enable smoothers glide in over 20 ms; a full-scale input then drives
    // the envelope towards 1, i.e. +4000 Hz.
    for (int b = 0; b < 8; ++b)
    {
        juce::AudioBuffer<float> buffer (2, 512);
        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (c), 1.0f, 512);
        process (p, buffer);
    }
    EXPECT_GT (ProcessorProbe (p).chain.stageLiveStates[0].frequencyHz.load(), 4900.0f);
    EXPECT_LE (ProcessorProbe (p).chain.stageLiveStates[0].frequencyHz.load(), 5000.0f);
    EXPECT_NEAR (ProcessorProbe (p).chain.sidechainDetector.envelope, 1.0f, 1.0e-3f);
}

TEST (StageMotionRoad, NonFiniteMotionSettingsNeverPoisonTheStage)
{
    P p { P::ScratchInstanceTag {} };
    applyDefaults (p);
    sineOnFrequency (p);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    setStage (p, 0, P::sM1PhaseOffsetDegrees, nan);
    setStage (p, 0, P::sModRateHz, nan);
    setStage (p, 0, P::sModDepthHz, std::numeric_limits<float>::infinity());
    setStage (p, 0, P::sSidechainDepthPercent, nan);
    p.prepareToPlay (48000.0, 512);
    ProcessorProbe (p).chain.stageLiveStatesWanted = true;

    const auto out = render (p, 8, 512);
    for (float x : out)
        ASSERT_TRUE (std::isfinite (x));
    EXPECT_TRUE (std::isfinite (ProcessorProbe (p).chain.bands[0].motion1.phaseOffset.current));

    // Once the values are good again the stage moves as usual.
    setStage (p, 0, P::sM1PhaseOffsetDegrees, 90.0f);
    setStage (p, 0, P::sModRateHz, 1.0f);
    setStage (p, 0, P::sModDepthHz, 1000.0f);
    render (p, 4, 512);
    const float f = ProcessorProbe (p).chain.stageLiveStates[0].frequencyHz.load();
    EXPECT_TRUE (f >= 20.0f && f <= 21600.0f);
    EXPECT_GT (std::abs (f - 1000.0f), 1.0f);
}

// Blocks without a fade take a shorter modulation road; on random settings that change
// every few blocks (so fades start, run and end; the rates are high so that random
// streams draw while their layer is silent) it must give the general road's output
// and live values bit for bit.
TEST (StageMotionRoad, RestingRoadMatchesTheGeneralRoad)
{
    // The last two seeds render one channel: the chunk road's mono branches. Every lane
    // width the processor has.
    for (int run = 0; run < 8 * (int) WideLanesSwitch::available().size(); ++run)
    {
        const int seed = run % 8 + 1;
        const WideLanesSwitch lanes (WideLanesSwitch::available()[(size_t) (run / 8)]);
        const int numChannels = seed <= 6 ? 2 : 1;
        P resting, general;
        for (auto* p : { &resting, &general })
        {
            applyDefaults (*p);
            p->prepareToPlay (48000.0, 512);
        }
        for (auto& band : ProcessorProbe (general).chain.bands)
            band.restingModulationAllowed = false;

        juce::Random random (seed);
        const auto pick = [&random] (int count) { return (float) random.nextInt (count); };
        // Amounts and depths are often exactly zero, which silences a layer.
        const auto amountOrZero = [&random] (float range)
        { return random.nextBool() ? 0.0f : range * (2.0f * random.nextFloat() - 1.0f); };

        for (int block = 0; block < 64; ++block)
        {
            if (block % 8 == 0)
            {
                std::vector<std::pair<P::GlobalParam, float>> globals {
                    { P::gModScope, pick (2) },
                    { P::gM2Scope, pick (2) },
                    { P::gGlobalMotionSource, pick (7) },
                    { P::gGlobalMotionAmount, amountOrZero (1.0f) },
                    { P::gGlobalModDepthHz, std::abs (amountOrZero (2000.0f)) },
                    { P::gGlobalModRateHz, 5.0f + 55.0f * random.nextFloat() },
                    { P::gGlobalM2Enabled, pick (2) },
                    { P::gGlobalM2Source, pick (7) },
                    { P::gGlobalM2RateHz, 5.0f + 55.0f * random.nextFloat() },
                    { P::gGlobalM2FrequencyDepthHz, std::abs (amountOrZero (2000.0f)) },
                    { P::gGlobalM2MotionAmount, amountOrZero (1.0f) },
                    { P::gSidechainEnabled, pick (2) },
                    { P::gMotionIntensityPercent, 50.0f + 100.0f * random.nextFloat() },
                };
                std::vector<std::pair<P::StageParam, float>> stage;
                for (int s = 0; s < 3; ++s)
                {
                    stage = {
                        { P::sEnabled, 1.0f },
                        { P::sFilterMode, pick (10) },
                        { P::sMotionSource, pick (7) },
                        { P::sMotionTarget, pick (6) - 1.0f },
                        { P::sMotionAmount, amountOrZero (1.0f) },
                        { P::sModDepthHz, std::abs (amountOrZero (2000.0f)) },
                        { P::sModRateHz, 5.0f + 245.0f * random.nextFloat() },
                        { P::sM2Enabled, pick (2) },
                        { P::sM2Source, pick (7) },
                        { P::sM2Target, pick (8) - 1.0f },
                        { P::sM2MotionAmount, amountOrZero (1.0f) },
                        { P::sM2FrequencyDepthHz, std::abs (amountOrZero (2000.0f)) },
                        { P::sM2RateHz, 5.0f + 245.0f * random.nextFloat() },
                        { P::sStereoSkewOctaves, amountOrZero (1.0f) },
                        { P::sSidechainEnabled, pick (2) },
                        { P::sSidechainTarget, pick (6) - 1.0f },
                        { P::sSidechainDepthPercent, amountOrZero (100.0f) },
                        { P::sM1TempoSync, pick (2) },
                        { P::sM1PhaseOffsetDegrees, pick (4) * 90.0f },
                        { P::sMixPercent, pick (3) * 50.0f },
                        { P::sDrive, 1.0f + pick (3) },
                        { P::sGainDb, amountOrZero (12.0f) },
                    };
                    for (auto* p : { &resting, &general })
                        for (const auto& [index, value] : stage)
                            setStage (*p, s, index, value);
                }
                // Stage 4: a fast random Motion 1 that is silent every other period, so
                // its stream must keep drawing while it moves nothing (in stage scope).
                const std::pair<P::StageParam, float> fastRandom[] = {
                    { P::sEnabled, 1.0f },
                    { P::sMotionSource, 5.0f + (float) ((block / 16) % 2) },
                    { P::sMotionTarget, 0.0f },
                    { P::sModRateHz, 240.0f },
                    { P::sModDepthHz, (block / 8) % 2 == 0 ? 0.0f : 1000.0f },
                };
                for (auto* p : { &resting, &general })
                {
                    for (const auto& [index, value] : globals)
                        setGlobal (*p, index, value);
                    for (const auto& [index, value] : fastRandom)
                        setStage (*p, 3, index, value);
                }
            }

            // Block sizes that leave partial chunks, and a block of one sample.
            static constexpr int sizes[] = { 256, 77, 1, 300, 33, 512 };
            auto a = noise (numChannels, sizes[(size_t) block % std::size (sizes)], 0.5f, seed * 100 + block);
            auto b = a;
            // Every fourth block nobody reads the live record: the output stays the same,
            // and the record is compared only where it is published.
            const bool liveWanted = block % 4 != 3;
            ProcessorProbe (resting).chain.stageLiveStatesWanted = liveWanted;
            ProcessorProbe (general).chain.stageLiveStatesWanted = true;
            process (resting, a);
            process (general, b);
            ASSERT_TRUE (bitIdentical (a, b)) << "seed " << seed << " width " << run / 8 << " block " << block;
            if (liveWanted)
                expectSameLiveValues (resting, general,
                                      "seed " + std::to_string (seed) + " block " + std::to_string (block));

            // Then a block without samples (hosts send them) that publishes the record: it
            // shows the last processed sample, which the block before did not publish.
            if (! liveWanted)
            {
                ProcessorProbe (resting).chain.stageLiveStatesWanted = true;
                juce::AudioBuffer<float> emptyA (numChannels, 0), emptyB (numChannels, 0);
                process (resting, emptyA);
                process (general, emptyB);
                expectSameLiveValues (resting, general,
                                      "seed " + std::to_string (seed) + " empty block after " + std::to_string (block));
            }
        }
    }
}

// Motion 2 on Motion 1's rate moves Motion 1's phase by a step of its own every sample.
// Heard or silent (its value then read for the live record on the block's last sample
// only), Motion 1 must give the general road's output and live values bit for bit, in
// every lane width, over blocks that leave partial chunks.
TEST (StageMotionRoad, Motion1RateMovedByMotion2MatchesTheGeneralRoad)
{
    for (const auto width : WideLanesSwitch::available())
        for (const float depthHz : { 1000.0f, 0.0f })
        {
            const WideLanesSwitch lanes (width);
            P resting, general;
            for (auto* p : { &resting, &general })
            {
                applyDefaults (*p);
                p->prepareToPlay (48000.0, 512);
                sineOnFrequency (*p);
                setStage (*p, 0, P::sModRateHz, 37.0f);
                setStage (*p, 0, P::sModDepthHz, depthHz);
                setStage (*p, 0, P::sM2Enabled, 1.0f);
                setStage (*p, 0, P::sM2Source, 1.0f);
                setStage (*p, 0, P::sM2Target, 5.0f);
                setStage (*p, 0, P::sM2RateHz, 23.0f);
                setStage (*p, 0, P::sM2MotionAmount, 0.8f);
            }
            ProcessorProbe (general).chain.bands[0].restingModulationAllowed = false;

            for (int block = 0; block < 24; ++block)
            {
                static constexpr int sizes[] = { 256, 77, 1, 300, 33, 512 };
                auto a = noise (2, sizes[(size_t) block % std::size (sizes)], 0.5f, block + 1);
                auto b = a;
                process (resting, a);
                process (general, b);
                const auto where = "depth " + std::to_string (depthHz) + " block " + std::to_string (block);
                ASSERT_TRUE (bitIdentical (a, b)) << where;
                expectSameLiveValues (resting, general, where, 1);
            }
        }
}

// A settled stage (nothing moves it) maps and computes its coefficients once per block.
// Stages that settle, start to move and settle again must give the general road's output
// and live values bit for bit, and the settled blocks must take the settled road: a
// motion amount stepped from 0 and back, a random source drawing while silent and then
// heard, type changes while settled (family, shelf and tap changes, comb and formant),
// glides of the gain, a phase offset and Motion 2's rate that end within a block, a
// scope switch into a silent global layer, the sidechain switched on after a long time
// off and off again, a mix of 50 % and of 0 %, and one and two channels.
TEST (StageMotionRoad, SettledRoadMatchesTheGeneralRoad)
{
    constexpr int kStages = 8;
    for (const LaneWidth width : WideLanesSwitch::availableWidths())
    {
        const WideLanesSwitch lanes (width);
        const bool wide = width != LaneWidth::narrow;
        for (const int numChannels : { 2, 1 })
        {
            P settled, general;
            for (auto* p : { &settled, &general })
            {
                applyDefaults (*p);
                p->prepareToPlay (48000.0, 512);
            }
            for (auto& band : ProcessorProbe (general).chain.bands)
                band.restingModulationAllowed = false;

            using Change = std::pair<P::StageParam, float>;
            struct StageChange
            {
                int block, stage;
                Change change;
            };
            const std::vector<std::pair<int, std::vector<Change>>> setUp {
                { 0,
                  { { P::sFilterMode, 6.0f },
                    { P::sGainDb, 6.0f },
                    { P::sStereoSkewOctaves, 0.5f },
                    { P::sMotionTarget, 4.0f } } },
                { 1,
                  { { P::sFilterMode, 0.0f },
                    { P::sResonance, 4.0f },
                    { P::sMotionSource, 5.0f },
                    { P::sModRateHz, 200.0f } } },
                { 2, { { P::sFilterMode, 6.0f }, { P::sGainDb, -4.0f } } },
                { 3,
                  { { P::sFilterMode, 0.0f },
                    { P::sSidechainEnabled, 1.0f },
                    { P::sSidechainTarget, 0.0f },
                    { P::sSidechainDepthPercent, 50.0f } } },
                { 4, { { P::sFilterMode, 9.0f }, { P::sMixPercent, 50.0f } } },
                { 5,
                  { { P::sFilterMode, 3.0f },
                    { P::sStereoSkewOctaves, -1.0f },
                    { P::sM2Enabled, 1.0f },
                    { P::sM2Target, 4.0f },
                    { P::sM2RateHz, 30.0f } } },
                // A skew of -0 that a sidechain term of zero on the skew would turn into +0.
                { 6,
                  { { P::sFilterMode, 6.0f },
                    { P::sStereoSkewOctaves, -0.0f },
                    { P::sSidechainEnabled, 1.0f },
                    { P::sSidechainTarget, 1.0f } } },
                { 7, { { P::sFilterMode, 1.0f }, { P::sMixPercent, 0.0f }, { P::sDrive, 3.0f } } },
            };
            const StageChange changes[] = {
                { 8, 2, { P::sFilterMode, 4.0f } },    // peak to low shelf: a family fade
                { 10, 0, { P::sMotionAmount, 0.5f } }, // stepped from 0: the amount glides
                { 12, 4, { P::sGainDb, 9.0f } },       // a gain glide on a settled all-pass
                { 14, 1, { P::sModDepthHz, 800.0f } }, // the random source is heard
                { 16, 2, { P::sFilterMode, 2.0f } },   // low shelf to high-pass: shelf fade, tap switch
                { 18, 4, { P::sM1PhaseOffsetDegrees, 90.0f } },
                { 20, 0, { P::sMotionAmount, 0.0f } }, // back to 0: settles when the glide ends
                { 22, 2, { P::sFilterMode, 0.0f } },   // high-pass to low-pass: the tap changes
                { 24, 1, { P::sModDepthHz, 0.0f } },
                { 26, 4, { P::sM2RateHz, 40.0f } },              // Motion 2 is off: its rate glides unheard
                { 28, 2, { P::sFilterMode, 7.0f } },             // comb
                { 26, 5, { P::sM2PhaseOffsetDegrees, 180.0f } }, // glides while Motion 2 is silent
                { 34, 2, { P::sFilterMode, 8.0f } },             // formant
                { 36, 5, { P::sM2MotionAmount, 0.5f } },         // Motion 2 heard after running silent
                { 44, 5, { P::sM2MotionAmount, 0.0f } },
                { 50, 4, { P::sM2Enabled, 1.0f } }, // after its unheard rate glide
                { 50, 4, { P::sM2MotionAmount, 0.3f } },
                { 50, 4, { P::sM2Target, 4.0f } },
            };

            int settledBlocks[kStages] {}, movingBlocks[kStages] {};
            int laneBlocks = 0;
            for (int block = 0; block < 64; ++block)
            {
                for (auto* p : { &settled, &general })
                {
                    if (block == 0)
                        for (const auto& [stage, values] : setUp)
                        {
                            setStage (*p, stage, P::sEnabled, 1.0f);
                            for (const auto& [index, value] : values)
                                setStage (*p, stage, index, value);
                        }
                    for (const auto& c : changes)
                        if (c.block == block)
                            setStage (*p, c.stage, c.change.first, c.change.second);
                    // The sidechain stays off for a long time (its detector follows the input
                    // all along), then comes on and goes off again; a scope switch late on.
                    if (block == 30)
                        setGlobal (*p, P::gSidechainEnabled, 1.0f);
                    if (block == 40)
                        setGlobal (*p, P::gSidechainEnabled, 0.0f);
                    if (block == 48)
                        setGlobal (*p, P::gModScope, 1.0f);
                }

                // Block sizes that end the glides within a block, partial chunks, one sample,
                // and a block longer than the prepared one.
                static constexpr int sizes[] = { 256, 77, 1, 300, 33, 512, 700 };
                auto a = noise (numChannels, sizes[(size_t) block % std::size (sizes)], 0.5f, 700 + block);
                auto b = a;
                process (settled, a);
                process (general, b);
                const auto where = std::string (nameOf (width)) + " lanes, " + std::to_string (numChannels)
                                   + " channels, block " + std::to_string (block);
                ASSERT_TRUE (bitIdentical (a, b)) << where;
                expectSameLiveValues (settled, general, where, kStages);

                for (size_t s = 0; s < (size_t) kStages; ++s)
                    ++(ProcessorProbe (settled).chain.bands[s].lastBlockSettled ? settledBlocks : movingBlocks)[s];
                laneBlocks += ProcessorProbe (settled).chain.lastBlockLaneStages > 0 ? 1 : 0;
            }
            // Settled stages that follow one another ran side by side (in 256-bit lanes or wider).
            EXPECT_EQ (laneBlocks > 0, wide);

            // Every stage settled and moved in turn (stage 6's skew of -0 keeps it off the road).
            for (int s = 0; s < kStages; ++s)
            {
                if (s != 6)
                {
                    EXPECT_GT (settledBlocks[s], 0) << "stage " << s;
                }
                EXPECT_GT (movingBlocks[s], 0) << "stage " << s;
            }
        }
    }
}

// Settled stages that follow one another run their filter steps side by side in vector
// lanes. On chains of every family a lane takes (each type, shelves and taps, gains,
// drives that clip, mixes of 0, 50 and 100 %, stereo skew), with stages off or moving
// between them, groups of two to eight, one and two channels, both lane widths, and
// blocks down to one sample and beyond the prepared size, the output, the filter states
// after it and the live values must be those of each stage's own settled road.
TEST (StageMotionRoad, SettledLanesMatchTheStageByStageRoad)
{
    struct StageSetting
    {
        float type, gainDb, drive, mixPercent, resonance, skew;
    };
    // Types: 0 low, 1 band, 2 high, 3 notch, 4 low shelf, 5 high shelf, 6 peak, 9 all-pass.
    const StageSetting settings[] = {
        { 6.0f, 6.0f, 1.0f, 100.0f, 0.7f, 0.0f }, { 0.0f, 0.0f, 4.0f, 100.0f, 8.0f, 0.5f },
        { 4.0f, -9.0f, 1.0f, 50.0f, 1.0f, 0.0f }, { 2.0f, 0.0f, 1.0f, 0.0f, 2.0f, -1.0f },
        { 9.0f, 3.0f, 2.0f, 100.0f, 0.5f, 0.0f }, { 5.0f, 12.0f, 1.0f, 100.0f, 3.0f, 0.25f },
        { 1.0f, 0.0f, 1.0f, 50.0f, 20.0f, 0.0f }, { 3.0f, 0.0f, 1.0f, 100.0f, 1.5f, 0.0f },
    };
    // Which stages are on (bit s), which one moves (its motion amount is not 0), and a
    // type every stage takes at full mix instead (the lanes' own forms for chains of
    // peaks and of low-passes).
    struct Chain
    {
        int enabled, moving;
        float everyType;
    };
    const Chain chains[] = { { 0xff, -1, -1.0f }, { 0x03, -1, -1.0f }, { 0xb7, -1, -1.0f }, { 0xff, 3, -1.0f },
                             { 0x5a, 6, -1.0f },  { 0xff, -1, 6.0f },  { 0x7e, -1, 0.0f },  { 0xef, 2, 6.0f } };

    for (const LaneWidth width : WideLanesSwitch::availableWidths())
    {
        const WideLanesSwitch lanes (width);
        const bool wide = width != LaneWidth::narrow;
        for (const int numChannels : { 2, 1 })
            for (const auto& [enabled, moving, everyType] : chains)
            {
                P inLanes, oneByOne;
                for (auto* p : { &inLanes, &oneByOne })
                {
                    applyDefaults (*p);
                    for (int s = 0; s < 8; ++s)
                    {
                        const auto& set = settings[s];
                        setStage (*p, s, P::sEnabled, (enabled >> s) & 1 ? 1.0f : 0.0f);
                        setStage (*p, s, P::sFilterMode, everyType >= 0.0f ? everyType : set.type);
                        setStage (*p, s, P::sOctaveOffset, (float) s - 3.5f);
                        setStage (*p, s, P::sGainDb, set.gainDb);
                        setStage (*p, s, P::sDrive, set.drive);
                        setStage (*p, s, P::sMixPercent, everyType >= 0.0f ? 100.0f : set.mixPercent);
                        setStage (*p, s, P::sResonance, set.resonance);
                        setStage (*p, s, P::sStereoSkewOctaves, set.skew);
                        setStage (*p, s, P::sMotionAmount, s == moving ? 0.5f : 0.0f);
                    }
                    p->prepareToPlay (48000.0, 512);
                }
                ProcessorProbe (oneByOne).chain.settledLanesAllowed = false;

                int laneStages = 0;
                static constexpr int sizes[] = { 512, 1, 7, 300, 700, 33 };
                for (int block = 0; block < 12; ++block)
                {
                    auto a = noise (numChannels, sizes[(size_t) block % std::size (sizes)], 1.5f, 900 + block);
                    auto b = a;
                    process (inLanes, a);
                    process (oneByOne, b);
                    const auto where = std::string (nameOf (width)) + " lanes, " + std::to_string (numChannels)
                                       + " channels, chain " + std::to_string (enabled) + ", block "
                                       + std::to_string (block);
                    ASSERT_TRUE (bitIdentical (a, b)) << where;
                    expectSameLiveValues (inLanes, oneByOne, where, 8);
                    laneStages = std::max (laneStages, ProcessorProbe (inLanes).chain.lastBlockLaneStages);
                }
                // The filter states after the last block.
                const auto same = [] (const auto& a, const auto& b)
                { return a.integrator1 == b.integrator1 && a.integrator2 == b.integrator2; };
                for (size_t s = 0; s < 8; ++s)
                {
                    const auto& x = ProcessorProbe (inLanes).chain.bands[s].filters;
                    const auto& y = ProcessorProbe (oneByOne).chain.bands[s].filters;
                    EXPECT_TRUE (same (x.svf, y.svf) && same (x.peakSvf, y.peakSvf) && same (x.notchSvf, y.notchSvf)
                                 && same (x.allPassSvf, y.allPassSvf))
                        << "stage " << s;
                }
                // Every chain has a group of settled stages in a row, which the lanes take
                // where they run.
                EXPECT_EQ (laneStages >= 2, wide)
                    << nameOf (width) << " lanes, " << numChannels << " channels, chain " << enabled;
            }
    }
}
