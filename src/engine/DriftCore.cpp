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

float DriftCore::readAndWrite (int lineIndex, float delay, float input) noexcept
{
    auto& line = lines[(size_t) lineIndex];
    const auto length = lineLength;

    const auto d = std::isfinite (delay) ? std::clamp (delay, kDelayMargin, (float) length - kDelayMargin)
                                         : kDelayMargin;
    const auto whole = (int) std::floor (d);
    const auto position = (d - (float) whole) * (float) kTableSteps;
    const auto row = std::clamp ((int) position, 0, kTableSteps);
    const auto t = position - (float) row;

    const auto& lower = interpolationTable[(size_t) row];
    const auto& upper = interpolationTable[(size_t) (std::min (row, kTableSteps - 1) + 1)];

    auto index = (line.writeIndex - whole + kCentreTap) % length;
    if (index < 0)
        index += length;

    float y = 0.0f;
    for (int i = 0; i < kNumTaps; ++i)
    {
        const auto coefficient = (1.0f - t) * lower[(size_t) i] + t * upper[(size_t) i];
        y += coefficient * line.buffer[(size_t) index];
        index = index == 0 ? length - 1 : index - 1;
    }

    // A non-finite sample is stored as silence so that it cannot be replayed by the taps.
    line.buffer[(size_t) line.writeIndex] = std::isfinite (input) ? input : 0.0f;
    line.writeIndex = (line.writeIndex + 1) % length;
    return y;
}
