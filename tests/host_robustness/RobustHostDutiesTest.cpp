/*
 * Plays the host against a Processor: dense automation, state saves and restores, bus layout
 * changes, and restores on one thread while audio runs on another. Where audio is played, the
 * layout is set first, then rate and block size, then prepareToPlay, and only then are blocks
 * processed. What goes wrong in a block is gathered in an OutputFaults and judged after the loop,
 * so a failure reports on a whole run rather than stopping at its first bad block. The random
 * sources have fixed seeds, so their values repeat from run to run.
 */
#include "host_robustness/RobustTestSupport.h"
#include "support/AllocationCounter.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace RobustTest;

namespace
{
// A normalised value as an automation lane sends it: mostly anywhere in range,
// often pinned at an end, now and then a little past the ends.
float randomNormalised (juce::Random& random)
{
    // The thresholds add up: 15% of calls give 0, 15% give 1, 5% take the widened range and the
    // remaining 65% a plain draw. A pick of 0.32 passes the first two tests and lands in the
    // widened range.
    const float pick = random.nextFloat();
    if (pick < 0.15f)
        return 0.0f;
    if (pick < 0.30f)
        return 1.0f;
    // Spans -0.05 to 1.05, so a second draw of 0.02 gives -0.028 and one of 0.5 gives 0.5. Most of
    // these draws still fall inside 0 to 1.
    if (pick < 0.35f)
        return -0.05f + 1.1f * random.nextFloat();
    // Needs a new draw: pick is at least 0.35 here, so returning it would leave out the low
    // values.
    return random.nextFloat();
}

juce::String idOf (juce::AudioProcessorParameter* parameter)
{
    auto* withId = dynamic_cast<juce::AudioProcessorParameterWithID*> (parameter);
    return withId != nullptr ? withId->paramID : juce::String();
}

// Every parameter's raw value, in parameter order.
std::vector<float> rawValues (Processor& p)
{
    // The loaded pointer is not checked, so each parameter must have an ID that apvts knows. The
    // order is that of getParameters(), which lets callers pair values by index.
    std::vector<float> values;
    for (auto* parameter : p.getParameters())
        values.push_back (p.apvts.getRawParameterValue (idOf (parameter))->load());
    return values;
}
} // namespace

TEST (RobustAutomation, EveryParameterEvery32SamplesStaysCleanInRangeAndAllocationFree)
{
    struct Case
    {
        const char* name;
        Set main;
        Set sidechain;
    };
    const Case cases[] = {
        { "stereo with sidechain", Set::stereo(), Set::stereo() },
        { "mono without sidechain", Set::mono(), Set::disabled() },
    };

    for (const auto& c : cases)
    {
        Processor p;
        p.setBusesLayout (makeLayout (c.main, c.sidechain));
        applyBusyState (p);
        p.setRateAndBufferSizeDetails (48000.0, 512);
        p.prepareToPlay (48000.0, 512);

        // Cast once up front, so a parameter without a range ends the test here instead of being
        // dereferenced in the loop.
        std::vector<juce::RangedAudioParameter*> ranged;
        for (auto* parameter : p.getParameters())
        {
            auto* r = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ASSERT_NE (r, nullptr) << parameter->getName (64);
            ranged.push_back (r);
        }

        // The host splits its blocks at every automation point, here every 32 samples.
        juce::Random random (20261216);
        // Blocks of 32 samples after preparing for 512: the prepared size is a maximum, not the
        // size of each block.
        juce::AudioBuffer<float> buffer (hostBufferChannels (p), 32);
        juce::MidiBuffer midi;
        OutputFaults faults;
        int outOfRange = 0;
        juce::String firstOutOfRange;

        // 2500 blocks of 32 samples are 80000 samples, about 1.7 seconds at 48 kHz.
        constexpr int kSubBlocks = 2500;
        for (int block = 0; block < kSubBlocks; ++block)
        {
            for (auto* parameter : ranged)
            {
                parameter->setValueNotifyingHost (randomNormalised (random));
                const float raw = p.apvts.getRawParameterValue (parameter->paramID)->load();
                const auto& range = parameter->getNormalisableRange();
                // Written as a negated "inside" test so that NaN, which fails both comparisons,
                // counts as out of range. The counter moves only on a bad value, and only the
                // first one is kept for the message.
                if (! (raw >= range.start && raw <= range.end) && outOfRange++ == 0)
                    firstOutOfRange = parameter->paramID + " = " + juce::String (raw);
            }

            fillNoise (buffer, random);
            {
                // The scope holds processBlock alone, so allocations made by the parameter writes,
                // the noise or the scan are not charged to the audio path.
                AllocationCounter counter;
                p.processBlock (buffer, midi);
                faults.allocations += counter.count();
            }
            faults.scan (buffer, p.getTotalNumOutputChannels());
        }

        EXPECT_TRUE (faults.clean()) << c.name << ": " << faults.describe();
        EXPECT_EQ (outOfRange, 0) << c.name << ": " << firstOutOfRange;
    }
}

TEST (RobustState, RandomStateRoundTripsThroughAFreshInstanceByteForByte)
{
    for (int seed : { 1, 2, 3, 77, 4242 })
    {
        Processor source;
        juce::Random random (seed);
        for (auto* parameter : source.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());

        juce::MemoryBlock saved;
        source.getStateInformation (saved);

        // A new instance has none of the source's values, so what it saves must come from the
        // block.
        Processor restored;
        restored.setStateInformation (saved.getData(), (int) saved.getSize());
        juce::MemoryBlock savedAgain;
        restored.getStateInformation (savedAgain);

        EXPECT_TRUE (saved == savedAgain)
            << "seed " << seed << ": " << saved.getSize() << " vs " << savedAgain.getSize() << " bytes";

        // Equal bytes alone would not show a parameter missing from both blocks, so the live
        // values are compared too.
        const auto before = rawValues (source);
        const auto after = rawValues (restored);
        ASSERT_EQ (before.size(), after.size());
        const auto& parameters = source.getParameters();
        for (size_t i = 0; i < before.size(); ++i)
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameters[(int) i]);
            // With an interval of 1 the tolerance is 0.5, so landing on a neighbouring step fails.
            // A continuous range from 0 to 100 allows 0.001.
            const auto& range = ranged->getNormalisableRange();
            // Stepped values come back exactly on their step; continuous ones within rounding.
            const float tolerance = range.interval > 0.0f ? range.interval * 0.5f : 1.0e-5f * (range.end - range.start);
            EXPECT_NEAR (after[i], before[i], tolerance) << "seed " << seed << ": " << ranged->paramID;
        }
    }
}

TEST (RobustBuses, LayoutChangesKeepTheProcessorWorking)
{
    struct Step
    {
        const char* name;
        Set main;
        Set sidechain;
        int bufferChannels; // 0: as many as the layout has; fewer: a host that leaves the sidechain out
    };
    const Step steps[] = {
        { "every bus on", Set::stereo(), Set::stereo(), 0 },
        { "sidechain off", Set::stereo(), Set::disabled(), 0 },
        { "sidechain restored", Set::stereo(), Set::stereo(), 0 },
        { "sidechain on, host passes only the mains", Set::stereo(), Set::stereo(), 2 },
        { "sidechain on, host passes half of it", Set::stereo(), Set::stereo(), 3 },
        { "mono mains, no sidechain", Set::mono(), Set::disabled(), 0 },
        { "mono mains, mono sidechain", Set::mono(), Set::mono(), 0 },
        { "mono mains, stereo sidechain", Set::mono(), Set::stereo(), 0 },
        { "mono mains, host passes only the main", Set::mono(), Set::stereo(), 1 },
        { "back to stereo, sidechain off", Set::stereo(), Set::disabled(), 0 },
    };

    // One instance goes through all the steps, so each layout also meets what the previous one
    // left behind. Reordering the steps changes which transitions are tested.
    Processor p;
    applyBusyState (p);
    juce::Random random (9);
    juce::AudioBuffer<float> buffer;

    for (const auto& step : steps)
    {
        // A host changes the layout between release and prepare.
        p.releaseResources();
        ASSERT_TRUE (p.setBusesLayout (makeLayout (step.main, step.sidechain))) << step.name;
        p.setRateAndBufferSizeDetails (48000.0, 256);
        p.prepareToPlay (48000.0, 256);
        // The sidechain must add no outputs: stereo mains give 2 with or without it.
        ASSERT_EQ (p.getTotalNumOutputChannels(), step.main.size()) << step.name;

        // Fresh for each step, so the peak checked below cannot come from an earlier layout.
        OutputFaults faults;
        for (int block = 0; block < 24; ++block)
            processNoiseBlock (p, buffer, 256, random, faults, kNoiseAmplitude, step.bufferChannels);
        EXPECT_TRUE (faults.clean()) << step.name << ": " << faults.describe();
        // 0.001 is -60 dB relative to full scale, reached at least once within the step's 24
        // blocks.
        EXPECT_GT (faults.peak, 1.0e-3f) << step.name << " went silent";
    }
}

TEST (RobustThreads, StateRestoresAndParameterWritesWhileAudioRunsElsewhere)
{
    Processor p;
    p.setBusesLayout (makeLayout (Set::stereo(), Set::stereo()));
    p.setRateAndBufferSizeDetails (48000.0, 256);
    p.prepareToPlay (48000.0, 256);

    // Two states to switch between: the busy one and a random one.
    juce::MemoryBlock busyState, randomState;
    applyBusyState (p);
    p.getStateInformation (busyState);
    {
        // The random state is built in a separate instance, so p itself still holds the busy state
        // when the audio starts.
        Processor other;
        juce::Random random (5);
        for (auto* parameter : other.getParameters())
            parameter->setValueNotifyingHost (random.nextFloat());
        other.getStateInformation (randomState);
    }

    std::atomic<bool> stop { false };
    std::atomic<int> blocksDone { 0 };
    // Neither this nor the allocation count is atomic: the audio thread alone touches them until
    // join(), after which this thread may read them.
    OutputFaults faults;
    std::size_t allocations = 0;

    std::thread audio (
        [&]
        {
            juce::Random random (11);
            juce::AudioBuffer<float> buffer (hostBufferChannels (p), 256);
            juce::MidiBuffer midi;
            // Runs on until both conditions are met: if the writes finish after 50 blocks, another
            // 150 still follow.
            while (! stop.load() || blocksDone.load() < 200)
            {
                fillNoise (buffer, random);
                {
                    AllocationCounter counter;
                    p.processBlock (buffer, midi);
                    allocations += counter.count();
                }
                faults.scan (buffer, 2);
                ++blocksDone;
            }
        });

    juce::Random random (12);
    const auto& parameters = p.getParameters();
    for (int round = 0; round < 60; ++round)
    {
        // Of the 60 rounds, 20 restore: 0, 6, 12 and so on take the busy state, 3, 9, 15 and so on
        // the random one. The other 40 write all the parameters.
        if (round % 3 == 0)
        {
            const auto& state = round % 2 == 0 ? busyState : randomState;
            p.setStateInformation (state.getData(), (int) state.getSize());
        }
        else
        {
            for (auto* parameter : parameters)
                parameter->setValueNotifyingHost (randomNormalised (random));
        }
    }
    stop = true;
    // Must come before the checks and before the locals go, since the thread's lambda holds them
    // by reference.
    audio.join();

    EXPECT_GE (blocksDone.load(), 200);
    EXPECT_TRUE (faults.clean()) << faults.describe();
    EXPECT_EQ (allocations, 0u);
}
