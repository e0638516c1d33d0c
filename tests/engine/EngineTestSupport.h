#pragma once

#include "engine/stages/OrvaneBand.h"
#include "engine/stages/OrvaneChain.h"
#include "engine/PluginProcessor.h"
#include "params/OrvaneParameterTable.h"
#include "support/ProcessorProbe.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

// Drives the engine through the raw parameter values the audio thread reads,
// so the tests do not depend on the parameter layout's ranges or defaults.
namespace EngineTest
{
using Processor = TheOrvaneAudioProcessor;

inline void setGlobal (Processor& p, Processor::GlobalParam index, float value)
{
    ProcessorProbe (p).globalParamPointers[(size_t) index]->store (value);
}

inline void setStage (Processor& p, int stage, Processor::StageParam index, float value)
{
    ProcessorProbe (p).stageParamPointers[(size_t) stage][(size_t) index]->store (value);
}

// The raw values of a stage at its parameter defaults.
inline StageRawValues defaultStageRaw()
{
    StageRawValues raw {};
    for (int e = 0; e < Processor::kNumStageParamPointers; ++e)
        raw[(size_t) e] = OrvaneParameters::spec ((Processor::StageParam) e).defaultValue;
    return raw;
}

// Every raw value of the processor at its parameter default.
inline void applyDefaults (Processor& p)
{
    for (int i = 0; i < Processor::kNumGlobalParamPointers; ++i)
        setGlobal (p, (Processor::GlobalParam) i, OrvaneParameters::spec ((Processor::GlobalParam) i).defaultValue);

    const auto raw = defaultStageRaw();
    for (int s = 0; s < OrvaneChain::kNumStages; ++s)
        for (int e = 0; e < Processor::kNumStageParamPointers; ++e)
            setStage (p, s, (Processor::StageParam) e, raw[(size_t) e]);
}

// A deterministic test signal in [-amplitude, amplitude].
inline juce::AudioBuffer<float> noise (int channels, int samples, float amplitude, int seed = 1)
{
    juce::Random random (seed);
    juce::AudioBuffer<float> buffer (channels, samples);
    for (int c = 0; c < channels; ++c)
        for (int i = 0; i < samples; ++i)
            buffer.setSample (c, i, amplitude * (2.0f * random.nextFloat() - 1.0f));
    return buffer;
}

inline bool bitIdentical (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return false;
    for (int c = 0; c < a.getNumChannels(); ++c)
        if (std::memcmp (a.getReadPointer (c), b.getReadPointer (c), sizeof (float) * (size_t) a.getNumSamples()) != 0)
            return false;
    return true;
}

// A band prepared at a rate with its smoothers at rest on the given raw values
// (the second prepare snaps every glide to the settings the first pass stored).
inline void settleBand (OrvaneBand& band, const StageRawValues& raw, double rate, const BlockSnapshot& snapshot = {})
{
    band.prepare (rate, 512, 2);
    band.runFirstPass (raw, snapshot, true);
    band.prepare (rate, 512, 2);
    band.runFirstPass (raw, snapshot, true);
}
} // namespace EngineTest
