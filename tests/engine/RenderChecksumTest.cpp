#include "support/OutputHash.h"
#include <gtest/gtest.h>

#include "support/EngineScenarios.h"
#include "engine/WideLanesSwitch.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <iomanip>
#include <memory>
#include <ostream>

// Renders the benchmarked engine loads (and a run of parameter changes that sets
// every crossfade going) on seeded noise and checks them two ways:
// - a checksum of the output bits, recorded from the straightforward per-sample
//   engine on x86-64 with glibc's maths library. Any speed work on the engine must
//   keep these bit-identical; the only changes recorded since are the approximations
//   in EngineApproximations, whose effect on these loads EngineApproximationsTest
//   measures, and the stages' and Drift's starts at their settings (a new instance's
//   first block no longer glides from the stages' construction values, a family
//   returned to starts from cleared states, and Drift's lines take the input while it
//   is off), and the motion phases kept in fixed point and the shared amounts'
//   glide (every scenario with motion). Another processor or maths library may round tan, exp or sin in the
//   last bit, so elsewhere this check is skipped;
// - the level of each eighth of the render in dBFS, within a hundredth of a dB of
//   the recorded levels, which holds on every platform and still catches a road
//   that goes wrong.
namespace
{
using namespace EngineScenarios;

struct Rendered
{
    std::uint64_t hash = 0;
    // Two samples of the last block, to tell a tiny rounding change from a broken road.
    float lastBlockFirstLeft = 0.0f;
    float lastBlockLastRight = 0.0f;
};

// The render's eighths: the level of each in dBFS (RMS over both channels), silence
// counted as -200 dBFS.
constexpr int kSections = 8;
using SectionLevels = std::array<double, kSections>;
constexpr double kSilenceDb = -200.0;
constexpr double kLevelToleranceDb = 0.01;

struct Scenario
{
    const char* name;
    double sampleRate;
    int blockSize;
    float noiseAmplitude;
    std::function<void (Rig&)> setUp;
    // Called before block b (after prepare); may change parameters or the input.
    std::function<void (Rig&, int)> beforeBlock;
    int numBlocks;
    bool flipModes; // every stage flips Formant / High Shelf before each block
    Rendered expected;
    SectionLevels expectedLevels;
};

void PrintTo (const Scenario& scenario, std::ostream* os) { *os << scenario.name; }

void noChange (Rig&, int) {}

// B1 with a parameter change every few blocks: motion targets and sources, scopes,
// filter modes within and across families, mixes, Drift, intensity, phase offsets
// and the sidechain target, so that every switch fade and ramp runs.
void automate (Rig& rig, int block)
{
    switch (block)
    {
        case 4:
            rig.setStage (1, "_motionTarget", 1.0f); // stereo skew
            rig.setStage (2, "_m2Target", 5.0f);     // Motion 1 rate
            break;
        case 8:
            rig.setStage (1, "_filterMode", 5.0f); // low-pass to high shelf: a shelf fade
            rig.setStage (2, "_filterMode", 2.0f); // band-pass to high-pass: a tap switch
            break;
        case 12:
            rig.set (ID::globalMotionSource, 2.0f);
            rig.set (ID::globalMotionAmount, 0.7f);
            rig.set (ID::globalModDepthHz, 300.0f);
            rig.set (ID::modScope, 1.0f);
            rig.set (ID::globalM2Enabled, 1.0f);
            rig.set (ID::globalM2Source, 6.0f);
            rig.set (ID::globalM2MotionAmount, -0.5f);
            rig.set (ID::m2Scope, 1.0f);
            break;
        case 16:
            rig.setStage (5, "_mixPercent", 50.0f);
            rig.setStage (6, "_motionSource", 5.0f); // sample & hold
            rig.setStage (7, "_m2Source", 6.0f);     // smooth random
            rig.set (ID::modScope, 0.0f);
            break;
        case 20:
            rig.setStage (8, "_m2Target", 6.0f); // Motion 1 depth
            rig.setStage (1, "_m2Enabled", 0.0f);
            rig.setStage (3, "_filterMode", 7.0f); // comb
            rig.setStage (4, "_filterMode", 8.0f); // formant
            break;
        case 24:
            rig.set (ID::mixPercent, 70.0f);
            rig.set (ID::driftEnabled, 1.0f);
            rig.set (ID::globalMotionIntensityPercent, 60.0f);
            rig.setStage (5, "_motionTarget", 2.0f); // formant amount
            break;
        case 28:
            rig.set (ID::stagePrefixed ("stageM1PhaseOffsetDegrees", 1), 90.0f);
            rig.set (ID::stagePrefixed ("stageSidechainTarget", 2), 4.0f); // gain
            rig.setStage (6, "_stereoSkewOctaves", -1.0f);
            rig.setStage (7, "_enabled", 0.0f);
            break;
        case 32:
            rig.setStage (7, "_enabled", 1.0f);
            rig.setStage (3, "_filterMode", 3.0f); // comb to notch
            rig.set (ID::m2Scope, 0.0f);
            rig.setStage (5, "_mixPercent", 0.0f);
            break;
        default: break;
    }
}

// Eight settled Peak stages that start to move and settle again: Motion 1 depth stepped
// from 0 and back, a gain glide, a type change while settled, random motion that draws
// while silent, and the sidechain switched on after a long time off.
void settleAndMove (Rig& rig, int block)
{
    switch (block)
    {
        case 2: rig.setStage (3, "_motionSource", 5.0f); break; // sample & hold, silent
        case 6: rig.setStage (1, "_modDepthHz", 300.0f); break;
        case 9:
            rig.setStage (1, "_modDepthHz", 0.0f);
            rig.setStage (2, "_gainDb", -9.0f);
            break;
        case 14: rig.setStage (4, "_filterMode", 4.0f); break; // peak to low shelf
        case 18: rig.setStage (5, "_filterMode", 2.0f); break; // high-pass, from peak
        case 20: rig.setStage (5, "_filterMode", 0.0f); break; // low-pass: a tap switch
        case 22: rig.setStage (3, "_modDepthHz", 500.0f); break;
        case 26:
            rig.setStage (3, "_modDepthHz", 0.0f);
            rig.setStage (6, "_motionTarget", (float) kTargetGain);
            rig.setStage (6, "_motionAmount", 0.4f);
            break;
        case 30:
            rig.setStage (6, "_motionAmount", 0.0f);
            rig.set (ID::sidechainEnabled, 1.0f);
            rig.set (ID::stagePrefixed ("stageSidechainEnabled", 7), 1.0f);
            rig.set (ID::stagePrefixed ("stageSidechainEnabled", 8), 1.0f);
            rig.set (ID::stagePrefixed ("stageSidechainTarget", 8), (float) kTargetGain);
            break;
        case 38: rig.set (ID::sidechainEnabled, 0.0f); break;
        default: break;
    }
}

// A quarter second of loud noise, then silence: the resonant filters ring down through
// the denormal range within the following second.
constexpr int kLoudBlocks = 24;
constexpr int kRingDownBlocks = 136;

void silenceAfterNoise (Rig& rig, int block)
{
    if (block == kLoudBlocks)
        rig.noise = NoisePool (0.0f);
}

Rendered render (const Scenario& scenario, SectionLevels* levels = nullptr)
{
    Rig rig (scenario.sampleRate, scenario.blockSize, scenario.noiseAmplitude);
    scenario.setUp (rig);
    EXPECT_TRUE (rig.missingParameter.isEmpty()) << rig.missingParameter;
    rig.prepare();

    std::unique_ptr<ModeSwitcher> switcher;
    if (scenario.flipModes)
        switcher = std::make_unique<ModeSwitcher> (rig);

    OutputHash hash;
    std::array<double, kSections> squares {};
    std::array<double, kSections> counts {};
    for (int b = 0; b < scenario.numBlocks; ++b)
    {
        scenario.beforeBlock (rig, b);
        if (switcher != nullptr)
            switcher->switchModes();
        rig.processOneBlock();
        const auto section = (size_t) (b * kSections / scenario.numBlocks);
        for (int ch = 0; ch < 2; ++ch)
        {
            const auto* samples = rig.buffer.getReadPointer (ch);
            hash.add (samples, rig.blockSize);
            for (int i = 0; i < rig.blockSize; ++i)
                squares[section] += (double) samples[i] * (double) samples[i];
            counts[section] += rig.blockSize;
        }
    }

    if (levels != nullptr)
        for (size_t k = 0; k < (size_t) kSections; ++k)
        {
            const double rms = counts[k] > 0.0 ? std::sqrt (squares[k] / counts[k]) : 0.0;
            (*levels)[k] = rms > 0.0 ? std::max (kSilenceDb, 20.0 * std::log10 (rms)) : kSilenceDb;
        }

    Rendered result;
    result.hash = hash.value;
    result.lastBlockFirstLeft = rig.buffer.getSample (0, 0);
    result.lastBlockLastRight = rig.buffer.getSample (1, rig.blockSize - 1);
    return result;
}

class RenderChecksum : public ::testing::TestWithParam<Scenario>
{
};

TEST_P (RenderChecksum, OutputBitsMatchTheRecordedRender)
{
    if (! kChecksumPlatform)
        GTEST_SKIP() << "the checksums hold for x86-64 with glibc's maths library";

    const auto& scenario = GetParam();
    const auto actual = render (scenario);

    EXPECT_EQ (actual.hash, scenario.expected.hash)
        << std::hex << "hash 0x" << actual.hash << std::dec << std::setprecision (9) << ", last block first left "
        << actual.lastBlockFirstLeft << "f (recorded " << scenario.expected.lastBlockFirstLeft << "f), last right "
        << actual.lastBlockLastRight << "f (recorded " << scenario.expected.lastBlockLastRight << "f)";
    EXPECT_EQ (actual.lastBlockFirstLeft, scenario.expected.lastBlockFirstLeft);
    EXPECT_EQ (actual.lastBlockLastRight, scenario.expected.lastBlockLastRight);
}

TEST_P (RenderChecksum, SectionLevelsMatchTheRecordedRenderOnEveryPlatform)
{
    const auto& scenario = GetParam();
    SectionLevels levels {};
    render (scenario, &levels);
    for (size_t k = 0; k < (size_t) kSections; ++k)
        EXPECT_NEAR (levels[k], scenario.expectedLevels[k], kLevelToleranceDb)
            << "section " << k << std::setprecision (9) << ": " << levels[k] << " dBFS";
}

// The engine's batch loops in 128-bit lanes give the same bits as in 256-bit ones.
TEST_P (RenderChecksum, NarrowVectorLanesRenderTheSameBits)
{
    if (! kChecksumPlatform)
        GTEST_SKIP() << "the checksums hold for x86-64 with glibc's maths library";
    if (! VectorDispatch::processorHasWideLanes())
        GTEST_SKIP() << "the render above already took the narrow lanes";

    const WideLanesSwitch narrow (false);
    const auto actual = render (GetParam());
    EXPECT_EQ (actual.hash, GetParam().expected.hash) << std::hex << "hash 0x" << actual.hash;
}

// Where the processor has 512-bit lanes, the render above took them where a loop has
// them: the 256-bit lanes alone give the same bits.
TEST_P (RenderChecksum, WideVectorLanesRenderTheSameBits)
{
    if (! kChecksumPlatform)
        GTEST_SKIP() << "the checksums hold for x86-64 with glibc's maths library";
    if (! VectorDispatch::processorHasWidestLanes())
        GTEST_SKIP() << "the render above already took the widest lanes this processor has";

    const WideLanesSwitch wide (LaneWidth::wide);
    const auto actual = render (GetParam());
    EXPECT_EQ (actual.hash, GetParam().expected.hash) << std::hex << "hash 0x" << actual.hash;
}

// 48 blocks of 512 at 48 kHz is about half a second: a full cycle of the default
// 2 Hz motion. B4 renders the same duration in blocks of 64 at 96 kHz.
constexpr int kBlocks = 48;
constexpr int kModeSwitchBlocks = 750;

const Scenario kScenarios[] = {
    { "Init",
      kSampleRate,
      kBlockSize,
      0.5f,
      setUpInit,
      noChange,
      kBlocks,
      false,
      { 0x90612d4dd10af447ull, -0.0859755874f, -0.144707263f },
      { -10.8672, -10.7859, -10.7851, -10.7637, -10.7369, -10.7940, -10.6387, -10.9049 } },
    { "StateVariableMotion",
      kSampleRate,
      kBlockSize,
      0.5f,
      setUpB1,
      noChange,
      kBlocks,
      false,
      { 0xbbd5fb4c2ae66b05ull, -0.84726131f, -0.241822362f },
      { -8.2568, -6.4872, -5.4382, -5.0685, -4.5398, -4.3543, -4.0983, -3.9053 } },
    { "StateVariableMotionBlock32",
      kSampleRate,
      32,
      0.5f,
      setUpB1,
      noChange,
      kBlocks * 16,
      false,
      { 0xb5ed54b837324705ull, -0.803001106f, -0.241822362f },
      { -8.2568, -6.4872, -5.4382, -5.0685, -4.5398, -4.3543, -4.0983, -3.9053 } },
    { "FormantVowelMotion",
      kSampleRate,
      kBlockSize,
      0.5f,
      setUpB2,
      noChange,
      kBlocks,
      false,
      { 0xc8acb21e9c76d878ull, -0.0335906632f, -0.000464852637f },
      { -41.4195, -30.6831, -31.2312, -34.6682, -27.8833, -29.2453, -30.1391, -27.9410 } },
    { "Comb",
      kSampleRate,
      kBlockSize,
      0.5f,
      setUpB3,
      noChange,
      kBlocks,
      false,
      { 0xc03bdddee4131feull, -0.920986593f, 0.925298929f },
      { -2.1578, -2.1345, -1.9030, -2.0257, -2.0337, -1.9323, -1.8485, -1.8825 } },
    { "ModeSwitchDrift",
      kModeSwitchSampleRate,
      kModeSwitchBlockSize,
      0.5f,
      setUpB4,
      noChange,
      kModeSwitchBlocks,
      true,
      { 0x49c0e69a64659314ull, -0.0180725623f, -0.0551412925f },
      { -26.9869, -21.9065, -22.1209, -22.0010, -22.0845, -21.9510, -22.1167, -21.7280 } },
    { "DriftAlone",
      kSampleRate,
      kBlockSize,
      0.5f,
      setUpDrift,
      noChange,
      kBlocks,
      false,
      { 0x827de4d9ab82b271ull, 0.0309477523f, -0.0400515944f },
      { -15.8245, -11.2535, -11.0846, -11.0978, -11.1633, -11.1065, -11.0855, -10.7380 } },
    { "ResonantSilenceAfterNoise",
      kSampleRate,
      kBlockSize,
      1.0f,
      setUpResonant,
      silenceAfterNoise,
      kLoudBlocks + kRingDownBlocks,
      false,
      { 0xbc16a1a4180f6879ull, -3.98518566e-37f, 5.12484264e-37f },
      { -0.6459, -0.5885, -3.3104, -102.0670, -200.0000, -200.0000, -200.0000, -200.0000 } },
    { "SettledPeaks",
      kSampleRate,
      kBlockSize,
      0.5f,
      setUpS1,
      noChange,
      kBlocks,
      false,
      { 0xbbd44a0588d553afull, -0.40946874f, -0.467846513f },
      { -8.2763, -8.2359, -8.2716, -8.2090, -8.2050, -8.2199, -8.1235, -8.3166 } },
    { "SettledLowPasses",
      kSampleRate,
      kBlockSize,
      0.5f,
      setUpS3,
      noChange,
      kBlocks,
      false,
      { 0xba31fc500f1a051aull, 0.0237255786f, -0.0279816333f },
      { -33.0306, -30.9314, -33.0191, -33.6287, -33.5056, -33.3896, -32.3322, -31.9961 } },
    { "SettledPeaksMoving",
      kSampleRate,
      kBlockSize,
      0.5f,
      setUpS1,
      settleAndMove,
      kBlocks,
      false,
      { 0xc8640623fb3901c8ull, -0.120863073f, 0.231791466f },
      { -8.2763, -8.2387, -8.4028, -12.7005, -19.0320, -18.8438, -18.2951, -18.2115 } },
    { "ParameterChanges",
      kSampleRate,
      kBlockSize,
      0.5f,
      setUpB1,
      automate,
      kBlocks,
      false,
      { 0x961307a523ef51b5ull, -0.0982575491f, -0.0416862443f },
      { -8.5919, -7.2682, -13.9857, -23.3185, -26.6684, -20.6107, -19.1707, -18.8743 } },
};

INSTANTIATE_TEST_SUITE_P (Scenarios, RenderChecksum, ::testing::ValuesIn (kScenarios),
                          [] (const ::testing::TestParamInfo<Scenario>& row) { return std::string (row.param.name); });
} // namespace
