// Loads the built VST3 through the framework's VST3 hosting and treats it the way a
// strict host does, one case per run:
//
//   orvane_robust_host sweep|varying|overlong|reprepare|automation|state <vst3 bundle>
//
// Every block that comes back is checked: finite, no subnormals, within the output
// ceiling, and nothing allocated while the block was processed. Exit code 0 means
// every check passed.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_events/juce_events.h>

#include "HostChecks.h"

#include "support/AllocationCounter.h"
#include "support/OutputFaults.h"

#include <cmath>
#include <functional>
#include <iostream>
#include <map>
#include <vector>

namespace
{
constexpr float kNoiseAmplitude = 0.5f;

using HostChecks::check;
using HostChecks::failures;

using Instance = std::unique_ptr<juce::AudioPluginInstance>;

Instance load (const juce::File& bundle, double sampleRate, int blockSize)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    if (found.size() != 1)
    {
        check (false, "one plug-in type in " + bundle.getFullPathName());
        return nullptr;
    }

    juce::String error;
    auto instance = format.createInstanceFromDescription (*found[0], sampleRate, blockSize, error);
    if (instance == nullptr)
    {
        check (false, "instance created: " + error);
        return nullptr;
    }

    // Main stereo in and out plus the stereo sidechain: every input the plug-in reads gets noise.
    instance->enableAllBuses();
    return instance;
}

// Only prepareToPlay: the framework's VST3 hosting skips the plug-in's setup when
// the rate and size it is given are already its own, so a host that sets them first
// would leave the plug-in prepared for the old block size.
void prepare (juce::AudioPluginInstance& instance, double sampleRate, int blockSize)
{
    instance.prepareToPlay (sampleRate, blockSize);
}

// All eight stages on across the filter types, both motion layers, the sidechain on
// every stage and Drift on: the state that runs the most code. Continuous values go
// in as text in their own units, switches and choices as exact normalised values.
void applyBusyState (juce::AudioPluginInstance& instance)
{
    std::map<juce::String, juce::String> targets;
    const int modes[] = { 0, 1, 3, 4, 6, 7, 8, 9 }; // LP BP Notch LShelf Peak Comb Formant AllPass
    for (int n = 1; n <= 8; ++n)
    {
        const auto stage = "Stage " + juce::String (n);
        targets[stage + " Enabled"] = "#1";
        targets[stage + " Filter Mode"] = "#" + juce::String (modes[n - 1] / 9.0f, 9);
        targets[stage + " Offset (oct)"] = juce::String (n - 4);
        targets[stage + " Resonance"] = n % 2 == 0 ? "30" : "4";
        targets[stage + " Gain"] = "12";
        targets[stage + " Mod Depth"] = "1500";
        targets[stage + " M2 Enabled"] = "#1";
        targets[stage + " M2 Frequency Depth"] = "2000";
        targets[stage + " Motion Source"] = "#" + juce::String ((n % 7) / 6.0f, 9);
        targets[stage + " Motion Target"] = "#" + juce::String ((n % 5) / 4.0f, 9);
        targets[stage + " Motion Amount"] = n % 2 == 0 ? "#0" : "#1";
        targets[stage + " Sidechain Enable"] = "#1";
    }
    targets["Sidechain Enable"] = "#1";
    targets["Sidechain Input"] = "#1"; // External
    targets["Drift"] = "#1";
    targets["Drift Amount"] = "80";
    targets["Global M2 Enabled"] = "#1";

    HostChecks::applyTargets (instance, targets, "busy state");
}

// Processes blocks through the host: noise (or silence) on every input channel. The
// last block's input is kept so callers can compare.
struct Runner
{
    explicit Runner (juce::AudioPluginInstance& i)
        : instance (i)
    {
    }

    juce::AudioPluginInstance& instance;
    juce::Random random { 17 };
    juce::AudioBuffer<float> buffer, input;
    juce::MidiBuffer midi;
    OutputFaults faults;
    int blocksSinceRestart = 0;

    // After a prepare or reset: the framework's VST3 hosting sizes its own channel
    // lists in the first block, so allocations are counted from the second on.
    void restart()
    {
        faults = {};
        blocksSinceRestart = 0;
    }

    void block (int numSamples, float amplitude = kNoiseAmplitude)
    {
        const int channels = juce::jmax (instance.getTotalNumInputChannels(), instance.getTotalNumOutputChannels());
        buffer.setSize (channels, numSamples, false, false, true);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < numSamples; ++i)
                buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
        input.makeCopyOf (buffer, true);
        {
            AllocationCounter counter;
            instance.processBlock (buffer, midi);
            if (blocksSinceRestart++ > 0)
                faults.allocations += counter.count();
        }
        faults.scan (buffer, instance.getTotalNumOutputChannels());
    }

    // True when the main outputs are the main inputs, bit for bit.
    bool passedThrough() const
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < buffer.getNumSamples(); ++i)
                if (buffer.getSample (c, i) != input.getSample (c, i))
                    return false;
        return true;
    }

    // Noise in blocks of the given lengths for a tenth of a second (past Drift's base
    // delay, so the wet signal is out), then silence for the tails to decay to where
    // subnormals would appear.
    void run (const std::vector<int>& lengths, int silentBlock)
    {
        const int noiseSamples = (int) (0.1 * instance.getSampleRate());
        for (int done = 0, round = 0; done < noiseSamples || round == 0; ++round)
            for (int length : lengths)
            {
                block (length);
                done += length;
            }
        for (int done = 0; done < 4096; done += silentBlock)
            block (silentBlock, 0.0f);
    }
};

void checkRun (const OutputFaults& faults, const juce::String& what)
{
    check (faults.clean(), what + ": " + juce::String (faults.describe()));
    check (faults.peak > 1.0e-3f, what + ": makes sound (peak " + juce::String (faults.peak, 4) + ")");
}

int sweep (const juce::File& bundle)
{
    auto instance = load (bundle, 44100.0, 512);
    if (instance == nullptr)
        return 1;
    applyBusyState (*instance);

    for (double rate : { 22050.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0 })
        for (int blockSize : { 1, 16, 64, 256, 512, 1024, 4096 })
        {
            instance->releaseResources();
            prepare (*instance, rate, blockSize);
            Runner runner { *instance };
            runner.run ({ blockSize }, blockSize);
            checkRun (runner.faults, juce::String (rate) + " Hz, block " + juce::String (blockSize));
        }
    instance->releaseResources();
    return failures == 0 ? 0 : 1;
}

int varying (const juce::File& bundle)
{
    struct Case
    {
        const char* name;
        int preparedBlock;
        std::vector<int> lengths;
    };
    const Case cases[] = {
        { "varying within 512", 512, { 512, 1, 7, 0, 300, 511, 2, 128, 0, 512, 33 } },
        { "varying within 4096", 4096, { 4096, 1, 4095, 17, 2048, 0, 1000, 64 } },
        { "prepared for 1", 1, { 1, 0, 1 } },
    };

    for (double rate : { 44100.0, 192000.0 })
        for (const auto& c : cases)
        {
            auto instance = load (bundle, rate, c.preparedBlock);
            if (instance == nullptr)
                return 1;
            applyBusyState (*instance);
            prepare (*instance, rate, c.preparedBlock);
            Runner runner { *instance };
            runner.run (c.lengths, c.preparedBlock);
            checkRun (runner.faults, juce::String (c.name) + " at " + juce::String (rate) + " Hz");
            instance->releaseResources();
        }
    return failures == 0 ? 0 : 1;
}

// Blocks longer than the host set up, as some hosts send anyway: in the default
// state every block still passes through bit for bit, in the busy state it stays clean.
int overlong (const juce::File& bundle)
{
    struct Case
    {
        const char* name;
        int preparedBlock;
        std::vector<int> lengths;
    };
    const Case cases[] = {
        { "prepared for 64", 64, { 64, 65, 1000, 4096, 1, 127, 64 } },
        { "prepared for 256", 256, { 8192, 3, 4097 } },
        { "prepared for 1", 1, { 2, 17, 256, 1 } },
    };

    for (const bool busy : { false, true })
        for (double rate : { 44100.0, 192000.0 })
            for (const auto& c : cases)
            {
                auto instance = load (bundle, rate, c.preparedBlock);
                if (instance == nullptr)
                    return 1;
                if (busy)
                    applyBusyState (*instance);
                prepare (*instance, rate, c.preparedBlock);

                const auto what = juce::String (busy ? "busy" : "default") + " state, " + c.name + " at "
                                  + juce::String (rate) + " Hz";
                Runner runner { *instance };
                if (busy)
                {
                    runner.run (c.lengths, c.preparedBlock);
                    checkRun (runner.faults, what);
                }
                else
                {
                    bool passedThrough = true;
                    for (int length : c.lengths)
                    {
                        runner.block (length);
                        passedThrough = passedThrough && runner.passedThrough();
                    }
                    check (passedThrough, what + ": passes through bit for bit");
                    check (runner.faults.clean(), what + ": " + juce::String (runner.faults.describe()));
                }
                instance->releaseResources();
            }
    return failures == 0 ? 0 : 1;
}

// Prepares again at other rates and sizes without releasing, and resets, while audio
// runs. In the default state every block must still pass through bit for bit; in the
// busy state it must stay clean.
int reprepare (const juce::File& bundle)
{
    struct Step
    {
        const char* name;
        double rate; // 0: reset() instead of prepareToPlay
        int blockSize;
    };
    const Step steps[] = {
        { "44.1k/512", 44100.0, 512 }, { "96k/1024", 96000.0, 1024 },   { "reset", 0.0, 1024 },
        { "22.05k/64", 22050.0, 64 },  { "192k/4096", 192000.0, 4096 }, { "reset again", 0.0, 4096 },
        { "48k/1", 48000.0, 1 },       { "88.2k/256", 88200.0, 256 },
    };

    for (const bool busy : { false, true })
    {
        auto instance = load (bundle, 44100.0, 512);
        if (instance == nullptr)
            return 1;
        if (busy)
            applyBusyState (*instance);
        Runner runner { *instance };

        for (const auto& step : steps)
        {
            if (step.rate > 0.0)
                prepare (*instance, step.rate, step.blockSize);
            else
                instance->reset();

            // Longer than Drift's base delay, for the busy state's wet signal to come out.
            const auto what = juce::String (busy ? "busy" : "default") + " state, " + step.name;
            runner.restart();
            bool passedThrough = true;
            for (int done = 0; done < (int) (0.15 * instance->getSampleRate()); done += step.blockSize)
            {
                runner.block (step.blockSize);
                passedThrough = passedThrough && runner.passedThrough();
            }

            if (busy)
            {
                checkRun (runner.faults, what);
            }
            else
            {
                check (passedThrough, what + ": passes through bit for bit");
                check (runner.faults.clean(), what + ": " + juce::String (runner.faults.describe()));
            }
        }
        instance->releaseResources();
    }
    return failures == 0 ? 0 : 1;
}

// A normalised value as an automation lane sends it: mostly anywhere, often at an end.
float randomNormalised (juce::Random& random)
{
    const float pick = random.nextFloat();
    if (pick < 0.15f)
        return 0.0f;
    if (pick < 0.30f)
        return 1.0f;
    return random.nextFloat();
}

// Every parameter, switches and choices included, moved to a random value every 32
// samples through the host's parameter objects.
int automation (const juce::File& bundle)
{
    auto instance = load (bundle, 48000.0, 512);
    if (instance == nullptr)
        return 1;
    applyBusyState (*instance);
    prepare (*instance, 48000.0, 512);

    const auto& parameters = instance->getParameters();
    check (parameters.size() > 200, "the host sees the parameters (" + juce::String (parameters.size()) + ")");

    juce::Random random (20261216);
    Runner runner { *instance };
    constexpr int kBlocks = 3000;
    for (int block = 0; block < kBlocks; ++block)
    {
        for (auto* p : parameters)
            p->setValue (randomNormalised (random));
        runner.block (32);
    }
    check (runner.faults.clean(), juce::String (kBlocks) + " blocks of 32 samples under automation: "
                                      + juce::String (runner.faults.describe()));

    int outOfRange = 0;
    juce::String firstOutOfRange;
    for (auto* p : parameters)
    {
        const float v = p->getValue();
        if (! (v >= 0.0f && v <= 1.0f) && outOfRange++ == 0)
            firstOutOfRange = p->getName (64) + " = " + juce::String (v);
    }
    check (outOfRange == 0, "every parameter reads back within its range " + firstOutOfRange);

    // The automation may leave the plug-in anywhere; it must still pass a clean second.
    runner.restart();
    runner.run ({ 512 }, 512);
    check (runner.faults.clean(),
           "processing after the automation stays clean: " + juce::String (runner.faults.describe()));
    instance->releaseResources();
    return failures == 0 ? 0 : 1;
}

// Random values → save → restore into a fresh instance → save: the same bytes, and
// every parameter back on its value.
int state (const juce::File& bundle)
{
    for (int seed : { 1, 2, 77, 4242 })
    {
        const auto what = "seed " + juce::String (seed);
        auto source = load (bundle, 48000.0, 512);
        auto restored = load (bundle, 48000.0, 512);
        if (source == nullptr || restored == nullptr)
            return 1;

        juce::Random random (seed);
        for (auto* p : source->getParameters())
            p->setValue (random.nextFloat());
        // The plug-in takes the host's parameter changes with the next block.
        prepare (*source, 48000.0, 512);
        Runner { *source }.block (512);

        juce::MemoryBlock saved, savedAgain;
        source->getStateInformation (saved);
        restored->setStateInformation (saved.getData(), (int) saved.getSize());
        restored->getStateInformation (savedAgain);
        check (saved == savedAgain, what + ": the restored state saves the same bytes ("
                                        + juce::String ((int) saved.getSize()) + " and "
                                        + juce::String ((int) savedAgain.getSize()) + ")");

        const auto& before = source->getParameters();
        const auto& after = restored->getParameters();
        // The host still holds the raw values it sent, while the plug-in keeps stepped
        // values on their step: a value is back when the plug-in shows it the same, or
        // when a continuous one differs only by the rounding of its unit conversion.
        int off = 0;
        juce::String firstOff;
        for (int i = 0; i < juce::jmin (before.size(), after.size()); ++i)
        {
            const auto sent = before[i]->getText (before[i]->getValue(), 64);
            const auto back = after[i]->getText (after[i]->getValue(), 64);
            const bool same = sent == back || std::abs (before[i]->getValue() - after[i]->getValue()) <= 1.0e-5f;
            if (! same && off++ == 0)
                firstOff = before[i]->getName (64) + ": " + sent + " became " + back;
        }
        check (before.size() == after.size() && off == 0,
               what + ": every parameter comes back (" + juce::String (off) + " off) " + firstOff);
    }
    return failures == 0 ? 0 : 1;
}
} // namespace

int main (int argc, char** argv)
{
    HostChecks::reportBrokenPipes();

    if (argc < 3)
    {
        std::cerr << "usage: orvane_robust_host sweep|varying|overlong|reprepare|automation|state <vst3 bundle>"
                  << std::endl;
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juceInitialiser;
    const juce::String mode (argv[1]);
    const juce::File bundle (juce::String::fromUTF8 (argv[2]));
    const std::map<juce::String, std::function<int (const juce::File&)>> cases {
        { "sweep", sweep },         { "varying", varying },       { "overlong", overlong },
        { "reprepare", reprepare }, { "automation", automation }, { "state", state }
    };
    const auto it = cases.find (mode);
    if (it == cases.end())
    {
        std::cerr << "unknown case " << mode << std::endl;
        return 2;
    }
    return it->second (bundle);
}
