#include "engine/stages/SettledStageLanes.h"

#include "engine/common/EngineApproximations.h"
#include "engine/common/Lanes.h"
#include "engine/filters/SVFCore.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>

namespace
{
using Stage = SettledStageLanes::Stage;
using Lanes::Float4;
using Lanes::Float8;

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
            // 1 x band is band: the all-pass's band / q is this product's quotient.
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

// The integer and mask vectors of a float vector's shape.
template <typename Float>
struct Shape;

template <>
struct Shape<Float8>
{
    using Bits = Lanes::Bits8;
    using Mask = Lanes::Mask8;
};

// Vectors go in and out by reference: a 256-bit one must not cross a call of a function
// built for the baseline.
template <typename Vector, typename Value>
inline void loadInto (Vector& v, const Value* source) noexcept
{
    std::memcpy (&v, source, sizeof v);
}

// Lanes 1 .. of v from lanes 0 .. of v, and lane 0 from the last lane of before.
inline void shiftedInto (const Float8& v, const Float8& before, Float8& out) noexcept
{
    out = __builtin_shufflevector (v, before, 15, 0, 1, 2, 3, 4, 5, 6);
}

// EngineApproximations::tanh lane by lane: the magnitude's tanh in double, rounded to
// float, with the input's sign, as tanhMany takes it. The fused form of the tanh gives
// the same floats in fewer steps, and the saturation is most of a step's work.
#if ORVANE_LANES_X86
__attribute__ ((target ("avx2,fma")))
#endif
inline void
saturatedInto (const Float8& x, Float8& y) noexcept
{
    using Lanes::Double4;
    const auto bits = (Lanes::Bits8) x;
    const auto magnitude = (Float8) (bits & 0x7fffffffu);
    const Float4 lowHalf = __builtin_shufflevector (magnitude, magnitude, 0, 1, 2, 3);
    const Float4 highHalf = __builtin_shufflevector (magnitude, magnitude, 4, 5, 6, 7);
    Double4 low, high;
    EngineApproximations::tanhOfMagnitudeFused<Double4, Lanes::DoubleBits4> (Lanes::toDoubles (lowHalf), low);
    EngineApproximations::tanhOfMagnitudeFused<Double4, Lanes::DoubleBits4> (Lanes::toDoubles (highHalf), high);
    const Float4 lowResult = Lanes::toFloats (low);
    const Float4 highResult = Lanes::toFloats (high);
    const auto result = (Lanes::Bits8) __builtin_shufflevector (lowResult, highResult, 0, 1, 2, 3, 4, 5, 6, 7);
    y = (Float8) ((result & 0x7fffffffu) | (bits & 0x80000000u));
}

// The same in 512-bit lanes: the eight magnitudes' tanh in one vector of doubles, with
// the same steps on each lane, the same bits.
#if ORVANE_LANES_X86
__attribute__ ((target ("avx2,avx512f,avx512vl")))
#endif
inline void
saturatedIntoWidest (const Float8& x, Float8& y) noexcept
{
    const auto bits = (Lanes::Bits8) x;
    const auto magnitude = (Float8) (bits & 0x7fffffffu);
    Lanes::Double8 result;
    EngineApproximations::tanhOfMagnitudeFused<Lanes::Double8, Lanes::DoubleBits8> (
        __builtin_convertvector(magnitude, Lanes::Double8), result);
    const auto rounded = (Lanes::Bits8) __builtin_convertvector(result, Float8);
    y = (Float8) ((rounded & 0x7fffffffu) | (bits & 0x80000000u));
}

// The pipeline over one block: Channels channels of kLanes lanes in vectors of Float,
// saturated in 512-bit lanes where Widest.
template <typename Float, int Channels, Table::Form Form, bool Widest>
class Pipeline
{
public:
    using Bits = typename Shape<Float>::Bits;
    using Mask = typename Shape<Float>::Mask;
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
                loadInto (s1[c][v], table.s1[c] + v * kWidth);
                loadInto (s2[c][v], table.s2[c] + v * kWidth);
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
                std::memcpy (table.s1[c] + v * kWidth, &s1[c][v], sizeof (Float));
                std::memcpy (table.s2[c] + v * kWidth, &s2[c][v], sizeof (Float));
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
                loadInto (start, table.start + v * kWidth);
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
                shiftedInto (previous[v], previous[v > 0 ? v - 1 : 0], input[c][v]);
                Mask first;
                loadInto (first, table.first + v * kWidth);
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
        loadInto (drive, table.drive + at);
        loadInto (g, table.g[c] + at);
        loadInto (gPlusK, table.gPlusK[c] + at);
        loadInto (a1, table.a1[c] + at);
        loadInto (q, table.q + at);
        loadInto (bandScale, table.bandScale + at);
        loadInto (shelfFactor, table.shelfFactor + at);
        Mask high, band, shelf, notch, allPass, peak;
        loadInto (high, table.high + at);
        loadInto (band, table.band + at);
        loadInto (shelf, table.shelf + at);
        loadInto (notch, table.notch + at);
        loadInto (allPass, table.allPass + at);
        loadInto (peak, table.peak + at);

        // A non-finite driven input is taken as silence.
        const Float product = drive * x;
        const Float magnitude = (Float) ((Bits) product & 0x7fffffffu);
        const Float d = magnitude < std::numeric_limits<float>::infinity() ? product : Float {};

        // The core's step, in its order: high, band, low, then both integrators.
        Float& state1 = s1[c][v];
        Float& state2 = s2[c][v];
        const Float highTap = (d - gPlusK * state1 - state2) * a1;
        const Float bandTap = state1 + g * highTap;
        const Float lowTap = state2 + g * bandTap;
        const Float next1 = bandTap + g * highTap;
        const Float next2 = lowTap + g * bandTap;
        if constexpr (Masked)
        {
            state1 = active ? next1 : state1;
            state2 = active ? next2 : state2;
        }
        else
        {
            state1 = next1;
            state2 = next2;
        }

        if constexpr (Form == Table::peaksAtFullMix)
        {
            raw = d + bandScale * bandTap / q;
        }
        else if constexpr (Form == Table::lowPassesAtFullMix)
        {
            raw = lowTap;
        }
        else
        {
            const Float tapValue = high ? highTap : (band ? bandTap : lowTap);
            const Float tapOutput = shelf ? d + shelfFactor * tapValue : tapValue;
            const Float scaledBand = bandScale * bandTap / q;
            raw = peak      ? d + scaledBand
                  : allPass ? lowTap - scaledBand + highTap
                  : notch   ? lowTap + highTap
                            : tapOutput;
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
            loadInto (mix, table.mix + at);
            loadInto (keepInput, table.keepInput + at);
            loadInto (takeOutput, table.takeOutput + at);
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

template <typename Float, Table::Form Form, bool Widest>
inline void runPipeline (Table& table, float* const* channels, int numChannels, int numSamples) noexcept
{
    if (numChannels > 1)
    {
        Pipeline<Float, 2, Form, Widest> pipeline (table, channels, numSamples);
        pipeline.run();
    }
    else
    {
        Pipeline<Float, 1, Form, Widest> pipeline (table, channels, numSamples);
        pipeline.run();
    }
}

template <typename Float, bool Widest>
inline void runPipeline (Table& table, float* const* channels, int numChannels, int numSamples) noexcept
{
    switch (table.form)
    {
        case Table::peaksAtFullMix:
            runPipeline<Float, Table::peaksAtFullMix, Widest> (table, channels, numChannels, numSamples);
            break;
        case Table::lowPassesAtFullMix:
            runPipeline<Float, Table::lowPassesAtFullMix, Widest> (table, channels, numChannels, numSamples);
            break;
        case Table::general:
            runPipeline<Float, Table::general, Widest> (table, channels, numChannels, numSamples);
            break;
    }
}

ORVANE_FUSED_WIDE_LANES void runWide (Table& table, float* const* channels, int numChannels, int numSamples) noexcept
{
    runPipeline<Float8, false> (table, channels, numChannels, numSamples);
}

// In 512-bit lanes the saturation takes half the instructions, and the processor
// overlaps more steps.
ORVANE_WIDEST_LANES void runWidest (Table& table, float* const* channels, int numChannels, int numSamples) noexcept
{
    runPipeline<Float8, true> (table, channels, numChannels, numSamples);
}

template <bool Widest>
inline void saturateRun (const float* x, float* y, int count) noexcept
{
    for (int i = 0; i + Lanes::widthOf<Float8>() <= count; i += Lanes::widthOf<Float8>())
    {
        Float8 in, out;
        loadInto (in, x + i);
        if constexpr (Widest)
            saturatedIntoWidest (in, out);
        else
            saturatedInto (in, out);
        std::memcpy (y + i, &out, sizeof out);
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
