#include <benchmark/benchmark.h>

#include "engine/PluginProcessor.h"
#include "params/OrvaneParamIDs.h"

#include "BenchSummary.h"

#include <array>
#include <cmath>
#include <vector>

namespace
{
namespace ID = OrvaneParamIDs;

constexpr double kSampleRate = 48000.0;
constexpr int kBlockSize = 512;
constexpr int kNumStages = 8;
constexpr int kNoiseLength = 1 << 16; // long enough that the input never repeats within a block sweep
constexpr double kPreRollSeconds = 0.5;

// Filter mode choice indices.
constexpr int kLowpass = 0;
constexpr int kHighShelf = 5;
constexpr int kComb = 7;
constexpr int kFormant = 8;
// The eight state-variable types: every mode except Comb and Formant.
constexpr std::array<int, kNumStages> kStateVariableModes { 0, 1, 2, 3, 4, 5, 6, 9 };

// Motion choice indices.
constexpr int kSine = 0;
constexpr int kTriangle = 1;
constexpr int kTargetFrequency = 0;
constexpr int kTargetFormantVowel = 3;
constexpr int kTargetGain = 4;

// Seeded stereo noise that the benchmarks copy from, so every block sees fresh input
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
        : sampleRate (sampleRateToUse), blockSize (blockSizeToUse), noise (noiseAmplitude),
          buffer (2, blockSizeToUse)
    {
    }

    void set (const juce::String& id, float value)
    {
        if (auto* param = processor.apvts.getParameter (id))
            param->setValueNotifyingHost (param->convertTo0to1 (value));
        else
            missingParameter = id;
    }

    void setStage (int stageNumber, const char* suffix, float value) { set (ID::stageParam (stageNumber, suffix), value); }

    void prepare()
    {
        processor.setRateAndBufferSizeDetails (sampleRate, blockSize);
        processor.prepareToPlay (sampleRate, blockSize);
    }

    void processOneBlock()
    {
        noise.fill (buffer, blockSize);
        processor.processBlock (buffer, midi);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    void preRoll()
    {
        const int blocks = (int) std::ceil (kPreRollSeconds * sampleRate / blockSize);
        for (int i = 0; i < blocks; ++i)
            processOneBlock();
    }

    double sampleRate;
    int blockSize;
    TheOrvaneAudioProcessor processor;
    NoisePool noise;
    juce::AudioBuffer<float> buffer;
    juce::MidiBuffer midi;
    juce::String missingParameter; // set when a scenario names a parameter the layout lacks

    // A scenario that could not be set up is reported as an error instead of timing the wrong thing.
    bool failed (benchmark::State& state) const
    {
        if (missingParameter.isEmpty())
            return false;
        state.SkipWithError (("unknown parameter " + missingParameter).toRawUTF8());
        return true;
    }
};

void enableStages (Rig& rig, int mode)
{
    for (int n = 1; n <= kNumStages; ++n)
    {
        rig.setStage (n, "_enabled", 1.0f);
        rig.setStage (n, "_filterMode", (float) mode);
    }
}

void setUpB1 (Rig& rig)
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

void setUpB2 (Rig& rig)
{
    enableStages (rig, kFormant);
    for (int n = 1; n <= kNumStages; ++n)
    {
        rig.setStage (n, "_motionSource", (float) kSine);
        rig.setStage (n, "_motionTarget", (float) kTargetFormantVowel);
        rig.setStage (n, "_motionAmount", 0.8f);
    }
}

void setUpB3 (Rig& rig) { enableStages (rig, kComb); }

void setUpDrift (Rig& rig)
{
    rig.set (ID::driftEnabled, 1.0f);
    rig.set (ID::driftStereo, 50.0f);
}

void setUpResonant (Rig& rig)
{
    enableStages (rig, kLowpass);
    for (int n = 1; n <= kNumStages; ++n)
        rig.setStage (n, "_resonance", 20.0f);
}

// Per-frame counters: ns per stereo sample frame and the share of one core in percent,
// both from CPU time.
void addCounters (benchmark::State& state, double sampleRate, double framesPerIteration)
{
    using benchmark::Counter;
    const auto flags = Counter::Flags (Counter::kIsIterationInvariantRate | Counter::kInvert);
    state.counters[BenchSummary::kNsPerSample] = Counter (framesPerIteration * 1.0e-9, flags);
    state.counters[BenchSummary::kCorePercent] = Counter (framesPerIteration / sampleRate / 100.0, flags);
}

template <typename SetUp>
void runScenario (benchmark::State& state, SetUp setUp, double sampleRate, int blockSize)
{
    Rig rig (sampleRate, blockSize);
    setUp (rig);
    if (rig.failed (state))
        return;
    rig.prepare();
    rig.preRoll();

    for (auto _ : state)
        rig.processOneBlock();

    addCounters (state, sampleRate, blockSize);
}

// ---- R: eight serial trapezoidal state-variable low-passes, stereo ----
//
// The least this filter structure costs: per stage and sample one tangent (in double,
// as the engine's coefficients are), shared by both channels, and the two-integrator
// update per channel. The cutoff glides every sample so the tangent cannot be hoisted.
class ReferenceChain
{
public:
    explicit ReferenceChain (double sampleRateToUse) : sampleRate (sampleRateToUse)
    {
        for (size_t s = 0; s < (size_t) kNumStages; ++s)
        {
            lowHz[s] = 200.0 * std::pow (2.0, (double) s * 0.7);
            cutoffHz[s] = lowHz[s];
        }
    }

    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
    {
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getWritePointer (1);
        const double piOverRate = juce::MathConstants<double>::pi / sampleRate;
        // The glide heads up and down on alternate blocks, like a slowly moving control.
        const double targetFactor = rising ? 1.5 : 1.0;
        rising = ! rising;

        for (int i = 0; i < numSamples; ++i)
        {
            float l = left[i];
            float r = right[i];

            for (size_t s = 0; s < (size_t) kNumStages; ++s)
            {
                cutoffHz[s] += (lowHz[s] * targetFactor - cutoffHz[s]) * 0.0005;
                const auto g = (float) std::tan (cutoffHz[s] * piOverRate);
                const float a1 = 1.0f / (1.0f + g * (g + kDamping));
                const float a2 = g * a1;
                const float a3 = g * a2;

                l = step (s, 0, l, a1, a2, a3);
                r = step (s, 1, r, a1, a2, a3);
            }

            left[i] = l;
            right[i] = r;
        }
    }

private:
    float step (size_t stage, size_t channel, float v0, float a1, float a2, float a3) noexcept
    {
        auto& ic1 = ic1eq[stage][channel];
        auto& ic2 = ic2eq[stage][channel];
        const float v3 = v0 - ic2;
        const float v1 = a1 * ic1 + a2 * v3;
        const float v2 = ic2 + a2 * ic1 + a3 * v3;
        ic1 = 2.0f * v1 - ic1;
        ic2 = 2.0f * v2 - ic2;
        return v2;
    }

    static constexpr float kDamping = 1.0f / 0.70710678f; // k = 1 / q

    double sampleRate;
    bool rising = true;
    std::array<double, kNumStages> lowHz {};
    std::array<double, kNumStages> cutoffHz {};
    std::array<std::array<float, 2>, kNumStages> ic1eq {};
    std::array<std::array<float, 2>, kNumStages> ic2eq {};
};

void BM_R_Reference (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    NoisePool noise (0.5f);
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    ReferenceChain chain (kSampleRate);

    for (int i = 0; i < 100; ++i)
    {
        noise.fill (buffer, kBlockSize);
        chain.process (buffer, kBlockSize);
    }

    for (auto _ : state)
    {
        noise.fill (buffer, kBlockSize);
        chain.process (buffer, kBlockSize);
        benchmark::DoNotOptimize (buffer.getReadPointer (0));
        benchmark::ClobberMemory();
    }

    addCounters (state, kSampleRate, kBlockSize);
}

void BM_B0_Init (benchmark::State& state)
{
    runScenario (state, [] (Rig&) {}, kSampleRate, kBlockSize);
}

void BM_B1_StateVariableMotion (benchmark::State& state)
{
    runScenario (state, setUpB1, kSampleRate, kBlockSize);
}

void BM_B2_FormantVowelMotion (benchmark::State& state)
{
    runScenario (state, setUpB2, kSampleRate, kBlockSize);
}

void BM_B3_Comb (benchmark::State& state)
{
    runScenario (state, setUpB3, kSampleRate, kBlockSize);
}

// Every stage flips Formant <-> High Shelf before each block, as a host automating the
// mode would; the parameter writes are part of the measured time.
void BM_B4_ModeSwitchDrift (benchmark::State& state)
{
    constexpr double sampleRate = 96000.0;
    constexpr int blockSize = 64;
    Rig rig (sampleRate, blockSize);
    enableStages (rig, kFormant);
    setUpDrift (rig);
    if (rig.failed (state))
        return;
    rig.prepare();

    std::array<juce::RangedAudioParameter*, kNumStages> modeParams {};
    for (int n = 1; n <= kNumStages; ++n)
        modeParams[(size_t) (n - 1)] = rig.processor.apvts.getParameter (ID::stageParam (n, "_filterMode"));

    const float formant = modeParams[0]->convertTo0to1 ((float) kFormant);
    const float highShelf = modeParams[0]->convertTo0to1 ((float) kHighShelf);
    bool useFormant = false;

    auto switchModes = [&]
    {
        useFormant = ! useFormant;
        for (auto* p : modeParams)
            p->setValueNotifyingHost (useFormant ? formant : highShelf);
    };

    const int preRollBlocks = (int) std::ceil (kPreRollSeconds * sampleRate / blockSize);
    for (int i = 0; i < preRollBlocks; ++i)
    {
        switchModes();
        rig.processOneBlock();
    }

    for (auto _ : state)
    {
        switchModes();
        rig.processOneBlock();
    }

    addCounters (state, sampleRate, blockSize);
}

void BM_B5_DriftAlone (benchmark::State& state)
{
    runScenario (state, setUpDrift, kSampleRate, kBlockSize);
}

// B1's load at block sizes 32 .. 2048: the cost per sample should not depend on it.
void BM_BlockSize (benchmark::State& state)
{
    runScenario (state, setUpB1, kSampleRate, (int) state.range (0));
}

// Eight resonant low-passes: 30 s of loud noise, against 30 s of silence that follows
// loud noise (the filters ring down through the denormal range).
constexpr double kDenormalSeconds = 30.0;

void BM_Denormals_LoudNoise (benchmark::State& state)
{
    Rig rig (kSampleRate, kBlockSize, 1.0f);
    setUpResonant (rig);
    if (rig.failed (state))
        return;
    rig.prepare();
    rig.preRoll();

    const int blocks = (int) (kDenormalSeconds * kSampleRate / kBlockSize);
    for (auto _ : state)
        for (int b = 0; b < blocks; ++b)
            rig.processOneBlock();

    addCounters (state, kSampleRate, (double) blocks * kBlockSize);
}

void BM_Denormals_SilenceAfterNoise (benchmark::State& state)
{
    Rig rig (kSampleRate, kBlockSize, 1.0f);
    setUpResonant (rig);
    if (rig.failed (state))
        return;
    rig.prepare();

    const int blocks = (int) (kDenormalSeconds * kSampleRate / kBlockSize);
    for (auto _ : state)
    {
        state.PauseTiming();
        rig.preRoll(); // loud noise fills every filter state
        state.ResumeTiming();

        for (int b = 0; b < blocks; ++b)
        {
            rig.buffer.clear();
            rig.processor.processBlock (rig.buffer, rig.midi);
            benchmark::DoNotOptimize (rig.buffer.getReadPointer (0));
            benchmark::ClobberMemory();
        }
    }

    addCounters (state, kSampleRate, (double) blocks * kBlockSize);
}
} // namespace

// R first, so that every later scenario's ratio comes from the same run.
BENCHMARK (BM_R_Reference);
BENCHMARK (BM_B0_Init);
BENCHMARK (BM_B1_StateVariableMotion);
BENCHMARK (BM_B2_FormantVowelMotion);
BENCHMARK (BM_B3_Comb);
BENCHMARK (BM_B4_ModeSwitchDrift);
BENCHMARK (BM_B5_DriftAlone);
BENCHMARK (BM_BlockSize)->RangeMultiplier (2)->Range (32, 2048);
BENCHMARK (BM_Denormals_LoudNoise)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Denormals_SilenceAfterNoise)->Unit (benchmark::kMillisecond);
