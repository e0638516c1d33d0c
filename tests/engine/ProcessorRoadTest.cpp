/*
 * Runs the whole audio processor through prepareToPlay, processBlock and reset, then checks the
 * samples it returns and the state it holds inside. Tests usually start from a PreparedProcessor,
 * write raw parameter values with setStage or setGlobal, and process a buffer in place. The block
 * carries those values into the chain's snapshot and bands, which ProcessorProbe exposes for the
 * checks. Order matters: values set before prepareToPlay become the starting points of the output
 * smoothers, while values set afterwards are picked up by the next block and may ramp or fade in.
 */
#include "engine/EngineTestSupport.h"
#include "support/AllocationCounter.h"
#include "support/ProcessorProbe.h"

#include <gtest/gtest.h>

#if defined(__SSE__) || defined(__x86_64__)
#include <xmmintrin.h>
// Stays undefined on other processors, where the #if further down reads it as 0 and leaves the
// denormal test out of the build.
#define ORVANE_TEST_HAS_MXCSR 1
#endif

using namespace EngineTest;
using P = TheOrvaneAudioProcessor;

namespace
{
// Defaults are applied before prepareToPlay, so the smoothers start at the default values rather
// than gliding towards them in the first block.
struct PreparedProcessor
{
    explicit PreparedProcessor (double rate = 48000.0, int blockSize = 512)
    {
        applyDefaults (processor);
        processor.prepareToPlay (rate, blockSize);
    }

    void process (juce::AudioBuffer<float>& buffer)
    {
        juce::MidiBuffer midi;
        processor.processBlock (buffer, midi);
    }

    P processor { P::ScratchInstanceTag {} };
};

// Stages count from 0. On a prepared processor the stage does not switch in at once: the next
// blocks run its enable ramp, so a test that needs settled filters must process past it.
void enableStage (P& p, int stage, int type, float octave = 0.0f)
{
    setStage (p, stage, P::sEnabled, 1.0f);
    setStage (p, stage, P::sFilterMode, (float) type);
    setStage (p, stage, P::sOctaveOffset, octave);
}
} // namespace

TEST (ProcessorRoad, DefaultStatePassesAudioBitIdentically)
{
    PreparedProcessor p;
    const auto input = noise (2, 512, 0.9f);
    for (int block = 0; block < 4; ++block)
    {
        // processBlock overwrites its buffer, so each pass takes a fresh copy and the input stays
        // intact for the comparison. Four passes also catch state carried from one block into the
        // next.
        auto buffer = input;
        p.process (buffer);
        ASSERT_TRUE (bitIdentical (buffer, input)) << "block " << block;
    }
}

TEST (ProcessorRoad, NewInstanceAtLayoutDefaultsPassesAudioBitIdentically)
{
    // Built without the scratch tag and without applyDefaults, so the parameters hold what the
    // constructor gave them. The 1000 samples exceed the prepared 256 and split into three chunks
    // of 256 and one of 232.
    P processor;
    processor.prepareToPlay (44100.0, 256);
    const auto input = noise (2, 1000, 0.9f, 5);
    auto buffer = input;
    juce::MidiBuffer midi;
    processor.processBlock (buffer, midi);
    EXPECT_TRUE (bitIdentical (buffer, input));
}

TEST (ProcessorRoad, LongBlocksRunInPreparedChunks)
{
    PreparedProcessor whole, parts;
    // Both instances need identical settings, made after prepare, so that their ramps start at the
    // same sample and any difference comes from the chunking alone.
    for (auto* p : { &whole.processor, &parts.processor })
    {
        enableStage (*p, 0, OrvaneBand::bandpass);
        enableStage (*p, 1, OrvaneBand::highShelf, 1.0f);
        setStage (*p, 1, P::sGainDb, 9.0f);
        setStage (*p, 0, P::sResonance, 6.0f);
        setStage (*p, 0, P::sDrive, 3.0f);
    }

    const auto input = noise (2, 1200, 0.7f, 3);
    auto a = input;
    whole.process (a);

    juce::AudioBuffer<float> b (2, 1200);
    int start = 0;
    // These are the pieces that 1200 samples give at the prepared size of 512: 512 + 512 + 176.
    // The second instance gets them as separate blocks.
    for (int length : { 512, 512, 176 })
    {
        juce::AudioBuffer<float> part (2, length);
        for (int c = 0; c < 2; ++c)
            part.copyFrom (c, 0, input, c, start, length);
        parts.process (part);
        for (int c = 0; c < 2; ++c)
            b.copyFrom (c, start, part, c, 0, length);
        start += length;
    }

    // Equality to the bit means that filter state and running ramps carry over a chunk boundary
    // inside one long block just as they do between two host blocks.
    EXPECT_TRUE (bitIdentical (a, b));

    // A block of exactly the prepared size and an empty block also run.
    juce::AudioBuffer<float> exact = noise (2, 512, 0.5f), empty (2, 0);
    whole.process (exact);
    whole.process (empty);
}

TEST (ProcessorRoad, SnapshotSanitisesEveryGlobalValue)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    PreparedProcessor p;
    // A reference to the chain's own snapshot, not a copy: the lambdas in the table read through
    // it after each block and so see the values that block stored.
    auto& s = ProcessorProbe (p.processor).chain.snapshot;

    struct Case
    {
        P::GlobalParam param;
        float raw;
        // Returning double lets one table hold float, integer and boolean fields.
        std::function<double()> field;
        double expected;
    };
    // NaN gives a fixed fallback, while a finite value out of range goes to the nearest limit:
    // focus becomes 1000 for NaN but 20 for 5 Hz. Motion sources differ, as 7 falls back to 0
    // instead of the highest source. Fractions of a choice are cut off, so 5.7 reads as 5 and 0.9
    // as 0. The 1.0e30 rows need the limit applied before the conversion to an integer, which is
    // undefined for a float that large.
    const std::vector<Case> cases = {
        { P::gFocusHz, nan, [&] { return s.focusHz; }, 1000.0 },
        { P::gFocusHz, 5.0f, [&] { return s.focusHz; }, 20.0 },
        { P::gSpread, 10.0f, [&] { return s.spread; }, 4.0 },
        { P::gSpread, -inf, [&] { return s.spread; }, 1.0 },
        { P::gGlobalMotionAmount, -3.0f, [&] { return s.globalMotionAmount; }, -1.0 },
        { P::gGlobalMotionSource, 7.0f, [&] { return s.globalMotionSource; }, 0.0 },
        { P::gGlobalMotionSource, -1.0f, [&] { return s.globalMotionSource; }, 0.0 },
        { P::gGlobalMotionSource, 5.7f, [&] { return s.globalMotionSource; }, 5.0 },
        { P::gGlobalM2Source, nan, [&] { return s.globalM2Source; }, 0.0 },
        { P::gSidechainInputSource, 0.9f, [&] { return s.sidechainInputSource; }, 0.0 },
        { P::gSidechainInputSource, 1.0f, [&] { return s.sidechainInputSource; }, 1.0 },
        { P::gSidechainInputSource, 1.0e30f, [&] { return s.sidechainInputSource; }, 1.0 },
        { P::gGlobalModSyncDivision, 30.0f, [&] { return s.globalModSyncDivision; }, 24.0 },
        { P::gGlobalModSyncDivision, -2.0f, [&] { return s.globalModSyncDivision; }, 0.0 },
        { P::gGlobalM2SyncDivision, nan, [&] { return s.globalM2SyncDivision; }, 8.0 },
        { P::gGlobalM2SyncDivision, 1.0e30f, [&] { return s.globalM2SyncDivision; }, 24.0 },
        { P::gGlobalDrive, inf, [&] { return s.globalDrive; }, 1.0 },
        { P::gGlobalM2RateHz, nan, [&] { return s.globalM2RateHz; }, 0.25 },
        { P::gSidechainThresholdDb, nan, [&] { return s.sidechainThresholdDb; }, -24.0 },
        { P::gSidechainAttackMs, 0.0f, [&] { return s.sidechainAttackMs; }, 0.1 },
        { P::gSidechainReleaseMs, nan, [&] { return s.sidechainReleaseMs; }, 100.0 },
        { P::gMotionIntensityPercent, 400.0f, [&] { return s.motionIntensityPercent; }, 150.0 },
        { P::gModScope, nan, [&] { return s.modScope ? 1.0 : 0.0; }, 0.0 },
        { P::gDriveScope, 0.5f, [&] { return s.driveScope ? 1.0 : 0.0; }, 1.0 },
    };

    for (const auto& c : cases)
    {
        // Puts back the value the previous row spoiled, so each row tests one bad parameter alone.
        applyDefaults (p.processor);
        setGlobal (p.processor, c.param, c.raw);
        juce::AudioBuffer<float> buffer (2, 16);
        p.process (buffer);
        // The tolerance absorbs float rounding: 0.1f widened to double differs from 0.1 by about
        // 1.5e-9.
        EXPECT_NEAR (c.field(), c.expected, 1.0e-6) << "parameter " << c.param << " raw " << c.raw;
    }
}

TEST (ProcessorRoad, NonFiniteParametersNeverStickInTheAudio)
{
    PreparedProcessor p;
    auto& proc = p.processor;
    for (int s = 0; s < OrvaneChain::kNumStages; ++s)
        enableStage (proc, s, s % 2 == 0 ? OrvaneBand::peak : OrvaneBand::lowShelf);

    const float nan = std::numeric_limits<float>::quiet_NaN();
    setGlobal (proc, P::gFocusHz, nan);
    setGlobal (proc, P::gSpread, nan);
    setGlobal (proc, P::gGlobalDrive, nan);
    // Starts at 1, so parameter 0 of stage 3 is not overwritten; the rest of that stage's
    // parameters become NaN.
    for (int e = 1; e < P::kNumStageParamPointers; ++e)
        setStage (proc, 3, (P::StageParam) e, nan);

    // Several blocks are needed because a NaN that reached a filter's memory would keep coming
    // back in later output.
    for (int block = 0; block < 8; ++block)
    {
        auto buffer = noise (2, 512, 0.5f, block);
        p.process (buffer);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 512; ++i)
                ASSERT_TRUE (std::isfinite (buffer.getSample (c, i))) << block << "/" << c << "/" << i;
    }
    // Stage 0 has an octave offset of 0, so it sits at the focus frequency, and the NaN focus must
    // have fallen back to 1000 Hz. Finite samples alone would not show that.
    EXPECT_EQ (ProcessorProbe (proc).chain.bands[0].settings.frequencyHz, 1000.0f);
}

// A host may hand a block with no channel at all (a disabled bus) or with one: every
// filter family's chunk road, once settled, takes both without touching a missing channel.
TEST (ProcessorRoad, BlocksWithNoChannelOrOneChannelAreTaken)
{
    PreparedProcessor prepared;
    for (int stage = 0; stage < 8; ++stage)
        enableStage (prepared.processor, stage, stage + 1);

    juce::AudioBuffer<float> stereo (2, 512);
    // Four blocks make 2048 samples, well over the 959 of the longest band ramp that
    // RampLengthTable lists at 48 kHz.
    for (int i = 0; i < 4; ++i) // past every enable ramp and switch fade
    {
        stereo.clear();
        prepared.process (stereo);
    }

    juce::AudioBuffer<float> none (0, 512);
    // Nothing is left to compare without channels; the check is that the call returns.
    prepared.process (none);

    juce::AudioBuffer<float> mono (1, 512);
    for (int i = 0; i < 512; ++i)
        mono.setSample (0, i, i % 2 == 0 ? 0.25f : -0.25f);
    prepared.process (mono);
    for (int i = 0; i < 512; ++i)
        ASSERT_TRUE (std::isfinite (mono.getSample (0, i)));
}

TEST (ProcessorRoad, ProcessBlockDoesNotAllocate)
{
    PreparedProcessor p (48000.0, 256);
    auto& proc = p.processor;
    // Each stage starts with a different type and octave offset, from -0.6 at stage 0 to 1.4 - 0.6
    // = 0.8 at stage 7.
    for (int s = 0; s < OrvaneChain::kNumStages; ++s)
        enableStage (proc, s, s, (float) s * 0.2f - 0.6f);
    // Asks for the live records as well, so that writing them falls within the counted blocks.
    ProcessorProbe (proc).chain.stageLiveStatesWanted = true;

    auto buffer = noise (2, 600, 0.5f);
    juce::MidiBuffer midi;

    // Warm up once, then switch types, scopes and enables block by block.
    proc.processBlock (buffer, midi);
    // Must be created after the warm-up block, or allocations made on first use would count too.
    AllocationCounter counter;
    for (int block = 0; block < 24; ++block)
    {
        // Moves each stage on to the next type in every block and wraps after 9, so 24 blocks take
        // a stage through all ten values.
        for (int s = 0; s < OrvaneChain::kNumStages; ++s)
            setStage (proc, s, P::sFilterMode, (float) ((s + block) % 10));
        // One stage per block is set, and it is switched off when the block number divides by 3.
        // Stage 0 goes off at block 0 and comes back at block 8, since 8 % 3 is 2.
        setStage (proc, block % 8, P::sEnabled, (float) (block % 3 != 0));
        setGlobal (proc, P::gModScope, (float) (block % 2));
        proc.processBlock (buffer, midi);
    }
    EXPECT_EQ (counter.count(), 0u);
}

#if ORVANE_TEST_HAS_MXCSR
TEST (ProcessorRoad, DenormalsAreFlushedDuringTheBlockAndTheModeRestored)
{
    PreparedProcessor p;
    enableStage (p.processor, 0, OrvaneBand::lowpass);

    // Combines the flush-to-zero bit, 0x8000, with the denormals-are-zero bit, 0x0040.
    constexpr unsigned ftzDaz = 0x8040;
    const unsigned before = _mm_getcsr();
    // Both bits are cleared first, so finding them clear afterwards proves that processBlock put
    // the caller's mode back.
    _mm_setcsr (before & ~ftzDaz);

    // A denormal input reads as zero inside the block, so the filtered stage
    // output is exactly zero; outside it would be a tiny non-zero value.
    juce::AudioBuffer<float> buffer (2, 64);
    // The smallest normal float is about 1.18e-38, so 1.0e-39 is stored as a denormal.
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 64; ++i)
            buffer.setSample (c, i, 1.0e-39f);
    p.process (buffer);
    // The mode has to be read before the next line restores the thread's earlier one, which would
    // hide what processBlock left behind.
    const unsigned after = _mm_getcsr();
    _mm_setcsr (before);

    EXPECT_EQ (after & ftzDaz, 0u);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ (buffer.getSample (0, i), 0.0f) << i;
}
#endif

TEST (ProcessorPrepare, RampLengthTable)
{
    struct Case
    {
        double rate;
        int output;
        int intensity;
        int bypass;
        int band;
        int enable;
        int fade;
    };
    // At 48 kHz the output ramps last 20 ms (960 samples), bypass 10 ms (480) and the switch fade
    // 5 ms (240). The intensity and band ramps are one sample short of 20 ms, and the enable ramp
    // one short of 10 ms. At 44.1 kHz, 5 ms is 220.5 samples and the fade rounds up to 221.
    for (const auto& c :
         { Case { 48000.0, 960, 959, 480, 959, 479, 240 }, Case { 44100.0, 882, 881, 441, 881, 440, 221 } })
    {
        PreparedProcessor p (c.rate);
        auto& proc = p.processor;
        SCOPED_TRACE (c.rate);
        EXPECT_EQ (ProcessorProbe (proc).filterMixSmoother.getRampLength(), c.output);
        EXPECT_EQ (ProcessorProbe (proc).outputTrimSmoother.getRampLength(), c.output);
        EXPECT_EQ (ProcessorProbe (proc).driftMixSmoother.getRampLength(), c.output);
        EXPECT_EQ (ProcessorProbe (proc).bypassSmoother.getRampLength(), c.bypass);
        EXPECT_EQ (ProcessorProbe (proc).chain.motionIntensitySmoother.getRampLength(), c.intensity);
        // The band checks each look at a different stage, so preparing only the first one would
        // not pass.
        EXPECT_EQ (ProcessorProbe (proc).chain.bands[0].smoothers[StageSmoothers::frequency].getRampLength(), c.band);
        EXPECT_EQ (ProcessorProbe (proc).chain.bands[7].smoothers.resonanceRamp().getRampLength(), c.band);
        EXPECT_EQ (ProcessorProbe (proc).chain.bands[3].smoothers[StageSmoothers::m2Enable].getRampLength(), c.enable);
        EXPECT_EQ (ProcessorProbe (proc).chain.bands[5].switchFadeLength, c.fade);
    }
}

TEST (ProcessorPrepare, OutputSmoothersStartAtThePresentValues)
{
    P proc { P::ScratchInstanceTag {} };
    applyDefaults (proc);
    // These are set before prepareToPlay and no block is processed, so the values checked below
    // come from preparation alone.
    setGlobal (proc, P::gPluginBypass, 1.0f);
    setGlobal (proc, P::gOutputTrimDb, 12.0f);
    setGlobal (proc, P::gMixPercent, 40.0f);
    setGlobal (proc, P::gDriftMix, std::numeric_limits<float>::quiet_NaN());
    proc.prepareToPlay (48000.0, 512);

    EXPECT_TRUE (ProcessorProbe (proc).bypassRequested);
    EXPECT_EQ (ProcessorProbe (proc).bypassSmoother.getCurrentValue(), 1.0f);
    EXPECT_FALSE (ProcessorProbe (proc).bypassSmoother.isSmoothing());
    // 12 dB is a gain of 10^0.6, about 3.98, and a mix of 40 percent is 0.4. The NaN drift mix
    // falls back to 1.
    EXPECT_FLOAT_EQ (ProcessorProbe (proc).outputTrimSmoother.getCurrentValue(), std::pow (10.0f, 12.0f / 20.0f));
    EXPECT_FLOAT_EQ (ProcessorProbe (proc).filterMixSmoother.getCurrentValue(), 0.4f);
    EXPECT_EQ (ProcessorProbe (proc).driftMixSmoother.getCurrentValue(), 1.0f);
    EXPECT_EQ (ProcessorProbe (proc).outputPeakLevels[0].load(), 0.0f);
    EXPECT_FALSE (ProcessorProbe (proc).safetyCeilingLatch.load());

    // The plain formula would give 10^-5 here, but a trim this low must be exact silence.
    // Preparing the same instance again also has to jump to the new value instead of ramping.
    setGlobal (proc, P::gOutputTrimDb, -100.0f);
    proc.prepareToPlay (48000.0, 512);
    EXPECT_EQ (ProcessorProbe (proc).outputTrimSmoother.getCurrentValue(), 0.0f);
}

TEST (ProcessorPrepare, ResetRestartsTheStagesButNotTheOutputRamps)
{
    PreparedProcessor p;
    auto& proc = p.processor;
    enableStage (proc, 0, OrvaneBand::bandpass);
    auto first = noise (2, 512, 0.5f);
    p.process (first);
    // Shows that the filter has really built up state; otherwise the zero expected after reset
    // would prove nothing.
    EXPECT_NE (ProcessorProbe (proc).chain.bands[0].filters.svf.integrator1[0], 0.0f);

    // Puts an output ramp in motion by hand, so that reset has something it could wrongly cut
    // short.
    ProcessorProbe (proc).filterMixSmoother.setTargetValue (0.25f);
    ProcessorProbe (proc).filterMixSmoother.getNextValue();
    proc.reset();
    EXPECT_TRUE (ProcessorProbe (proc).filterMixSmoother.isSmoothing());
    EXPECT_EQ (ProcessorProbe (proc).chain.bands[0].filters.svf.integrator1[0], 0.0f);
    EXPECT_EQ (ProcessorProbe (proc).chain.stageLiveStates[0].valid.load(), 0u);
}

TEST (ProcessorRoad, LiveRecordsFollowTheEnabledStages)
{
    PreparedProcessor p;
    auto& proc = p.processor;
    enableStage (proc, 2, OrvaneBand::lowpass, 1.0f);
    ProcessorProbe (proc).chain.stageLiveStatesWanted = true;
    // Marks a record of a disabled stage as valid, so the zero expected below shows that the block
    // cleared it.
    ProcessorProbe (proc).chain.stageLiveStates[4].valid = 1;

    // 2048 samples outlast the 959-sample frequency ramp, so the record can show the settled
    // value: one octave above 1000 Hz is 2000 Hz.
    auto buffer = noise (2, 2048, 0.1f);
    p.process (buffer);
    EXPECT_EQ (ProcessorProbe (proc).chain.stageLiveStates[2].valid.load(), 1u);
    EXPECT_EQ (ProcessorProbe (proc).chain.stageLiveStates[4].valid.load(), 0u);
    EXPECT_FLOAT_EQ (ProcessorProbe (proc).chain.stageLiveStates[2].frequencyHz.load(), 2000.0f);
}

namespace
{
// Hands out whatever info holds at the time of the call, so a test can change the host's answer
// between blocks. Fields never set stay empty, as from a host that reports no tempo.
struct FixedPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override { return info; }
    PositionInfo info;
};
} // namespace

TEST (ProcessorRoad, HostTempoAndSignatureKeepTheLastValidValues)
{
    PreparedProcessor p;
    FixedPlayHead head;
    p.processor.setPlayHead (&head);
    juce::AudioBuffer<float> buffer (2, 8);

    // The play head has neither tempo nor signature yet, so the snapshot must show 120 BPM and a
    // numerator of 4.
    p.process (buffer);
    EXPECT_EQ (ProcessorProbe (p.processor).chain.snapshot.bpm, 120.0);
    EXPECT_EQ (ProcessorProbe (p.processor).chain.snapshot.timeSigNumerator, 4);

    struct Step
    {
        double bpm;
        int num;
        int den;
        double expectedBpm;
        int expectedNum;
        int expectedDen;
    };
    // The rows depend on their order: the second and third are invalid and must leave the first
    // row's 90 BPM and 7/8 in place. A signature counts only as a pair, so 3 over -4 is refused
    // whole although its numerator is usable. The last row shows that valid values are taken again
    // afterwards.
    const Step steps[] = { { 90.0, 7, 8, 90.0, 7, 8 },
                           { 0.0, 0, 4, 90.0, 7, 8 },
                           { std::nan (""), 3, -4, 90.0, 7, 8 },
                           { 140.0, 3, 4, 140.0, 3, 4 } };
    for (const auto& s : steps)
    {
        head.info.setBpm (s.bpm);
        head.info.setTimeSignature (juce::AudioPlayHead::TimeSignature { s.num, s.den });
        p.process (buffer);
        EXPECT_EQ (ProcessorProbe (p.processor).chain.snapshot.bpm, s.expectedBpm);
        EXPECT_EQ (ProcessorProbe (p.processor).chain.snapshot.timeSigNumerator, s.expectedNum);
        EXPECT_EQ (ProcessorProbe (p.processor).chain.snapshot.timeSigDenominator, s.expectedDen);
    }
    // The processor keeps only a pointer, and head, declared after p, is destroyed first, so it is
    // detached here before it goes.
    p.processor.setPlayHead (nullptr);
}
