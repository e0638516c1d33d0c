#include "engine/stages/SettledStageLanes.h"

#include "engine/common/EngineApproximations.h"
#include "engine/common/Lanes.h"
#include "engine/filters/FilterOutputs.h"
#include "engine/filters/SVFCore.h"

#include <cstddef>
#include <limits>
#include <utility>

namespace
{
using Stage = SettledStageLanes::Stage;
// The lanes every road here runs on: eight stages to a vector, with their masks and bits.
using Float = Lanes::Float8;
using Mask = Lanes::Mask8;
using Bits = Lanes::Bits8;

constexpr int kLanes = SettledStageLanes::kMaxStages;

// How many steps a stage's output waits before the next stage takes it: the next
// stage runs that many samples behind. One step would chain every step to the whole
// computation of the step before (the saturation's division included); a few let the
// processor overlap them, while each stage still takes its samples in order.
constexpr int kDepth = 3;

// Where a lane starts nothing: an idle lane is never active.
constexpr int kNever = std::numeric_limits<int>::max() / 2;

// The lanes' values. Stage j of count sits in lane kLanes - count + j, so that the last
// stage is always the last lane; the lanes before the first stage idle (their core
// passes nothing on and their states stay at zero).
struct Table
{
    alignas (32) float g[2][kLanes];
    alignas (32) float gPlusK[2][kLanes];
    alignas (32) float a1[2][kLanes];
    alignas (32) float s1[2][kLanes];
    alignas (32) float s2[2][kLanes];
    alignas (32) float drive[kLanes];
    alignas (32) float q[kLanes];
    alignas (32) float bandScale[kLanes];
    alignas (32) float shelfFactor[kLanes];
    alignas (32) float mix[kLanes];
    // Lane masks (all bits set where true).
    alignas (32) int high[kLanes];
    alignas (32) int band[kLanes];
    alignas (32) int shelf[kLanes];
    alignas (32) int notch[kLanes];
    alignas (32) int allPass[kLanes];
    alignas (32) int peak[kLanes];
    alignas (32) int keepInput[kLanes];
    alignas (32) int takeOutput[kLanes];
    alignas (32) int first[kLanes];
    // The step at which a lane takes its first sample.
    alignas (32) int start[kLanes];
    int count = 0;

    // What every stage of the group computes after its core, where they all compute the
    // same: the output and saturation alone at full mix, so that a lane need not pick
    // among the others (the idle lanes' outputs reach no stage).
    enum Form
    {
        general,
        peaksAtFullMix,
        lowPassesAtFullMix
    } form = general;

    void fill (const Stage* stages, int stageCount, int numChannels) noexcept
    {
        count = stageCount;
        form = formOf (stages, stageCount);
        const int firstLane = kLanes - stageCount;
        const auto flag = [] (bool b) { return b ? -1 : 0; };
        for (int lane = 0; lane < kLanes; ++lane)
        {
            const int j = lane - firstLane;
            Stage idle;
            const Stage& s = j >= 0 ? stages[j] : idle;
            for (int c = 0; c < 2; ++c)
            {
                g[c][lane] = s.g[c];
                gPlusK[c][lane] = s.gPlusK[c];
                a1[c][lane] = s.a1[c];
                const bool held = j >= 0 && c < numChannels;
                s1[c][lane] = held ? s.integrator1[c] : 0.0f;
                s2[c][lane] = held ? s.integrator2[c] : 0.0f;
            }
            const bool tapOutput = s.output == Stage::tap;
            drive[lane] = s.drive;
            q[lane] = s.q;
            // The band term's weight: the peak's scale, else 1 (the all-pass's weight).
            bandScale[lane] = s.output == Stage::peak ? s.peakScale : 1.0f;
            shelfFactor[lane] = s.shelfFactor;
            mix[lane] = s.mix;
            high[lane] = flag (tapOutput && s.tapIndex == SVFCore::high);
            band[lane] = flag (tapOutput && s.tapIndex == SVFCore::band);
            shelf[lane] = flag (tapOutput && s.shelf);
            notch[lane] = flag (s.output == Stage::notch);
            allPass[lane] = flag (s.output == Stage::allPass);
            peak[lane] = flag (s.output == Stage::peak);
            keepInput[lane] = flag (s.mixOff);
            takeOutput[lane] = flag (! s.mixOff && s.mixFull);
            first[lane] = flag (j == 0);
            start[lane] = j >= 0 ? j * kDepth : kNever;
        }
    }

    static Form formOf (const Stage* stages, int stageCount) noexcept
    {
        bool peaks = true, lowPasses = true;
        for (int j = 0; j < stageCount; ++j)
        {
            const auto& s = stages[j];
            const bool full = ! s.mixOff && s.mixFull;
            peaks = peaks && full && s.output == Stage::peak;
            lowPasses = lowPasses && full && s.output == Stage::tap && s.tapIndex == SVFCore::low && ! s.shelf;
        }
        return peaks ? peaksAtFullMix : (lowPasses ? lowPassesAtFullMix : general);
    }

    void writeBack (const Stage* stages, int numChannels) const noexcept
    {
        const int firstLane = kLanes - count;
        for (int j = 0; j < count; ++j)
            for (int c = 0; c < numChannels && c < 2; ++c)
            {
                stages[j].integrator1[c] = s1[c][firstLane + j];
                stages[j].integrator2[c] = s2[c][firstLane + j];
            }
    }
};

// EngineApproximations::tanh lane by lane: the magnitude's tanh in double, rounded to
// float, with the input's sign, as tanhMany takes it. The fused form of the tanh gives
// the same floats in fewer steps, and the saturation is most of a step's work.
ORVANE_FUSED_WIDE_LANES inline void saturatedInto (const Float& x, Float& y) noexcept
{
    using Lanes::Double4;
    const auto bits = (Bits) x;
    const auto magnitude = (Float) (bits & 0x7fffffffu);
    Double4 low, high;
    EngineApproximations::tanhOfMagnitudeFused<Double4, Lanes::DoubleBits4> (
        Lanes::toDoubles (Lanes::lowHalf (magnitude)), low);
    EngineApproximations::tanhOfMagnitudeFused<Double4, Lanes::DoubleBits4> (
        Lanes::toDoubles (Lanes::highHalf (magnitude)), high);
    const auto result = (Bits) Lanes::joined (Lanes::toFloats (low), Lanes::toFloats (high));
    y = (Float) ((result & 0x7fffffffu) | (bits & 0x80000000u));
}

// The same in 512-bit lanes: the eight magnitudes' tanh in one vector of doubles, with
// the same steps on each lane, the same bits.
ORVANE_WIDEST_LANES inline void saturatedIntoWidest (const Float& x, Float& y) noexcept
{
    const auto bits = (Bits) x;
    const auto magnitude = (Float) (bits & 0x7fffffffu);
    Lanes::Double8 result;
    EngineApproximations::tanhOfMagnitudeFused<Lanes::Double8, Lanes::DoubleBits8> (Lanes::toDoubles (magnitude),
                                                                                    result);
    const auto rounded = (Bits) Lanes::toFloats (result);
    y = (Float) ((rounded & 0x7fffffffu) | (bits & 0x80000000u));
}

// The pipeline over one block: Channels channels of kLanes lanes in vectors of Float,
// saturated in 512-bit lanes where Widest.
template <int Channels, Table::Form Form, bool Widest>
class Pipeline
{
public:
    static constexpr int kWidth = Lanes::widthOf<Float>();
    static constexpr int kVectors = kLanes / kWidth;
    // The same counts as array sizes.
    static constexpr std::size_t kVectorCount = (std::size_t) kVectors;
    static constexpr std::size_t kChannelCount = (std::size_t) Channels;
    static constexpr std::size_t kSlotCount = (std::size_t) kDepth;

    Pipeline (Table& tableToUse, float* const* channels, int numSamplesToRun) noexcept
        : table (tableToUse)
        , numSamples (numSamplesToRun)
        , outputDelay ((tableToUse.count - 1) * kDepth)
    {
        for (int c = 0; c < Channels; ++c)
        {
            samples[c] = channels[c];
            for (int v = 0; v < kVectors; ++v)
            {
                Lanes::loadInto (s1[c][v], table.s1[c] + v * kWidth);
                Lanes::loadInto (s2[c][v], table.s2[c] + v * kWidth);
                for (int slot = 0; slot < kDepth; ++slot)
                    ring[c][slot][v] = Float {};
            }
        }
    }

    void run() noexcept
    {
        // Every step that some lane is idle in (filling and draining) keeps the idle
        // lanes' states; the steps in between run every lane.
        const int steps = numSamples + outputDelay;
        for (int i = 0; i < steps; i += kDepth)
        {
            if (i >= outputDelay && i + kDepth <= numSamples)
                stepsFrom<false> (i, std::make_integer_sequence<int, kDepth> {});
            else
                stepsFrom<true> (i, std::make_integer_sequence<int, kDepth> {});
        }

        for (int c = 0; c < Channels; ++c)
            for (int v = 0; v < kVectors; ++v)
            {
                Lanes::store (table.s1[c] + v * kWidth, s1[c][v]);
                Lanes::store (table.s2[c] + v * kWidth, s2[c][v]);
            }
    }

private:
    template <bool Masked, int... Slot>
    void stepsFrom (int i, std::integer_sequence<int, Slot...>) noexcept
    {
        (step<Masked, Slot> (i + Slot), ...);
    }

    // Step i: every lane takes its input (lane by lane the output of the lane before
    // from kDepth steps ago, the first stage's lane the block's sample i), and the last
    // lane gives the chain's sample i - outputDelay.
    template <bool Masked, int Slot>
    void step (int i) noexcept
    {
        Mask active[kVectorCount];
        if constexpr (Masked)
            for (int v = 0; v < kVectors; ++v)
            {
                Mask start;
                Lanes::loadInto (start, table.start + v * kWidth);
                active[v] = (start <= i) & (i - start < numSamples);
            }

        // Every channel's filter steps first, then their saturations: the steps carry the
        // integrators from sample to sample, and put first they need not wait behind the
        // saturations' long chains.
        Float input[kChannelCount][kVectorCount];
        Float raw[kChannelCount][kVectorCount];
        for (int c = 0; c < Channels; ++c)
        {
            const float sample = (! Masked || i < numSamples) ? samples[c][i] : 0.0f;
            const auto& previous = ring[c][Slot];
            for (int v = 0; v < kVectors; ++v)
            {
                Lanes::shiftedUpInto (previous[v], previous[v > 0 ? v - 1 : 0], input[c][v]);
                Mask first;
                Lanes::loadInto (first, table.first + v * kWidth);
                input[c][v] = first ? sample - Float {} : input[c][v];
                stageCore<Masked> (c, v, input[c][v], active[v], raw[c][v]);
            }
        }

        for (int c = 0; c < Channels; ++c)
        {
            auto& previous = ring[c][Slot];
            for (int v = 0; v < kVectors; ++v)
                stageFinish (v, input[c][v], raw[c][v], previous[v]);

            if constexpr (Masked)
            {
                const int o = i - outputDelay;
                if (o >= 0 && o < numSamples)
                    samples[c][o] = previous[kVectors - 1][kWidth - 1];
            }
            else
            {
                samples[c][i - outputDelay] = previous[kVectors - 1][kWidth - 1];
            }
        }
    }

    // One vector of lanes: the stages' driven input, core step and output before the
    // saturation, each as its stage's own road computes it.
    template <bool Masked>
    void stageCore (int c, int v, const Float& x, const Mask& active, Float& raw) noexcept
    {
        const int at = v * kWidth;
        Float drive, g, gPlusK, a1, q, bandScale, shelfFactor;
        Lanes::loadInto (drive, table.drive + at);
        Lanes::loadInto (g, table.g[c] + at);
        Lanes::loadInto (gPlusK, table.gPlusK[c] + at);
        Lanes::loadInto (a1, table.a1[c] + at);
        Lanes::loadInto (q, table.q + at);
        Lanes::loadInto (bandScale, table.bandScale + at);
        Lanes::loadInto (shelfFactor, table.shelfFactor + at);
        Mask high, band, shelf, notch, allPass, peak;
        Lanes::loadInto (high, table.high + at);
        Lanes::loadInto (band, table.band + at);
        Lanes::loadInto (shelf, table.shelf + at);
        Lanes::loadInto (notch, table.notch + at);
        Lanes::loadInto (allPass, table.allPass + at);
        Lanes::loadInto (peak, table.peak + at);

        // A non-finite driven input is taken as silence.
        const Float product = drive * x;
        const Float magnitude = (Float) ((Bits) product & 0x7fffffffu);
        const Float d = magnitude < std::numeric_limits<float>::infinity() ? product : Float {};

        // The core's step; a lane that is not yet (or no longer) active keeps its states.
        Float& state1 = s1[c][v];
        Float& state2 = s2[c][v];
        SvfTapsOf<Float> taps;
        if constexpr (Masked)
        {
            Float next1 = state1, next2 = state2;
            taps = svfStep (g, gPlusK, a1, next1, next2, d);
            state1 = active ? next1 : state1;
            state2 = active ? next2 : state2;
        }
        else
        {
            taps = svfStep (g, gPlusK, a1, state1, state2, d);
        }

        if constexpr (Form == Table::peaksAtFullMix)
        {
            FilterOutputs::peak (taps, d, q, bandScale, raw);
        }
        else if constexpr (Form == Table::lowPassesAtFullMix)
        {
            raw = taps.low;
        }
        else
        {
            // Every output a lane may take, then each lane's own: the peak's and the
            // all-pass's band term once (an all-pass lane's weight is 1).
            Float tapValue, shelved, term, peaked, allPassed, notched;
            svfTap (taps, band, high, tapValue);
            FilterOutputs::shelf (d, tapValue, shelfFactor, shelved);
            FilterOutputs::bandTerm (taps.band, q, bandScale, term);
            FilterOutputs::peakOfTerm (d, term, peaked);
            FilterOutputs::allPassOfTerm (taps, term, allPassed);
            FilterOutputs::notch (taps, notched);
            raw = peak ? peaked : allPass ? allPassed : notch ? notched : shelf ? shelved : tapValue;
        }
    }

    // The saturation and mix of one vector of lanes, from the stages' input x.
    void stageFinish (int v, const Float& x, const Float& raw, Float& out) noexcept
    {
        Float y;
        saturate (raw, y);
        if constexpr (Form == Table::general)
        {
            const int at = v * kWidth;
            Float mix;
            Mask keepInput, takeOutput;
            Lanes::loadInto (mix, table.mix + at);
            Lanes::loadInto (keepInput, table.keepInput + at);
            Lanes::loadInto (takeOutput, table.takeOutput + at);
            out = keepInput ? x : (takeOutput ? y : x + mix * (y - x));
        }
        else
        {
            out = y;
        }
    }

    static void saturate (const Float& x, Float& y) noexcept
    {
        if constexpr (Widest)
            saturatedIntoWidest (x, y);
        else
            saturatedInto (x, y);
    }

    Table& table;
    const int numSamples;
    const int outputDelay;
    float* samples[kChannelCount] {};
    Float s1[kChannelCount][kVectorCount];
    Float s2[kChannelCount][kVectorCount];
    Float ring[kChannelCount][kSlotCount][kVectorCount];
};

template <Table::Form Form, bool Widest>
inline void runPipeline (Table& table, float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels > 1)
    {
        Pipeline<2, Form, Widest> pipeline (table, channels, numSamples);
        pipeline.run();
    }
    else
    {
        Pipeline<1, Form, Widest> pipeline (table, channels, numSamples);
        pipeline.run();
    }
}

template <bool Widest>
inline void runPipeline (Table& table, float* const* channels, int numChannels, int numSamples) noexcept
{
    switch (table.form)
    {
        case Table::peaksAtFullMix:
            runPipeline<Table::peaksAtFullMix, Widest> (table, channels, numChannels, numSamples);
            break;
        case Table::lowPassesAtFullMix:
            runPipeline<Table::lowPassesAtFullMix, Widest> (table, channels, numChannels, numSamples);
            break;
        case Table::general: runPipeline<Table::general, Widest> (table, channels, numChannels, numSamples); break;
    }
}

ORVANE_FUSED_WIDE_LANES void runWide (Table& table, float* const* channels, int numChannels, int numSamples) noexcept
{
    runPipeline<false> (table, channels, numChannels, numSamples);
}

// In 512-bit lanes the saturation takes half the instructions, and the processor
// overlaps more steps.
ORVANE_WIDEST_LANES void runWidest (Table& table, float* const* channels, int numChannels, int numSamples) noexcept
{
    runPipeline<true> (table, channels, numChannels, numSamples);
}

template <bool Widest>
inline void saturateRun (const float* x, float* y, int count) noexcept
{
    for (int i = 0; i + Lanes::widthOf<Float>() <= count; i += Lanes::widthOf<Float>())
    {
        Float in, out;
        Lanes::loadInto (in, x + i);
        if constexpr (Widest)
            saturatedIntoWidest (in, out);
        else
            saturatedInto (in, out);
        Lanes::store (y + i, out);
    }
}

ORVANE_FUSED_WIDE_LANES void saturateWide (const float* x, float* y, int count) noexcept
{
    saturateRun<false> (x, y, count);
}

ORVANE_WIDEST_LANES void saturateWidest (const float* x, float* y, int count) noexcept
{
    saturateRun<true> (x, y, count);
}
} // namespace

void SettledStageLanes::saturate (const float* x, float* y, int count) noexcept
{
    if (! available())
        return;
    if (Lanes::widestLanes())
        saturateWidest (x, y, count);
    else
        saturateWide (x, y, count);
}

bool SettledStageLanes::available() noexcept { return Lanes::wideLanes(); }

void SettledStageLanes::run (const Stage* stages, int count, float* const* channels, int numChannels,
                             int numSamples) noexcept
{
    if (count <= 0 || count > kMaxStages || numChannels <= 0 || numSamples <= 0 || ! available())
        return;

    Table table;
    table.fill (stages, count, numChannels);
    if (Lanes::widestLanes())
        runWidest (table, channels, numChannels, numSamples);
    else
        runWide (table, channels, numChannels, numSamples);
    table.writeBack (stages, numChannels);
}
