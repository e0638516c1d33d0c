/*
 * Feeds noise to fully switched-on processors in the ways a host may, and checks the sound that
 * comes back. The tests get their instances from makeBusyProcessor, which sets buses, parameters
 * and preparation in that order, and then vary one thing: rate and block size, block length,
 * re-preparation, non-finite values or bypass. Results gather in OutputFaults objects, filled
 * block by block and asserted once a run or a stage of it is over. Most runs also need a peak
 * above 0.001, so that a processor that falls silent does not pass.
 */
#include "host_robustness/RobustTestSupport.h"

#include <limits>
#include <memory>
#include <vector>

using namespace RobustTest;

namespace
{
// A busy instance with the stereo sidechain bus on, prepared at the given rate and block size.
std::unique_ptr<Processor> makeBusyProcessor (double sampleRate, int blockSize)
{
    // JUCE expects bus changes while a processor is not playing, so the layout is set before
    // prepareToPlay. Two stereo inputs and one stereo output make hostBufferChannels return 4, the
    // larger of the two totals.
    auto p = std::make_unique<Processor>();
    p->setBusesLayout (makeLayout (Set::stereo(), Set::stereo()));
    applyBusyState (*p);
    // prepareToPlay does not store the rate itself. This call does, and runBlocks later reads it
    // back through getSampleRate() to work out how much noise to send.
    p->setRateAndBufferSizeDetails (sampleRate, blockSize);
    p->prepareToPlay (sampleRate, blockSize);
    return p;
}

// Runs noise through in blocks of the given lengths, repeated until a tenth of a
// second has passed (longer than Drift's fixed base delay, so the wet signal is
// out), then enough silence for the tails to decay towards where subnormals appear.
OutputFaults runBlocks (Processor& p, const std::vector<int>& blockLengths, int silentBlock)
{
    // The fixed seed gives the same noise on each run, so a failure can be repeated.
    juce::Random random (17);
    juce::AudioBuffer<float> buffer;
    OutputFaults faults;
    const int noiseSamples = (int) (0.1 * p.getSampleRate());
    // Whole rounds are played, so the total may overshoot: lengths adding up to 2006 need three
    // rounds to pass 4410 samples at 44.1 kHz. Single lengths may be 0, but their sum must be
    // positive or the loop never ends.
    for (int done = 0, round = 0; done < noiseSamples || round == 0; ++round)
        for (int length : blockLengths)
        {
            processNoiseBlock (p, buffer, length, random, faults);
            done += length;
        }
    // An amplitude of 0 turns the noise into silence. silentBlock must be positive, since it is
    // the loop's step.
    for (int done = 0; done < 4096; done += silentBlock)
        processNoiseBlock (p, buffer, silentBlock, random, faults, 0.0f);
    return faults;
}
} // namespace

TEST (RobustProcessing, EveryRateAndBlockSizeStaysFiniteNormalAndUnderTheCeiling)
{
    const double rates[] = { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 };
    const int blockSizes[] = { 1, 16, 64, 256, 512, 1024, 4096 };

    for (double rate : rates)
        for (int blockSize : blockSizes)
        {
            // A new instance for each of the 42 pairs keeps state left by one rate or block size
            // from hiding or causing a fault in the next.
            auto p = makeBusyProcessor (rate, blockSize);
            const auto faults = runBlocks (*p, { blockSize }, blockSize);
            EXPECT_TRUE (faults.clean()) << rate << " Hz, block " << blockSize << ": " << faults.describe();
            EXPECT_GT (faults.peak, 1.0e-3f) << rate << " Hz, block " << blockSize << " went silent";
        }
}

TEST (RobustProcessing, VaryingAndOverlongBlocksAreHandled)
{
    struct Case
    {
        const char* name;
        int preparedBlock;
        std::vector<int> lengths;
    };
    const Case cases[] = {
        { "varying within the prepared size", 512, { 512, 1, 7, 0, 300, 511, 2, 128, 0, 512, 33 } },
        { "longer than prepared", 64, { 64, 65, 1000, 4096, 1, 127, 64 } },
        { "prepared for one sample", 1, { 1, 2, 17, 256, 1 } },
        { "longer than prepared, big", 256, { 8192, 3, 4097 } },
    };

    for (double rate : { 44100.0, 192000.0 })
        for (const auto& c : cases)
        {
            auto p = makeBusyProcessor (rate, c.preparedBlock);
            // The silent tail uses the prepared size, which is never 0 here, whereas the varying
            // list contains zero-length blocks.
            const auto faults = runBlocks (*p, c.lengths, c.preparedBlock);
            EXPECT_TRUE (faults.clean()) << c.name << " at " << rate << ": " << faults.describe();
            EXPECT_GT (faults.peak, 1.0e-3f) << c.name << " at " << rate << " went silent";
        }
}

TEST (RobustProcessing, PrepareAgainWithoutReleaseAndResetMidStream)
{
    // This one instance lives through all the steps, so each change meets delay lines and filters
    // still full of the previous step's sound.
    auto p = makeBusyProcessor (44100.0, 512);
    juce::Random random (3);
    juce::AudioBuffer<float> buffer;

    struct Step
    {
        const char* name;
        double rate; // 0: reset() instead of prepareToPlay
        int blockSize;
    };
    // A reset step repeats the block size of the last preparation, because reset() leaves rate and
    // size as they were. The first step therefore resets an instance that has been prepared but
    // has not yet processed anything.
    const Step steps[] = {
        { "start 44.1k/512", 0.0, 512 },      { "prepare 96k/1024", 96000.0, 1024 },   { "reset", 0.0, 1024 },
        { "prepare 22.05k/64", 22050.0, 64 }, { "prepare 192k/4096", 192000.0, 4096 }, { "reset again", 0.0, 4096 },
        { "prepare 48k/1", 48000.0, 1 },      { "prepare 88.2k/256", 88200.0, 256 },
    };

    for (const auto& step : steps)
    {
        if (step.rate > 0.0)
        {
            p->setRateAndBufferSizeDetails (step.rate, step.blockSize);
            p->prepareToPlay (step.rate, step.blockSize);
        }
        else
        {
            p->reset();
        }

        // The first block right after the change is checked on its own: that is where stale state shows.
        OutputFaults first;
        processNoiseBlock (*p, buffer, step.blockSize, random, first);
        EXPECT_TRUE (first.clean()) << step.name << " first block: " << first.describe();

        OutputFaults rest;
        // getSampleRate() already gives the step's new rate: at 96 kHz, 9600 samples take ten
        // blocks of 1024.
        for (int done = 0; done < (int) (0.1 * p->getSampleRate()); done += step.blockSize)
            processNoiseBlock (*p, buffer, step.blockSize, random, rest);
        // A block longer than prepared, as some hosts send after a change.
        processNoiseBlock (*p, buffer, step.blockSize * 2 + 3, random, rest);
        EXPECT_TRUE (rest.clean()) << step.name << ": " << rest.describe();
        EXPECT_GT (rest.peak, 1.0e-3f) << step.name << " went silent";
    }
}

TEST (RobustProcessing, NonFiniteInputOrParameterValuesNeverStick)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();

    struct Case
    {
        const char* name;
        float inputValue;      // poisons one input block when finite() is false
        float normalisedValue; // sent to every parameter for a while when not finite
    };
    const Case cases[] = {
        { "NaN input block", nan, 0.5f },      { "+Inf input block", inf, 0.5f },
        { "-Inf input block", -inf, 0.5f },    { "NaN parameter values", 0.0f, nan },
        { "Inf parameter values", 0.0f, inf },
    };

    for (const auto& c : cases)
    {
        auto p = makeBusyProcessor (48000.0, 256);
        juce::MemoryBlock busy;
        // The good state is saved before anything is poisoned, so the parameter cases can return
        // to it.
        p->getStateInformation (busy);
        juce::Random random (21);
        juce::AudioBuffer<float> buffer;
        OutputFaults during;

        for (int block = 0; block < 40; ++block)
            processNoiseBlock (*p, buffer, 256, random, during);

        if (! std::isfinite (c.inputValue))
        {
            // The steps of processNoiseBlock are written out here because the bad samples must go
            // in between the noise and processBlock.
            buffer.setSize (hostBufferChannels (*p), 256, false, false, true);
            fillNoise (buffer, random);
            // Indices 0, 17 and so on up to 255 put 16 bad samples in each channel, sidechain
            // channels included.
            for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                for (int i = 0; i < 256; i += 17)
                    buffer.setSample (ch, i, c.inputValue);
            juce::MidiBuffer midi;
            p->processBlock (buffer, midi);
            during.scan (buffer, 2);
        }
        else
        {
            for (auto* parameter : p->getParameters())
                parameter->setValueNotifyingHost (c.normalisedValue);
            for (int block = 0; block < 8; ++block)
                processNoiseBlock (*p, buffer, 256, random, during);
            // Restoring the saved state replaces the non-finite settings, so the recovery below is
            // judged with ordinary parameter values.
            p->setStateInformation (busy.getData(), (int) busy.getSize());
        }

        EXPECT_EQ (during.nonFinite, 0) << c.name;
        EXPECT_LE (during.peak, kCeiling) << c.name;

        // Recovery: a short while later the output is finite, bounded and not silent.
        for (int block = 0; block < 20; ++block)
            processNoiseBlock (*p, buffer, 256, random, during);
        // The 20 blocks before this, 5120 samples or about 107 ms at 48 kHz, are a grace period
        // that no assertion reads. A fresh object keeps the earlier peak and counts out of the
        // verdict.
        OutputFaults after;
        for (int block = 0; block < 20; ++block)
            processNoiseBlock (*p, buffer, 256, random, after);
        EXPECT_TRUE (after.clean()) << c.name << ": " << after.describe();
        EXPECT_GT (after.peak, 1.0e-3f) << c.name << ": output stuck silent";
    }
}

TEST (RobustProcessing, HostBypassSwitchingStaysCleanAndAllocationFree)
{
    for (int blockSize : { 1, 64, 1024 })
    {
        auto p = makeBusyProcessor (48000.0, blockSize);
        juce::Random random (8);
        juce::AudioBuffer<float> buffer (hostBufferChannels (*p), blockSize);
        juce::MidiBuffer midi;
        OutputFaults faults;

        // Gives at least 19200 samples and at least 64 blocks: 19200 blocks of 1, 300 of 64, or 64
        // of 1024. Bypass then flips every 1200, 18 or 4 blocks.
        const int blocks = std::max (64, 19200 / blockSize);
        for (int block = 0; block < blocks; ++block)
        {
            fillNoise (buffer, random);
            // The host's own bypass comes and goes every few blocks.
            const bool bypassed = (block / std::max (1, blocks / 16)) % 2 == 1;
            {
                // The counter's scope holds just the processing call, so filling and scanning the
                // buffer are not counted.
                AllocationCounter counter;
                if (bypassed)
                    p->processBlockBypassed (buffer, midi);
                else
                    p->processBlock (buffer, midi);
                faults.allocations += counter.count();
            }
            faults.scan (buffer, 2);
        }
        EXPECT_TRUE (faults.clean()) << "block " << blockSize << ": " << faults.describe();
    }
}
