#include "engine/DriftCore.h"

#include <algorithm>
#include <cmath>

namespace
{
constexpr double kPi = 3.14159265358979323846;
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

void DriftCore::buildInterpolationTable() noexcept
{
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
}

DriftCore::ReadPosition DriftCore::readPosition (const DelayLine& line, float delay) const noexcept
{
    const auto length = lineLength;
    const auto d = std::isfinite (delay) ? std::clamp (delay, kDelayMargin, (float) length - kDelayMargin)
                                         : kDelayMargin;
    // Truncation is the floor for the (non-negative) delays a prepared line takes.
    const auto whole = d >= 0.0f ? (int) d : (int) std::floor (d);
    const auto position = (d - (float) whole) * (float) kTableSteps;
    const auto row = std::clamp ((int) position, 0, kTableSteps);
    const auto t = position - (float) row;

    const auto& lower = interpolationTable[(size_t) row];
    const auto& upper = interpolationTable[(size_t) (std::min (row, kTableSteps - 1) + 1)];

    // Within one line length of the write position a single correction replaces the remainder.
    ReadPosition p;
    const auto start = line.writeIndex - whole + kCentreTap;
    if (start > -length && start < length)
        p.index = start < 0 ? start + length : start;
    else if ((p.index = start % length) < 0)
        p.index += length;

    // The blended row (independent products); the taps are summed in their order afterwards.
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
