#pragma once

#include "engine/output/OutputSafetyCeiling.h"
#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"
#include "support/AllocationCounter.h"
#include "support/OutputFaults.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

// What a strict host does to the processor, and what it checks on every block.
namespace RobustTest
{
using Processor = TheOrvaneAudioProcessor;
using Set = juce::AudioChannelSet;

constexpr float kCeiling = OutputSafetyCeiling::kThreshold;
static_assert (OutputFaults::kCeiling == kCeiling);
constexpr float kNoiseAmplitude = 0.5f;

inline void setPlain (Processor& p, const juce::String& id, float value)
{
    auto* parameter = p.apvts.getParameter (id);
    ASSERT_NE (parameter, nullptr) << id;
    parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
}

// All eight stages on across the filter types, both motions, the sidechain
// driving every stage and Drift on: the state that exercises the most code.
inline void applyBusyState (Processor& p)
{
    namespace ID = OrvaneParamIDs;
    using ID::stageParam;
    using ID::stagePrefixed;

    // Lowpass, Bandpass, Notch, Low Shelf, Peak, Comb, Formant, All Pass.
    const int modes[] = { 0, 1, 3, 4, 6, 7, 8, 9 };

    for (int n = 1; n <= 8; ++n)
    {
        setPlain (p, stageParam (n, "_enabled"), 1.0f);
        setPlain (p, stageParam (n, "_filterMode"), (float) modes[n - 1]);
        setPlain (p, stageParam (n, "_octaveOffset"), -3.0f + 0.8f * (float) n);
        setPlain (p, stageParam (n, "_resonance"), n % 2 == 0 ? 30.0f : 4.0f);
        setPlain (p, stageParam (n, "_drive"), 3.0f);
        setPlain (p, stageParam (n, "_gainDb"), 12.0f);
        setPlain (p, stageParam (n, "_modRateHz"), 0.5f * (float) n);
        setPlain (p, stageParam (n, "_modDepthHz"), 1500.0f);
        setPlain (p, stageParam (n, "_motionSource"), (float) ((n - 1) % 7));
        setPlain (p, stageParam (n, "_motionTarget"), (float) ((n - 1) % 5));
        setPlain (p, stageParam (n, "_motionAmount"), 0.8f);
        setPlain (p, stageParam (n, "_combFeedback"), 0.9f);
        setPlain (p, stageParam (n, "_stereoSkewOctaves"), 1.0f);
        setPlain (p, stageParam (n, "_m2Enabled"), 1.0f);
        setPlain (p, stageParam (n, "_m2Source"), (float) (n % 7));
        setPlain (p, stageParam (n, "_m2Target"), (float) (n % 7));
        setPlain (p, stageParam (n, "_m2RateHz"), 3.0f);
        setPlain (p, stageParam (n, "_m2FrequencyDepthHz"), 2000.0f);
        setPlain (p, stageParam (n, "_m2MotionAmount"), -0.7f);
        setPlain (p, stagePrefixed ("stageSidechainEnabled", n), 1.0f);
        setPlain (p, stagePrefixed ("stageSidechainTarget", n), (float) (n % 5));
        setPlain (p, stagePrefixed ("stageSidechainDepthPercent", n), 80.0f);
    }

    setPlain (p, ID::globalDrive, 4.0f);
    setPlain (p, ID::globalM2Enabled, 1.0f);
    setPlain (p, ID::sidechainEnabled, 1.0f);
    setPlain (p, ID::sidechainInputSource, 1.0f);
    setPlain (p, ID::sidechainThresholdDb, -40.0f);
    setPlain (p, ID::outputTrimDb, 12.0f);
    setPlain (p, ID::driftEnabled, 1.0f);
    setPlain (p, ID::driftAmount, 80.0f);
    setPlain (p, ID::driftFlutter, 60.0f);
    setPlain (p, ID::driftStereo, 50.0f);
}

inline juce::AudioProcessor::BusesLayout makeLayout (Set main, Set sidechain)
{
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add (main);
    layout.inputBuses.add (sidechain);
    layout.outputBuses.add (main);
    return layout;
}

// The channel count a host hands to processBlock for the current layout.
inline int hostBufferChannels (const Processor& p)
{
    return std::max (p.getTotalNumInputChannels(), p.getTotalNumOutputChannels());
}

inline void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float amplitude = kNoiseAmplitude)
{
    for (int c = 0; c < buffer.getNumChannels(); ++c)
    {
        auto* data = buffer.getWritePointer (c);
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            data[i] = amplitude * (2.0f * random.nextFloat() - 1.0f);
    }
}

// Processes one host block of the given length (noise on every input channel,
// sidechain included), counts what processBlock allocates and scans what comes out.
inline void processNoiseBlock (Processor& p, juce::AudioBuffer<float>& scratch, int numSamples, juce::Random& random,
                               OutputFaults& faults, float amplitude = kNoiseAmplitude, int channels = 0)
{
    if (channels <= 0)
        channels = hostBufferChannels (p);
    scratch.setSize (channels, numSamples, false, false, true);
    fillNoise (scratch, random, amplitude);
    juce::MidiBuffer midi;
    {
        AllocationCounter counter;
        p.processBlock (scratch, midi);
        faults.allocations += counter.count();
    }
    faults.scan (scratch, p.getTotalNumOutputChannels());
}
} // namespace RobustTest
