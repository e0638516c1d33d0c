#include "engine/filters/CombCore.h"

#include <algorithm>
#include <cmath>

void CombCore::CombLine::clear() noexcept
{
    std::fill (buffer.begin(), buffer.end(), 0.0f);
    writeIndex = 0;
    dampState = 0.0f;
}

CombCore::CombCore()
    : lines (1)
{
    lines.front().buffer.assign ((size_t) lineLength, 0.0f);
}

void CombCore::prepare (double newSampleRate, int numChannels)
{
    sampleRate = newSampleRate;

    // Room for one period of the lowest comb frequency, plus the interpolation
    // neighbour and a little slack.
    const auto longestPeriod = (int) std::ceil ((float) newSampleRate / kMinFrequencyHz);
    lineLength = longestPeriod < 5 ? 8 : longestPeriod + 4;

    lines.assign ((size_t) std::max (1, numChannels), CombLine {});
    for (auto& line : lines)
        line.buffer.assign ((size_t) lineLength, 0.0f);

    delaySamples = kMinDelaySamples;
    feedback = 0.0f;
    damping = 0.0f;
}

void CombCore::clear() noexcept
{
    for (auto& line : lines)
        line.clear();
}

void CombCore::setSampleParameters (float smoothedFeedback, float smoothedDamping) noexcept
{
    feedback = std::isfinite (smoothedFeedback) ? std::clamp (smoothedFeedback, -0.999f, 0.999f) : 0.0f;

    const auto scaledDamping = std::min (smoothedDamping * 0.999f, 0.999f);
    damping = (std::isfinite (scaledDamping) && scaledDamping >= 0.0f) ? scaledDamping : 0.0f;
}

float CombCore::limitFrequency (float frequencyHz, double rate) noexcept
{
    if (! std::isfinite (frequencyHz))
        return kFallbackFrequencyHz;

    const auto highest = std::max (kMinFrequencyHz, kMaxFrequencyRatio * (float) rate);
    return std::clamp (frequencyHz, kMinFrequencyHz, highest);
}

float CombCore::processSample (int channel, float driven, float channelFrequencyHz) noexcept
{
    if (channel < 0 || channel >= (int) lines.size())
        return driven;

    const auto combFrequency = limitFrequency (channelFrequencyHz, sampleRate);
    const auto delay = (float) sampleRate / combFrequency;
    delaySamples = std::isfinite (delay) ? std::clamp (delay, kMinDelaySamples, (float) (lineLength - 2))
                                         : kMinDelaySamples;

    auto& line = lines[(size_t) channel];
    const auto length = lineLength;
    // The delay is at least kMinDelaySamples (positive): truncation is its floor.
    const auto whole = (int) delaySamples;
    const auto fraction = delaySamples - (float) whole;
    const auto w = line.writeIndex;

    // The read positions lie within one line length below the write position, where a
    // comparison replaces the remainder (an integer division, per tap and channel).
    auto wrap = [length] (int index)
    {
        if (index >= 0 && index < length)
            return index;
        if (index < 0 && index > -length)
            return index + length;
        index %= length;
        return index < 0 ? index + length : index;
    };

    const auto read = (1.0f - fraction) * line.buffer[(size_t) wrap (w - whole)]
                      + fraction * line.buffer[(size_t) wrap (w - whole - 1)];

    line.dampState = damping * line.dampState + (1.0f - damping) * read;

    auto y = driven + feedback * line.dampState;

    // A non-finite sample must not circulate for ever: drop it and restart the loop filter.
    if (! std::isfinite (y))
    {
        y = 0.0f;
        line.dampState = 0.0f;
    }

    line.buffer[(size_t) w] = y;
    line.writeIndex = w + 1 < length ? w + 1 : (w + 1) % length;
    return y;
}

std::complex<double> CombCore::computeComplexResponse (double frequencyHz, double rate, float delay, float feedbackIn,
                                                       float dampingIn) noexcept
{
    if (! std::isfinite (frequencyHz) || ! std::isfinite (rate) || rate <= 0.0)
        return 1.0;

    constexpr double twoPi = 6.283185307179586476925286766559;
    const double omega = twoPi * frequencyHz / rate;
    return computeComplexResponseAt (omega, { std::cos (omega), std::sin (omega) }, delay, feedbackIn, dampingIn);
}

std::complex<double> CombCore::computeComplexResponseAt (double omega, std::complex<double> z, float delay,
                                                         float feedbackIn, float dampingIn) noexcept
{
    if (! std::isfinite (delay) || ! std::isfinite (feedbackIn) || ! std::isfinite (dampingIn))
        return 1.0;

    const double d = dampingIn < 0.0f ? 0.0 : (double) std::min (dampingIn, 0.999f);
    const double b = (double) std::clamp (feedbackIn, -0.999f, 0.999f);
    const double totalDelay = (double) std::max (delay, kMinDelaySamples);
    const double whole = std::floor (totalDelay);
    const double fraction = totalDelay - whole;

    // Divisions as a product with the conjugate over the squared magnitude: the
    // library's complex division guards against overflow these values never reach.
    const auto divide = [] (std::complex<double> a, std::complex<double> b)
    { return a * std::conj (b) / std::norm (b); };

    const auto zInverse = std::conj (z);
    const auto loop = divide (1.0 - d, 1.0 - d * zInverse);
    const auto delayed = std::complex<double> (std::cos (omega * whole), -std::sin (omega * whole))
                         * ((1.0 - fraction) + fraction * zInverse);
    return divide (1.0, 1.0 - b * loop * delayed);
}
