#include "engine/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <iterator>
#include <random>
#include <utility>
#include <vector>

using namespace EngineTest;
using P = TheOrvaneAudioProcessor;

// What a stage plays when it starts: the first block of a new instance and the first
// block after a stage is enabled must sound at the stage's settings, not at values it
// held before (its construction values, or the settings it had when it was switched off).
namespace
{
constexpr double kRate = 48000.0;
constexpr int kBlock = 256;
constexpr float kToneHz = 8000.0f;
constexpr float kToneAmplitude = 0.25f; // -12 dBFS
// The tone fades in over 5 ms from the block where the stage starts, so that the
// filters' own start from cleared states adds nothing to what is measured.
constexpr int kFadeInSamples = 240;
constexpr int kFirst20ms = 960;

// Stage 1 as a low pass at 100 Hz (Focus 1000 Hz x 2^log2(0.1)).
void lowPassAt100Hz (P& p)
{
    setStage (p, 0, P::sEnabled, 1.0f);
    setStage (p, 0, P::sFilterMode, 0.0f);
    setStage (p, 0, P::sOctaveOffset, std::log2 (0.1f));
}

// Renders the tone from sample `start` on (silence before), block by block; calls
// beforeBlock with each block's index first.
std::vector<float> render (P& p, int numBlocks, int startBlock, const std::function<void (int)>& beforeBlock = {})
{
    std::vector<float> left;
    juce::MidiBuffer midi;
    for (int b = 0; b < numBlocks; ++b)
    {
        if (beforeBlock)
            beforeBlock (b);
        juce::AudioBuffer<float> buffer (2, kBlock);
        for (int i = 0; i < kBlock; ++i)
        {
            const int n = (b - startBlock) * kBlock + i;
            float x = 0.0f;
            if (n >= 0)
            {
                const float fade =
                    n < kFadeInSamples
                        ? 0.5f - 0.5f * std::cos (juce::MathConstants<float>::pi * (float) n / (float) kFadeInSamples)
                        : 1.0f;
                x = fade * kToneAmplitude
                    * (float) std::sin (2.0 * juce::MathConstants<double>::pi * kToneHz * n / kRate);
            }
            buffer.setSample (0, i, x);
            buffer.setSample (1, i, x);
        }
        p.processBlock (buffer, midi);
        left.insert (left.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
    }
    return left;
}

double levelDb (const std::vector<float>& x, size_t start, size_t count)
{
    double sum = 0.0;
    for (size_t i = start; i < start + count; ++i)
        sum += (double) x[i] * (double) x[i];
    return 10.0 * std::log10 (sum / (double) count + 1.0e-30);
}

// The first 20 ms from a sample, against the steady state from 50 to 150 ms.
void expectFirst20msAtTheSteadyLevel (const std::vector<float>& out, size_t start)
{
    const double first = levelDb (out, start, kFirst20ms);
    const double steady = levelDb (out, start + 2400, 4800);
    EXPECT_NEAR (first, steady, 3.0) << "first 20 ms " << first << " dB, steady state " << steady << " dB";
}
} // namespace

TEST (StageStart, FirstBlockOfANewInstanceSoundsAtTheSettings)
{
    struct Case
    {
        const char* name;
        std::function<void (P&)> setUp;
    };
    const Case cases[] = {
        // The band's construction values are 800 Hz and resonance 4.
        { "low pass at 100 Hz", lowPassAt100Hz },
        // Motion Intensity 0 stills a Motion 1 square that would lift the stage to 4.1 kHz
        // (its construction value is 100 %).
        { "motion intensity 0",
          [] (P& p)
          {
              lowPassAt100Hz (p);
              setGlobal (p, P::gMotionIntensityPercent, 0.0f);
              setStage (p, 0, P::sMotionSource, 4.0f); // square: +1 for the first half cycle
              setStage (p, 0, P::sModRateHz, 0.5f);
              setStage (p, 0, P::sModDepthHz, 4000.0f);
          } },
        // A phase offset of 180 degrees starts a slow rising saw at its middle (the stage at
        // 100 Hz); from the offset's construction value, 0 degrees, it would start at its top.
        { "motion phase offset",
          [] (P& p)
          {
              lowPassAt100Hz (p);
              setStage (p, 0, P::sMotionSource, 2.0f); // saw up
              setStage (p, 0, P::sModRateHz, 0.02f);
              setStage (p, 0, P::sModDepthHz, 1000.0f);
              setStage (p, 0, P::sM1PhaseOffsetDegrees, 180.0f);
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        P p { P::ScratchInstanceTag {} };
        applyDefaults (p);
        c.setUp (p);
        p.prepareToPlay (kRate, kBlock);
        expectFirst20msAtTheSteadyLevel (render (p, 40, 0), 0);
    }
}

TEST (StageStart, LaterPreparesKeepTheLastSettings)
{
    // A prepare after the first rests every glide at the last block's settings: the
    // render after it is the render of a new instance, bit for bit.
    P fresh { P::ScratchInstanceTag {} }, played { P::ScratchInstanceTag {} };
    for (auto* p : { &fresh, &played })
    {
        applyDefaults (*p);
        lowPassAt100Hz (*p);
        setStage (*p, 0, P::sResonance, 3.0f);
        setStage (*p, 0, P::sMotionSource, 0.0f);
        setStage (*p, 0, P::sModDepthHz, 300.0f);
        setStage (*p, 0, P::sM1PhaseOffsetDegrees, 90.0f);
        setGlobal (*p, P::gMotionIntensityPercent, 40.0f);
        p->prepareToPlay (kRate, kBlock);
    }
    render (played, 40, 0);
    played.prepareToPlay (kRate, kBlock);

    EXPECT_EQ (render (fresh, 40, 0), render (played, 40, 0));
}

TEST (StageStart, PreparesAfterValuesChangedWhileStoppedStartAtTheNewValues)
{
    // A host restores a state between deactivating and activating: an instance that
    // played other settings (its glides and fades still running when it stopped) then
    // renders what a new instance given the same values renders, bit for bit. Random
    // values of every parameter but Bypass reach what no preset does.
    std::mt19937 random (4);
    const auto randomValues = [&random]
    {
        std::uniform_real_distribution<float> unit (0.0f, 1.0f);
        const auto draw = [&] (const OrvaneParameters::Spec& spec)
        {
            const auto value = spec.range.start + unit (random) * (spec.range.end - spec.range.start);
            return spec.kind == OrvaneParameters::Kind::number ? value : std::round (value);
        };
        std::vector<float> values;
        for (int i = 0; i < P::kNumGlobalParamPointers; ++i)
            values.push_back (i == P::gPluginBypass ? 0.0f : draw (OrvaneParameters::spec ((P::GlobalParam) i)));
        for (int k = 0; k < OrvaneChain::kNumStages * P::kNumStageParamPointers; ++k)
            values.push_back (draw (OrvaneParameters::spec ((P::StageParam) (k % P::kNumStageParamPointers))));
        return values;
    };
    const auto apply = [] (P& p, const std::vector<float>& values)
    {
        for (int i = 0; i < P::kNumGlobalParamPointers; ++i)
            setGlobal (p, (P::GlobalParam) i, values[(size_t) i]);
        for (int k = 0; k < OrvaneChain::kNumStages * P::kNumStageParamPointers; ++k)
            setStage (p, k / P::kNumStageParamPointers, (P::StageParam) (k % P::kNumStageParamPointers),
                      values[(size_t) (P::kNumGlobalParamPointers + k)]);
    };
    const auto play = [] (P& p, int seed, int numBlocks)
    {
        std::vector<float> out;
        juce::MidiBuffer midi;
        for (int b = 0; b < numBlocks; ++b)
        {
            auto buffer = noise (4, kBlock, 0.5f, seed * 1000 + b); // main and sidechain
            p.processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + kBlock);
            out.insert (out.end(), buffer.getReadPointer (1), buffer.getReadPointer (1) + kBlock);
        }
        return out;
    };

    for (int setting = 0; setting < 16; ++setting)
    {
        const auto first = randomValues(), second = randomValues(), restored = randomValues();
        P played { P::ScratchInstanceTag {} }, fresh { P::ScratchInstanceTag {} };
        for (auto* p : { &played, &fresh })
            p->enableAllBuses();
        played.prepareToPlay (kRate, kBlock);
        apply (played, first);
        play (played, 1, 40);
        apply (played, second);
        play (played, 2, 2);
        apply (played, restored);
        played.prepareToPlay (kRate, kBlock);

        apply (fresh, restored);
        fresh.prepareToPlay (kRate, kBlock);
        EXPECT_TRUE (play (played, 3, 100) == play (fresh, 3, 100)) << "setting " << setting;
    }
}

TEST (StageStart, StageEnabledAfterARetuneSoundsAtTheNewSettings)
{
    P p { P::ScratchInstanceTag {} };
    applyDefaults (p);
    lowPassAt100Hz (p);
    setStage (p, 0, P::sOctaveOffset, 3.0f); // 8 kHz
    setStage (p, 0, P::sM1PhaseOffsetDegrees, 0.0f);
    p.prepareToPlay (kRate, kBlock);

    // Played at 8 kHz, switched off, retuned to 100 Hz while off, switched on at block 20
    // as the tone starts.
    constexpr int kOnBlock = 20;
    const auto out = render (p, kOnBlock + 40, kOnBlock,
                             [&p] (int b)
                             {
                                 if (b == 8)
                                     setStage (p, 0, P::sEnabled, 0.0f);
                                 if (b == 12)
                                     setStage (p, 0, P::sOctaveOffset, std::log2 (0.1f));
                                 if (b == kOnBlock)
                                     setStage (p, 0, P::sEnabled, 1.0f);
                             });
    expectFirst20msAtTheSteadyLevel (out, (size_t) kOnBlock * kBlock);
}

// A stage that is off leaves out its first pass but for its phase offsets' targets. Stages
// switched off and on while their settings change (type, family, sources, targets, scopes,
// rates, tempo sync, phase offsets, Motion 2) and a prepare while some are off must play,
// block for block, what the whole pass run every block gives: the same output bits and
// published records.
TEST (StageStart, StagesSwitchedOnPlayAsIfTheirWholePassHadRunWhileOff)
{
    P leftOut { P::ScratchInstanceTag {} }, whole { P::ScratchInstanceTag {} };
    for (auto* p : { &leftOut, &whole })
    {
        applyDefaults (*p);
        p->prepareToPlay (kRate, kBlock);
        ProcessorProbe (*p).chain.stageLiveStatesWanted = true;
    }
    for (auto& band : ProcessorProbe (whole).chain.bands)
        band.offPassLeftOut = false;

    juce::Random random (20240921);
    const auto pick = [&random] (int count) { return (float) random.nextInt (count); };
    const float offsets[] { 0.0f, 10.0f, 90.0f, 350.0f, 180.0f };
    int switchedOn = 0;
    for (int block = 0; block < 120; ++block)
    {
        // Stage 8 glides its phase offset from 10 to 1 degree, is switched off, its offset set
        // to 0 and back to 1 while off, and switched on again: the offset's target is taken
        // afresh from where it stands (the glide landed a float's last bit away from it).
        const std::pair<int, std::pair<P::StageParam, float>> scripted[] = {
            { 0, { P::sEnabled, 1.0f } },
            { 0, { P::sModDepthHz, 800.0f } },
            { 0, { P::sModRateHz, 3.0f } },
            { 0, { P::sM1PhaseOffsetDegrees, 10.0f } },
            { 5, { P::sM1PhaseOffsetDegrees, 1.0f } },
            { 20, { P::sEnabled, 0.0f } },
            { 23, { P::sM1PhaseOffsetDegrees, 0.0f } },
            { 26, { P::sM1PhaseOffsetDegrees, 1.0f } },
            { 29, { P::sEnabled, 1.0f } },
        };
        for (const auto& [at, change] : scripted)
            if (at == block)
                for (auto* p : { &leftOut, &whole })
                    setStage (*p, 7, change.first, change.second);

        if (block % 3 == 0)
            for (int s = 0; s < 7; ++s)
            {
                const std::pair<P::StageParam, float> changes[] = {
                    { P::sFilterMode, pick (10) },
                    { P::sMotionSource, pick (7) },
                    { P::sMotionTarget, pick (5) },
                    { P::sModDepthHz, 300.0f * pick (3) },
                    { P::sMotionAmount, 0.5f * (pick (3) - 1.0f) },
                    { P::sModRateHz, 0.5f + pick (40) },
                    { P::sM1TempoSync, pick (2) },
                    { P::sM2Enabled, pick (2) },
                    { P::sM2Source, pick (7) },
                    { P::sM2Target, pick (7) },
                    { P::sM2MotionAmount, 0.5f },
                    { P::sM2RateHz, 0.5f + pick (40) },
                    { P::sOctaveOffset, pick (5) - 2.0f },
                    { P::sGainDb, 6.0f * (pick (3) - 1.0f) },
                    { P::sM1PhaseOffsetDegrees, offsets[random.nextInt (5)] },
                    { P::sM2PhaseOffsetDegrees, offsets[random.nextInt (5)] },
                };
                // An enabled stage takes a third of the changes, one that is off all of them.
                const bool on = random.nextInt (3) != 0;
                bool taken[std::size (changes)];
                for (auto& t : taken)
                    t = random.nextInt (3) == 0 || ! on;
                for (auto* p : { &leftOut, &whole })
                {
                    setStage (*p, s, P::sEnabled, on ? 1.0f : 0.0f);
                    for (size_t c = 0; c < std::size (changes); ++c)
                        if (taken[c])
                            setStage (*p, s, changes[c].first, changes[c].second);
                }
            }
        if (block % 10 == 5)
        {
            const float modScope = pick (2), m2Scope = pick (2), source = pick (7);
            for (auto* p : { &leftOut, &whole })
            {
                setGlobal (*p, P::gModScope, modScope);
                setGlobal (*p, P::gM2Scope, m2Scope);
                setGlobal (*p, P::gGlobalMotionSource, source);
            }
        }
        if (block == 60)
            for (auto* p : { &leftOut, &whole })
                p->prepareToPlay (44100.0, kBlock);

        static constexpr int sizes[] = { kBlock, 100, 1, 37 };
        auto a = noise (2, sizes[(size_t) block % std::size (sizes)], 0.5f, 300 + block);
        auto b = a;
        juce::MidiBuffer midi;
        leftOut.processBlock (a, midi);
        whole.processBlock (b, midi);
        ASSERT_TRUE (bitIdentical (a, b)) << "block " << block;
        for (size_t s = 0; s < 8; ++s)
        {
            const auto x = ProcessorProbe (leftOut).chain.stageLiveStates[s].read();
            const auto y = ProcessorProbe (whole).chain.stageLiveStates[s].read();
            for (const auto field : kStageLiveFields)
                ASSERT_EQ (x.*field, y.*field) << "block " << block << " stage " << s;
            ASSERT_EQ (ProcessorProbe (leftOut).chain.stageLiveStates[s].valid.load(),
                       ProcessorProbe (whole).chain.stageLiveStates[s].valid.load());
            switchedOn += ProcessorProbe (leftOut).chain.stageEnabledLast[s] ? 1 : 0;
        }
    }
    EXPECT_GT (switchedOn, 200);
}
