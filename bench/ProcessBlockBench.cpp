#include <benchmark/benchmark.h>

#include "support/EngineScenarios.h"

#include "BenchSummary.h"
#include "EngineLoads.h"

#include <array>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace
{
using namespace EngineScenarios;

// Processes one block and keeps the compiler from dropping the result.
void processTimedBlock (Rig& rig)
{
    rig.processOneBlock();
    benchmark::DoNotOptimize (rig.buffer.getReadPointer (0));
    benchmark::ClobberMemory();
}

// A scenario that could not be set up is reported as an error instead of timing the wrong thing.
bool failed (const Rig& rig, benchmark::State& state)
{
    if (rig.missingParameter.isEmpty())
        return false;
    state.SkipWithError (("unknown parameter " + rig.missingParameter).toRawUTF8());
    return true;
}

void preRoll (Rig& rig)
{
    for (int i = rig.preRollBlocks(); --i >= 0;)
        processTimedBlock (rig);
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
    if (failed (rig, state))
        return;
    rig.prepare();
    preRoll (rig);

    for (auto _ : state)
        processTimedBlock (rig);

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
    explicit ReferenceChain (double sampleRateToUse)
        : sampleRate (sampleRateToUse)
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

// A plain reference chain over the same noise and block size as the scenarios.
template <typename Chain>
void runReferenceChain (benchmark::State& state)
{
    juce::ScopedNoDenormals noDenormals;
    NoisePool noise (0.5f);
    juce::AudioBuffer<float> buffer (2, kBlockSize);
    Chain chain (kSampleRate);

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

void BM_R_Reference (benchmark::State& state) { runReferenceChain<ReferenceChain> (state); }

// ---- Rs: eight serial stereo state-variable peaking filters, coefficients fixed ----
//
// The floor any static equaliser pays: per stage, sample and channel one step of the
// same trapezoidal state-variable filter and the peak's sum, with the coefficients
// computed once. Plain scalar code, no tricks.
class StaticPeakChain
{
public:
    explicit StaticPeakChain (double sampleRate)
    {
        const double gainDb = 6.0, q = 1.0;
        const double amplitude = std::pow (10.0, gainDb / 40.0);
        for (size_t s = 0; s < (size_t) kNumStages; ++s)
        {
            const double hz = 1000.0 * std::pow (2.0, (double) s - 3.5);
            const double g = std::tan (juce::MathConstants<double>::pi * hz / sampleRate);
            const double k = 1.0 / (q * amplitude);
            auto& stage = stages[s];
            stage.g = (float) g;
            stage.k = (float) k;
            stage.a1 = (float) (1.0 / (1.0 + g * k + g * g));
            stage.bandGain = (float) ((amplitude - 1.0 / amplitude) / q);
        }
    }

    void process (juce::AudioBuffer<float>& buffer, int numSamples) noexcept
    {
        for (int channel = 0; channel < 2; ++channel)
        {
            auto* samples = buffer.getWritePointer (channel);
            for (int i = 0; i < numSamples; ++i)
            {
                float x = samples[i];
                for (auto& stage : stages)
                {
                    float& s1 = stage.s1[channel];
                    float& s2 = stage.s2[channel];
                    const float high = (x - (stage.g + stage.k) * s1 - s2) * stage.a1;
                    const float band = s1 + stage.g * high;
                    const float low = s2 + stage.g * band;
                    s1 = band + stage.g * high;
                    s2 = low + stage.g * band;
                    x = x + stage.bandGain * band;
                }
                samples[i] = x;
            }
        }
    }

private:
    struct Stage
    {
        float g = 0.0f, k = 1.0f, a1 = 1.0f, bandGain = 0.0f;
        float s1[2] {}, s2[2] {};
    };
    std::array<Stage, kNumStages> stages {};
};

void BM_Rs_StaticReference (benchmark::State& state) { runReferenceChain<StaticPeakChain> (state); }

void BM_B0_Init (benchmark::State& state) { runScenario (state, setUpInit, kSampleRate, kBlockSize); }

void BM_B1_StateVariableMotion (benchmark::State& state) { runScenario (state, setUpB1, kSampleRate, kBlockSize); }

void BM_B2_FormantVowelMotion (benchmark::State& state) { runScenario (state, setUpB2, kSampleRate, kBlockSize); }

void BM_B3_Comb (benchmark::State& state) { runScenario (state, setUpB3, kSampleRate, kBlockSize); }

// Every stage flips Formant <-> High Shelf before each block, as a host automating the
// mode would; the parameter writes are part of the measured time.
void BM_B4_ModeSwitchDrift (benchmark::State& state)
{
    Rig rig (kModeSwitchSampleRate, kModeSwitchBlockSize);
    setUpB4 (rig);
    if (failed (rig, state))
        return;
    rig.prepare();

    ModeSwitcher switcher (rig);
    for (int i = rig.preRollBlocks(); --i >= 0;)
    {
        switcher.switchModes();
        processTimedBlock (rig);
    }

    for (auto _ : state)
    {
        switcher.switchModes();
        processTimedBlock (rig);
    }

    addCounters (state, kModeSwitchSampleRate, kModeSwitchBlockSize);
}

void BM_B5_DriftAlone (benchmark::State& state) { runScenario (state, setUpDrift, kSampleRate, kBlockSize); }

void BM_S1_SettledPeaks (benchmark::State& state) { runScenario (state, setUpS1, kSampleRate, kBlockSize); }

void BM_S3_SettledLowPasses (benchmark::State& state) { runScenario (state, setUpS3, kSampleRate, kBlockSize); }

// B1's load at block sizes 32 .. 2048: the cost per sample should not depend on it.
void BM_BlockSize (benchmark::State& state) { runScenario (state, setUpB1, kSampleRate, (int) state.range (0)); }

// Eight resonant low-passes: 30 s of loud noise, against 30 s of silence that follows
// loud noise (the filters ring down through the denormal range).
constexpr double kDenormalSeconds = 30.0;

void BM_Denormals_LoudNoise (benchmark::State& state)
{
    Rig rig (kSampleRate, kBlockSize, 1.0f);
    setUpResonant (rig);
    if (failed (rig, state))
        return;
    rig.prepare();
    preRoll (rig);

    const int blocks = (int) (kDenormalSeconds * kSampleRate / kBlockSize);
    for (auto _ : state)
        for (int b = 0; b < blocks; ++b)
            processTimedBlock (rig);

    addCounters (state, kSampleRate, (double) blocks * kBlockSize);
}

void BM_Denormals_SilenceAfterNoise (benchmark::State& state)
{
    Rig rig (kSampleRate, kBlockSize, 1.0f);
    setUpResonant (rig);
    if (failed (rig, state))
        return;
    rig.prepare();

    const int blocks = (int) (kDenormalSeconds * kSampleRate / kBlockSize);
    for (auto _ : state)
    {
        state.PauseTiming();
        preRoll (rig); // loud noise fills every filter state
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

// Many instances of one load in one cycle, as a session runs many tracks: each instance
// takes the same input into a buffer of its own and processes it, one after another.
// The counters are per instance: ns per stereo frame and the share of a core.
void runManyInstances (benchmark::State& state, int instances, int blockSize)
{
    juce::ScopedNoDenormals noDenormals;
    NoisePool noise (0.5f);
    juce::AudioBuffer<float> input (2, blockSize);
    std::vector<std::unique_ptr<TheOrvaneAudioProcessor>> processors;
    std::vector<juce::AudioBuffer<float>> buffers;
    juce::MidiBuffer midi;
    for (int i = 0; i < instances; ++i)
    {
        processors.push_back (std::make_unique<TheOrvaneAudioProcessor>());
        processors.back()->setRateAndBufferSizeDetails (kSampleRate, blockSize);
        processors.back()->prepareToPlay (kSampleRate, blockSize);
        buffers.emplace_back (2, blockSize);
    }

    const auto cycle = [&]
    {
        noise.fill (input, blockSize);
        for (int i = 0; i < instances; ++i)
        {
            auto& buffer = buffers[(size_t) i];
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom (c, 0, input, c, 0, blockSize);
            processors[(size_t) i]->processBlock (buffer, midi);
        }
        benchmark::DoNotOptimize (buffers.back().getReadPointer (0));
        benchmark::ClobberMemory();
    };
    for (int i = (int) std::ceil (kPreRollSeconds * kSampleRate / blockSize); --i >= 0;)
        cycle();
    for (auto _ : state)
        cycle();

    addCounters (state, kSampleRate, (double) instances * blockSize);
}
} // namespace

// Loads registered at start-up: the motion targets side by side (block 256), every
// factory preset (block 64, where the cost of a block's set-up weighs most) and 300
// instances of Init in one cycle (block 256).
void registerEngineLoadBenchmarks()
{
    constexpr int kMovingBlock = 256;
    for (const auto targets : kAllMovingTargets)
        benchmark::RegisterBenchmark ((std::string (kMovingPrefix) + nameOf (targets)).c_str(),
                                      [targets] (benchmark::State& state)
                                      {
                                          runScenario (
                                              state, [targets] (Rig& rig) { setUpMovingPeaks (rig, targets); },
                                              kSampleRate, kMovingBlock);
                                      });

    constexpr int kPresetBlock = 64;
    for (const auto& key : FactoryPresetRegistry::getAllKeys())
        benchmark::RegisterBenchmark ((kPresetPrefix + key.replaceCharacter (' ', '_')).toRawUTF8(),
                                      [key] (benchmark::State& state)
                                      {
                                          runScenario (
                                              state, [key] (Rig& rig) { setUpFactoryPreset (rig, key); }, kSampleRate,
                                              kPresetBlock);
                                      });

    benchmark::RegisterBenchmark (kManyInitName, [] (benchmark::State& state) { runManyInstances (state, 300, 256); })
        ->Unit (benchmark::kMillisecond);
}

// R and Rs first, so that every later scenario's ratio comes from the same run.
BENCHMARK (BM_R_Reference);
BENCHMARK (BM_Rs_StaticReference);
BENCHMARK (BM_B0_Init);
BENCHMARK (BM_B1_StateVariableMotion);
BENCHMARK (BM_B2_FormantVowelMotion);
BENCHMARK (BM_B3_Comb);
BENCHMARK (BM_B4_ModeSwitchDrift);
BENCHMARK (BM_B5_DriftAlone);
BENCHMARK (BM_S1_SettledPeaks);
BENCHMARK (BM_S3_SettledLowPasses);
BENCHMARK (BM_BlockSize)->RangeMultiplier (2)->Range (32, 2048);
BENCHMARK (BM_Denormals_LoudNoise)->Unit (benchmark::kMillisecond);
BENCHMARK (BM_Denormals_SilenceAfterNoise)->Unit (benchmark::kMillisecond);
