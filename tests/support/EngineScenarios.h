#pragma once

#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"
#include "presets/FactoryPresetRegistry.h"

#include <array>
#include <cmath>
#include <vector>

// The engine loads that the benchmarks time and the render checksums pin down:
// one processor driven through its parameters the way a host does, fed from a
// seeded noise pool. Shared so that what is timed is exactly what is checked.
namespace EngineScenarios
{
namespace ID = OrvaneParamIDs;

constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kNumStages = 8;
constexpr int kNoiseLength = 1 << 16; // long enough that the input never repeats within a block sweep
constexpr double kPreRollSeconds = 0.5;

// Filter mode choice indices.
constexpr int kLowpass = 0;
constexpr int kPeak = 6;
constexpr int kHighShelf = 5;
constexpr int kComb = 7;
constexpr int kFormant = 8;
// The eight state-variable types: every mode except Comb and Formant.
constexpr std::array<int, kNumStages> kStateVariableModes { 0, 1, 2, 3, 4, 5, 6, 9 };

// Motion choice indices.
constexpr int kSine = 0;
constexpr int kTriangle = 1;
constexpr int kTargetFrequency = 0;
constexpr int kTargetStereoSkew = 1;
constexpr int kTargetFormantVowel = 3;
constexpr int kTargetGain = 4;
constexpr int kTargetM1Rate = 5;

// B4 runs at a higher rate with short blocks.
constexpr double kModeSwitchSampleRate = 96000.0;
constexpr int kModeSwitchBlockSize = 64;

// Seeded stereo noise that the scenarios copy from, so every block sees fresh input
// and the processed output never feeds back into the next block.
class NoisePool
{
public:
    explicit NoisePool (float amplitude)
    {
        juce::Random random (20240611);
        for (auto& channel : samples)
        {
            channel.resize ((size_t) kNoiseLength);
            for (auto& s : channel)
                s = (random.nextFloat() * 2.0f - 1.0f) * amplitude;
        }
    }

    void fill (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
    {
        for (int ch = 0; ch < 2; ++ch)
        {
            auto* dest = buffer.getWritePointer (ch);
            int pos = position;
            for (int i = 0; i < numSamples; ++i)
            {
                dest[i] = samples[(size_t) ch][(size_t) pos];
                pos = (pos + 1) & (kNoiseLength - 1);
            }
        }
        position = (position + numSamples) & (kNoiseLength - 1);
    }

private:
    std::array<std::vector<float>, 2> samples;
    int position = 0;
};

// One processor, its buffers and a way to set parameters the way a host does.
struct Rig
{
    Rig (double sampleRateToUse, int blockSizeToUse, float noiseAmplitude = 0.5f)
        : sampleRate (sampleRateToUse)
        , blockSize (blockSizeToUse)
        , noise (noiseAmplitude)
        , buffer (2, blockSizeToUse)
    {
    }

    void set (const juce::String& id, float value)
    {
        if (auto* param = processor.apvts.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (value));
        else
            missingParameter = id;
    }

    void setStage (int stageNumber, const char* suffix, float value)
    {
        set (ID::stageParam (stageNumber, suffix), value);
    }

    void prepare()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void processOneBlock()
    {
        noise.fill (buffer, blockSize);
        processor.processBlock (buffer, midi);
    }

    int preRollBlocks() const { return (int) std::ceil (kPreRollSeconds * sampleRate / blockSize); }

    void preRoll()
    {
        for (int i = preRollBlocks(); --i >= 0;)
            processOneBlock();
    }

    double sampleRate;
    int blockSize;
    TheOrvaneAudioProcessor processor;
    NoisePool noise;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::String missingParameter; // set when a scenario names a parameter the layout lacks
};

inline void enableStages (Rig& rig, int mode)
{
    for (int n = 1; n <= kNumStages; ++n)
    {
        rig.setStage (n, "_enabled", 1.0f);
        rig.setStage (n, "_filterMode", (float) mode);
    }
}

// B0 is the Init state as it loads.
inline void setUpInit (Rig&) {}

// B1: the eight state-variable types, Motion 1 Sine on Frequency, Motion 2 Triangle on
// Gain, stereo skew and the internal sidechain.
inline void setUpB1 (Rig& rig)
{
    rig.set (ID::sidechainEnabled, 1.0f);
    rig.set (ID::sidechainInputSource, 0.0f); // Internal

    for (int n = 1; n <= kNumStages; ++n)
    {
        rig.setStage (n, "_enabled", 1.0f);
        rig.setStage (n, "_filterMode", (float) kStateVariableModes[(size_t) (n - 1)]);
        rig.setStage (n, "_resonance", 2.0f);
        rig.setStage (n, "_gainDb", 6.0f);
        rig.setStage (n, "_stereoSkewOctaves", 0.5f);

        rig.setStage (n, "_motionSource", (float) kSine);
        rig.setStage (n, "_motionTarget", (float) kTargetFrequency);
        rig.setStage (n, "_modDepthHz", 400.0f);
        rig.setStage (n, "_motionAmount", 0.5f);

        rig.setStage (n, "_m2Enabled", 1.0f);
        rig.setStage (n, "_m2Source", (float) kTriangle);
        rig.setStage (n, "_m2Target", (float) kTargetGain);
        rig.setStage (n, "_m2MotionAmount", 0.5f);

        rig.set (ID::stagePrefixed ("stageSidechainEnabled", n), 1.0f);
    }
}

// B2: eight Formant stages with the vowel moving.
inline void setUpB2 (Rig& rig)
{
    enableStages (rig, kFormant);
    for (int n = 1; n <= kNumStages; ++n)
    {
        rig.setStage (n, "_motionSource", (float) kSine);
        rig.setStage (n, "_motionTarget", (float) kTargetFormantVowel);
        rig.setStage (n, "_motionAmount", 0.8f);
    }
}

// B3: eight Comb stages.
inline void setUpB3 (Rig& rig) { enableStages (rig, kComb); }

// B5 (and part of B4): Drift on with some stereo.
inline void setUpDrift (Rig& rig)
{
    rig.set (ID::driftEnabled, 1.0f);
    rig.set (ID::driftStereo, 50.0f);
}

// B4: every stage Formant (switched each block by ModeSwitcher) with Drift on.
inline void setUpB4 (Rig& rig)
{
    enableStages (rig, kFormant);
    setUpDrift (rig);
}

// Eight resonant low-passes, the load of the denormal scenario.
inline void setUpResonant (Rig& rig)
{
    enableStages (rig, kLowpass);
    for (int n = 1; n <= kNumStages; ++n)
        rig.setStage (n, "_resonance", 20.0f);
}

// Eight stages of one type spread an octave apart, gain +6 dB, left alone: no motion,
// sidechain off, drive 1 (the defaults). What a static equaliser does.
inline void setUpSettled (Rig& rig, int mode)
{
    enableStages (rig, mode);
    for (int n = 1; n <= kNumStages; ++n)
    {
        rig.setStage (n, "_octaveOffset", (float) n - 4.5f);
        rig.setStage (n, "_gainDb", 6.0f);
    }
}

// S1: eight settled Peak stages.
inline void setUpS1 (Rig& rig) { setUpSettled (rig, kPeak); }

// S3: eight settled Low Pass stages.
inline void setUpS3 (Rig& rig) { setUpSettled (rig, kLowpass); }

// Four Peak stages moved by a Motion 1 sine, on one target or on Frequency with a Motion 2
// triangle on a second: each motion target's cost beside the same motion on Frequency.
enum class MovingTargets
{
    frequency,
    gain,
    stereoSkew,
    frequencyAndM2Skew,
    frequencyAndM2Rate
};

constexpr MovingTargets kAllMovingTargets[] { MovingTargets::frequency, MovingTargets::gain, MovingTargets::stereoSkew,
                                              MovingTargets::frequencyAndM2Skew, MovingTargets::frequencyAndM2Rate };

inline const char* nameOf (MovingTargets targets)
{
    switch (targets)
    {
        case MovingTargets::frequency: return "M1Frequency";
        case MovingTargets::gain: return "M1Gain";
        case MovingTargets::stereoSkew: return "M1StereoSkew";
        case MovingTargets::frequencyAndM2Skew: return "M1Frequency_M2StereoSkew";
        case MovingTargets::frequencyAndM2Rate: return "M1Frequency_M2M1Rate";
    }
    return "";
}

inline void setUpMovingPeaks (Rig& rig, MovingTargets targets)
{
    const bool m1OnFrequency = targets != MovingTargets::gain && targets != MovingTargets::stereoSkew;
    const int m1Target = targets == MovingTargets::gain         ? kTargetGain
                         : targets == MovingTargets::stereoSkew ? kTargetStereoSkew
                                                                : kTargetFrequency;
    for (int n = 1; n <= 4; ++n)
    {
        rig.setStage (n, "_enabled", 1.0f);
        rig.setStage (n, "_filterMode", (float) kPeak);
        rig.setStage (n, "_octaveOffset", (float) n - 2.5f);
        rig.setStage (n, "_gainDb", 6.0f);
        rig.setStage (n, "_resonance", 2.0f);
        rig.setStage (n, "_motionSource", (float) kSine);
        rig.setStage (n, "_motionTarget", (float) m1Target);
        rig.setStage (n, "_modRateHz", 0.5f + 0.25f * (float) n);
        rig.setStage (n, "_modDepthHz", m1OnFrequency ? 300.0f : 0.0f);
        rig.setStage (n, "_motionAmount", m1OnFrequency ? 0.0f : 0.5f);
        if (targets == MovingTargets::frequencyAndM2Skew || targets == MovingTargets::frequencyAndM2Rate)
        {
            rig.setStage (n, "_m2Enabled", 1.0f);
            rig.setStage (n, "_m2Source", (float) kTriangle);
            rig.setStage (n, "_m2RateHz", 0.3f);
            rig.setStage (n, "_m2Target",
                          (float) (targets == MovingTargets::frequencyAndM2Skew ? kTargetStereoSkew : kTargetM1Rate));
            rig.setStage (n, "_m2MotionAmount", 0.5f);
        }
    }
}

// A factory preset, loaded as the preset strip loads it. A key the library lacks is
// reported as a missing parameter, so that nothing is timed or checked in its place.
inline void setUpFactoryPreset (Rig& rig, const juce::String& key)
{
    const auto text = FactoryPresetRegistry::getXmlForKey (key);
    if (! text || rig.processor.getPresetManager().loadPreset (*text, OrvanePresets::factory, key, {}) != 0)
        rig.missingParameter = "factory preset " + key;
}

// Flips every stage between Formant and High Shelf, as a host automating the mode
// before each block would.
class ModeSwitcher
{
public:
    explicit ModeSwitcher (Rig& rig)
    {
        for (int n = 1; n <= kNumStages; ++n)
            modeParams[(size_t) (n - 1)] = rig.processor.apvts.getParameter (ID::stageParam (n, "_filterMode"));

        formant = modeParams[0]->convertTo0to1 ((float) kFormant);
        highShelf = modeParams[0]->convertTo0to1 ((float) kHighShelf);
    }

    void switchModes()
    {
        useFormant = ! useFormant;
        for (auto* p : modeParams)
            p->setValueNotifyingHost (useFormant ? formant : highShelf);
    }

private:
    std::array<juce::RangedAudioParameter*, kNumStages> modeParams {};
    float formant = 0.0f;
    float highShelf = 0.0f;
    bool useFormant = false;
};
} // namespace EngineScenarios
