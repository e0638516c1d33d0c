#include "engine/drift/DriftCore.h"

#include <juce_core/juce_core.h>

#include "engine/common/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double kPi = juce::MathConstants<double>::pi;
constexpr double kKaiserBeta = 9.0;

// The modified Bessel function I0 as a power series in x squared.
double besselI0FromSquare (double xSquared) noexcept
{
    double sum = 1.0;
    double term = 1.0;
    for (int k = 1; k <= 31; ++k)
    {
        term = term * xSquared / (4.0 * (double) k * (double) k);
        sum += term;
        if (term < sum * 1.0e-15)
            break;
    }
    return sum;
}
} // namespace

void DriftCore::allocate (int numLines, int length)
{
    lineLength = std::max (1, length);
    lines.clear();
    lines.resize ((size_t) std::max (1, numLines));
    for (auto& line : lines)
    {
        line.buffer.assign ((size_t) lineLength, 0.0f);
        line.writeIndex = 0;
    }
}

void DriftCore::clear() noexcept
{
    for (auto& line : lines)
    {
        std::fill (line.buffer.begin(), line.buffer.end(), 0.0f);
        line.writeIndex = 0;
    }
}

namespace
{
DriftCore::Table makeInterpolationTable() noexcept
{
    constexpr auto kNumTaps = DriftCore::kNumTaps;
    constexpr auto kTableSteps = DriftCore::kTableSteps;
    constexpr auto kCentreTap = DriftCore::kCentreTap;
    DriftCore::Table interpolationTable {};
    const auto normaliser = besselI0FromSquare (kKaiserBeta * kKaiserBeta);
    const auto windowCentre = 0.5 * (kNumTaps - 1);

    for (int r = 0; r <= kTableSteps; ++r)
    {
        const auto fraction = (double) r / (double) kTableSteps;
        std::array<double, kNumTaps> row {};
        double sum = 0.0;

        for (int i = 0; i < kNumTaps; ++i)
        {
            const auto t = (double) (i - kCentreTap) - fraction;
            const auto sinc = std::abs (t) < 1.0e-9 ? 1.0 : std::sin (kPi * t) / (kPi * t);

            const auto position = ((double) i - windowCentre) / windowCentre;
            const auto x = kKaiserBeta * std::sqrt (std::max (0.0, 1.0 - position * position));
            const auto window = besselI0FromSquare (x * x) / normaliser;

            row[(size_t) i] = sinc * window;
            sum += row[(size_t) i];
        }

        for (int i = 0; i < kNumTaps; ++i)
            interpolationTable[(size_t) r][(size_t) i] = (float) (row[(size_t) i] / sum);
    }
    return interpolationTable;
}
} // namespace

const DriftCore::Table DriftCore::interpolationTable = makeInterpolationTable();

DriftCore::DelaySplit DriftCore::splitDelay (float delay) const noexcept
{
    const auto length = lineLength;
    const auto d = std::isfinite (delay) ? std::clamp (delay, kDelayMargin, (float) length - kDelayMargin)
                                         : kDelayMargin;
    // Truncation is the floor for the (non-negative) delays a prepared line takes.
    DelaySplit split;
    split.whole = d >= 0.0f ? (int) d : (int) std::floor (d);
    const auto position = (d - (float) split.whole) * (float) kTableSteps;
    split.row = std::clamp ((int) position, 0, kTableSteps);
    split.t = position - (float) split.row;
    return split;
}

int DriftCore::startIndex (const DelayLine& line, int whole) const noexcept
{
    // Within one line length of the write position a single correction replaces the remainder.
    const auto length = lineLength;
    const auto start = line.writeIndex - whole + kCentreTap;
    if (start > -length && start < length)
        return start < 0 ? start + length : start;
    const auto index = start % length;
    return index < 0 ? index + length : index;
}

DriftCore::ReadPosition DriftCore::readPosition (const DelayLine& line, float delay) const noexcept
{
    const auto split = splitDelay (delay);
    const auto& lower = interpolationTable[(size_t) split.row];
    const auto& upper = interpolationTable[(size_t) (std::min (split.row, kTableSteps - 1) + 1)];

    ReadPosition p;
    p.index = startIndex (line, split.whole);

    // The blended row (independent products); the taps are summed in their order afterwards.
    const auto t = split.t;
    const float lowerWeight = 1.0f - t;
    for (int i = 0; i < kNumTaps; ++i)
        p.coefficients[i] = lowerWeight * lower[(size_t) i] + t * upper[(size_t) i];
    return p;
}

float DriftCore::weightedSum (const float* coefficients, const float* newest) const noexcept
{
    if (chainedSums)
    {
        float y = 0.0f;
        for (int i = 0; i < kNumTaps; ++i)
            y += coefficients[i] * newest[-i];
        return y;
    }

    // Four independent chains of four additions instead of one of sixteen; only the
    // rounding of the sum differs from the chained order.
    float partial[4] = {};
    for (int i = 0; i < kNumTaps; i += 4)
        for (int j = 0; j < 4; ++j)
            partial[j] += coefficients[i + j] * newest[-(i + j)];
    return (partial[0] + partial[1]) + (partial[2] + partial[3]);
}

float DriftCore::sumTaps (const DelayLine& line, const ReadPosition& p) const noexcept
{
    auto index = p.index;
    if (index >= kNumTaps - 1)
        return weightedSum (p.coefficients, line.buffer.data() + index); // one run below the start: no wrap

    // The taps wrap around the end of the line: gathered into one run first.
    float run[kNumTaps];
    for (int i = 0; i < kNumTaps; ++i)
    {
        run[kNumTaps - 1 - i] = line.buffer[(size_t) index];
        index = index == 0 ? lineLength - 1 : index - 1;
    }
    return weightedSum (p.coefficients, run + kNumTaps - 1);
}

void DriftCore::write (DelayLine& line, float input) noexcept
{
    // A non-finite sample is stored as silence so that it cannot be replayed by the taps.
    line.buffer[(size_t) line.writeIndex] = std::isfinite (input) ? input : 0.0f;
    const auto next = line.writeIndex + 1;
    line.writeIndex = next < lineLength ? next : next % lineLength;
}

namespace
{
// Copies count samples, each non-finite one as silence, as write stores them (x - x is 0
// only for a finite x).
void storeFinite (const float* input, float* out, int count) noexcept
{
    int k = 0;
    for (; k + 4 <= count; k += 4)
    {
        const auto x = Lanes::load<Lanes::Float4> (input + k);
        Lanes::store (out + k, Lanes::where (x - x == Lanes::Float4 {}, x));
    }
    for (; k < count; ++k)
    {
        const auto x = input[k];
        out[k] = x - x == 0.0f ? x : 0.0f;
    }
}
} // namespace

void DriftCore::writeBlock (const float* const* channels, int numChannels, int count) noexcept
{
    if (lineLength <= 0 || count <= 0)
        return;

    const auto numLines = std::min (numChannels, (int) lines.size());
    for (int c = 0; c < numLines; ++c)
    {
        auto& line = lines[(size_t) c];
        const float* input = channels[c];
        // Only the last line length of a long block stays in the line.
        const auto skipped = std::max (0, count - lineLength);
        auto index = (int) (((long long) line.writeIndex + skipped) % lineLength);
        for (int i = skipped; i < count;)
        {
            const auto run = std::min (count - i, lineLength - index);
            storeFinite (input + i, line.buffer.data() + index, run);
            i += run;
            index += run;
            if (index == lineLength)
                index = 0;
        }
        line.writeIndex = index;
    }
}

float DriftCore::readAndWrite (int lineIndex, float delay, float input) noexcept
{
    auto& line = lines[(size_t) lineIndex];
    const auto y = sumTaps (line, readPosition (line, delay));
    write (line, input);
    return y;
}

void DriftCore::readAndWriteTwo (float delay0, float delay1, float input0, float input1, float& output0,
                                 float& output1) noexcept
{
    auto& line0 = lines[0];
    auto& line1 = lines[1];
    const auto p0 = readPosition (line0, delay0);
    const auto p1 = readPosition (line1, delay1);

    if (! chainedSums)
    {
        output0 = sumTaps (line0, p0);
        output1 = sumTaps (line1, p1);
    }
    else if (p0.index >= kNumTaps - 1 && p1.index >= kNumTaps - 1)
    {
        // Each sum is a chain of dependent additions; running both chains side by side
        // keeps their order (and so their bits) and halves the wait.
        const float* samples0 = line0.buffer.data() + p0.index;
        const float* samples1 = line1.buffer.data() + p1.index;
        float y0 = 0.0f, y1 = 0.0f;
        for (int i = 0; i < kNumTaps; ++i)
        {
            y0 += p0.coefficients[i] * samples0[-i];
            y1 += p1.coefficients[i] * samples1[-i];
        }
        output0 = y0;
        output1 = y1;
    }
    else
    {
        output0 = sumTaps (line0, p0);
        output1 = sumTaps (line1, p1);
    }

    write (line0, input0);
    write (line1, input1);
}

namespace
{
#if ORVANE_LANES_X86
using Lanes::Float4;

// weightedSum's four partial sums (lane j: taps j, j + 4, j + 8, j + 12) over the row
// blended from lower and upper as readPosition blends it, for a run of taps below newest.
inline Float4 partialSums (const float* lower, const float* upper, float t, const float* newest) noexcept
{
    const float lowerWeight = 1.0f - t;
    // Taps i to i + 3: newest[-i], newest[-i - 1], newest[-i - 2], newest[-i - 3].
    const auto product = [&] (int i)
    {
        const Float4 coefficients = lowerWeight * Lanes::load<Float4> (lower + i) + t * Lanes::load<Float4> (upper + i);
        return coefficients * Lanes::shuffle<3, 2, 1, 0> (Lanes::load<Float4> (newest - i - 3));
    };
    static_assert (DriftCore::kNumTaps == 16, "four groups of four taps");
    auto sum = Float4 {} + product (0);
    sum = sum + product (4);
    sum = sum + product (8);
    return sum + product (12);
}

// (s0 + s1) + (s2 + s3) of two partial sums side by side: a in lane 0, b in lane 1.
inline Float4 finishTwoSums (Float4 a, Float4 b) noexcept
{
    const Float4 low = Lanes::shuffle<0, 4, 1, 5> (a, b);  // a0 b0 a1 b1
    const Float4 high = Lanes::shuffle<2, 6, 3, 7> (a, b); // a2 b2 a3 b3
    return (low + Lanes::shuffle<2, 3, 2, 3> (low)) + (high + Lanes::shuffle<2, 3, 2, 3> (high));
}
#endif
} // namespace

void DriftCore::readAndWriteTwo (const float* delays0, const float* delays1, const float* inputs0, const float* inputs1,
                                 float* outputs0, float* outputs1, int count) noexcept
{
#if ORVANE_LANES_X86
    if (chainedSums)
#endif
    {
        for (int i = 0; i < count; ++i)
            readAndWriteTwo (delays0[i], delays1[i], inputs0[i], inputs1[i], outputs0[i], outputs1[i]);
        return;
    }

#if ORVANE_LANES_X86
    // splitDelay on four delays at once: the same float operations lane by lane. (The
    // fraction times 256 stays below 256, so the row needs no limit.)
    constexpr int kGroup = 64;
    alignas (16) std::int32_t wholes[2][kGroup], rows[2][kGroup];
    alignas (16) float fractions[2][kGroup];
    const auto low = Lanes::splat<Float4> (kDelayMargin);
    const auto high = Lanes::splat<Float4> ((float) lineLength - kDelayMargin);
    const auto splitFour = [&] (const float* delays, std::int32_t* whole, std::int32_t* row, float* fraction)
    {
        const Float4 delay = Lanes::load<Float4> (delays);
        const auto finite = (delay - delay) == 0.0f;
        const Float4 clamped = Lanes::min (Lanes::max (delay, low), high);
        const Float4 d = Lanes::select (finite, clamped, low);
        const Lanes::Int4 wholeSamples = Lanes::truncated (d);
        const Float4 position = (d - Lanes::toFloats (wholeSamples)) * (float) kTableSteps;
        const Lanes::Int4 rowIndex = Lanes::truncated (position);
        Lanes::store (whole, wholeSamples);
        Lanes::store (row, rowIndex);
        Lanes::store (fraction, position - Lanes::toFloats (rowIndex));
    };

    DelayLine* const pair[2] { &lines[0], &lines[1] };
    const auto partialSumsAt = [this] (const DelayLine& line, int whole, int row, float t)
    {
        const auto index = startIndex (line, whole);
        if (index >= kNumTaps - 1)
            return partialSums (interpolationTable[(size_t) row].data(), interpolationTable[(size_t) row + 1].data(), t,
                                line.buffer.data() + index);

        // The taps wrap around the end of the line: the one-sample path, its sum in lane 0
        // and -0 beside it, which leaves every sum (even a zero) as it is.
        ReadPosition p;
        p.index = index;
        const auto& lower = interpolationTable[(size_t) row];
        const auto& upper = interpolationTable[(size_t) row + 1];
        const float lowerWeight = 1.0f - t;
        for (int k = 0; k < kNumTaps; ++k)
            p.coefficients[k] = lowerWeight * lower[(size_t) k] + t * upper[(size_t) k];
        return Float4 { sumTaps (line, p), -0.0f, -0.0f, -0.0f };
    };
    const float* const delays[2] { delays0, delays1 };

    for (int first = 0; first < count; first += kGroup)
    {
        const int n = std::min (kGroup, count - first);
        for (int c = 0; c < 2; ++c)
        {
            int i = 0;
            for (; i + 4 <= n; i += 4)
                splitFour (delays[c] + first + i, wholes[c] + i, rows[c] + i, fractions[c] + i);
            if (i < n)
            {
                float rest[4] {};
                std::copy (delays[c] + first + i, delays[c] + first + n, rest);
                splitFour (rest, wholes[c] + i, rows[c] + i, fractions[c] + i);
            }
        }

        for (int i = 0; i < n; ++i)
        {
            const auto sum0 = partialSumsAt (*pair[0], wholes[0][i], rows[0][i], fractions[0][i]);
            const auto sum1 = partialSumsAt (*pair[1], wholes[1][i], rows[1][i], fractions[1][i]);
            const Float4 sums = finishTwoSums (sum0, sum1);
            outputs0[first + i] = sums[0];
            outputs1[first + i] = sums[1];
            write (*pair[0], inputs0[first + i]);
            write (*pair[1], inputs1[first + i]);
        }
    }
#endif
}
