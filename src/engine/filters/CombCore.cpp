#include "engine/filters/CombCore.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <cmath>

namespace
{
// As the response graph's model takes it, so that its points and these agree to the bit.
constexpr double kTwoPi = juce::MathConstants<double>::twoPi;

// cos and sin of an angle within +-pi: the Taylor series of a quarter of it (terms to
// the 14th power, |r| <= pi/4), then the double angle twice. Within 1e-13 of the
// library's, without its branches and at a quarter of its cost.
void phasor (double angle, double& cosine, double& sine) noexcept
{
    const double r = 0.25 * angle;
    const double r2 = r * r;
    const double sr =
        r
        * (1.0
           + r2
                 * (-1.0 / 6.0
                    + r2
                          * (1.0 / 120.0
                             + r2
                                   * (-1.0 / 5040.0
                                      + r2
                                            * (1.0 / 362880.0
                                               + r2 * (-1.0 / 39916800.0 + r2 * (1.0 / 6227020800.0)))))));
    const double cr =
        1.0
        + r2
              * (-0.5
                 + r2
                       * (1.0 / 24.0
                          + r2
                                * (-1.0 / 720.0
                                   + r2
                                         * (1.0 / 40320.0
                                            + r2
                                                  * (-1.0 / 3628800.0
                                                     + r2 * (1.0 / 479001600.0 - r2 * (1.0 / 87178291200.0)))))));
    const double c2 = cr * cr - sr * sr, s2 = 2.0 * sr * cr;
    cosine = c2 * c2 - s2 * s2;
    sine = 2.0 * s2 * c2;
}
} // namespace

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

    const double omega = kTwoPi * frequencyHz / rate;
    const std::complex<double> z { std::cos (omega), std::sin (omega) };
    std::complex<double> response;
    computeComplexResponses (&omega, &z, 1, delay, feedbackIn, dampingIn, &response);
    return response;
}

void CombCore::computeComplexResponses (const double* omega, const std::complex<double>* z, int count, float delay,
                                        float feedbackIn, float dampingIn, std::complex<double>* responses) noexcept
{
    if (! std::isfinite (delay) || ! std::isfinite (feedbackIn) || ! std::isfinite (dampingIn))
    {
        std::fill (responses, responses + count, 1.0);
        return;
    }

    const double d = dampingIn < 0.0f ? 0.0 : (double) std::min (dampingIn, 0.999f);
    const double b = (double) std::clamp (feedbackIn, -0.999f, 0.999f);
    const double totalDelay = (double) std::max (delay, kMinDelaySamples);
    const double whole = std::floor (totalDelay);
    const double fraction = totalDelay - whole;
    const double gain = b * (1.0 - d);

    // H = 1 / (1 - b L T) with L = (1 - d) / (1 - d z^-1), taken over one denominator,
    // (1 - d z^-1) / ((1 - d z^-1) - b (1 - d) T), in real arithmetic: the library's
    // complex operations guard against overflow and NaN that these values never reach.
    for (int i = 0; i < count; ++i)
    {
        const double zr = z[i].real(), zi = -z[i].imag(); // z^-1
        const double loopRe = 1.0 - d * zr, loopIm = -d * zi;
        // z^-N = e^(-j N omega), with N omega's whole turns taken out first: it reaches
        // thousands of radians at the lowest combs.
        const double turns = omega[i] * whole * (1.0 / kTwoPi);
        double c, s;
        phasor (kTwoPi * (turns - std::floor (turns + 0.5)), c, s);
        // The interpolation (1 - r) + r z^-1, then T = (c - j s) times it.
        const double ipRe = (1.0 - fraction) + fraction * zr, ipIm = fraction * zi;
        const double delayRe = c * ipRe + s * ipIm, delayIm = c * ipIm - s * ipRe;
        const double denRe = loopRe - gain * delayRe, denIm = loopIm - gain * delayIm;
        const double scale = 1.0 / (denRe * denRe + denIm * denIm);
        responses[i] = { (loopRe * denRe + loopIm * denIm) * scale, (loopIm * denRe - loopRe * denIm) * scale };
    }
}
