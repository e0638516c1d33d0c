#include "engine/filters/CombCore.h"

#include <juce_core/juce_core.h>

#include "engine/common/Lanes.h"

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

namespace
{
// One channel's chunk as its line steps take it: per sample the two taps' positions and
// weights, the write position, and the delay.
struct ChannelSteps
{
    alignas (32) int nearTap[CombCore::kMaxChunk];
    alignas (32) int farTap[CombCore::kMaxChunk];
    alignas (32) int write[CombCore::kMaxChunk];
    alignas (32) float nearWeight[CombCore::kMaxChunk];
    alignas (32) float farWeight[CombCore::kMaxChunk];
    alignas (32) float delay[CombCore::kMaxChunk];
};

// What the steps' arithmetic takes of the core and its rate.
struct LineShape
{
    float rate = 0.0f;
    float highestHz = 0.0f;
    float longestDelay = 0.0f;
    int length = 0;
};

alignas (32) constexpr int kLaneOffsets[8] { 0, 1, 2, 3, 4, 5, 6, 7 };

// processSample's arithmetic before its line read, for the samples from start, one to a
// lane: limitFrequency, the clamped delay, its whole and fractional parts, and the wrapped
// positions, the sample at start writing at position (within the line).
template <typename Float>
void stepsInLanes (const float* frequencyHz, int start, int position, const LineShape& shape,
                   ChannelSteps& out) noexcept
{
    using Int = decltype (Float {} < Float {});
    // Lanes of a plain number as the sum with zero vectors: the compiler broadcasts that
    // form in a register.
    const Float zero {};
    Float frequency;
    Lanes::loadInto (frequency, frequencyHz + start);

    // std::clamp of a finite frequency (max, then min, as the library orders them); the
    // fallback for any other.
    const Float lowest = zero + CombCore::kMinFrequencyHz, highest = zero + shape.highestHz;
    const Float raised = frequency < lowest ? lowest : frequency;
    const Float limited = highest < raised ? highest : raised;
    const Float combHz = (frequency - frequency) == zero ? limited : zero + CombCore::kFallbackFrequencyHz;

    const Float delay = zero + shape.rate / combHz;
    const Float shortest = zero + CombCore::kMinDelaySamples, longest = zero + shape.longestDelay;
    const Float lengthened = delay < shortest ? shortest : delay;
    const Float held = longest < lengthened ? longest : lengthened;
    const Float delaySamples = (delay - delay) == zero ? held : shortest;

    Int whole;
    Lanes::truncatedInto (delaySamples, whole);
    Float wholeSamples;
    Lanes::toFloatsInto (whole, wholeSamples);
    const Float fraction = delaySamples - wholeSamples;

    // A lane's position is less than two line lengths (a line is at least as long as a
    // vector), and its taps lie less than one line length behind it (a delay is at most the
    // length less two): one comparison wraps each.
    const Int none {}, length = none + shape.length;
    Int offsets;
    Lanes::loadInto (offsets, kLaneOffsets);
    const Int ahead = (none + position) + offsets;
    const Int write = ahead < length ? ahead : ahead - length;
    const Int behind = write - whole;
    const Int nearTap = behind < none ? behind + length : behind;
    const Int beyond = nearTap - 1;
    const Int farTap = beyond < none ? beyond + length : beyond;

    Lanes::store (out.delay + start, delaySamples);
    Lanes::store (out.nearWeight + start, (zero + 1.0f) - fraction);
    Lanes::store (out.farWeight + start, fraction);
    Lanes::store (out.write + start, write);
    Lanes::store (out.nearTap + start, nearTap);
    Lanes::store (out.farTap + start, farTap);
}

// The position count samples on from position, within the line.
int advanced (int position, int count, int length) noexcept
{
    const int next = position + count;
    return next < length ? next : next - length;
}

#if ORVANE_LANES_X86
ORVANE_WIDE_LANES void wideSteps (const float* frequencyHz, int count, int position, const LineShape& shape,
                                  ChannelSteps& out) noexcept
{
    for (int start = 0; start < count; start += 8, position = advanced (position, 8, shape.length))
        stepsInLanes<Lanes::Float8> (frequencyHz, start, position, shape, out);
}
#endif

void narrowSteps (const float* frequencyHz, int count, int position, const LineShape& shape, ChannelSteps& out) noexcept
{
    for (int start = 0; start < count; start += 4, position = advanced (position, 4, shape.length))
        stepsInLanes<Lanes::Float4> (frequencyHz, start, position, shape, out);
}
} // namespace

void CombCore::processChunk (const Chunk& chunk) noexcept
{
    const int count = chunk.count;
    const int numChannels = std::min (chunk.numChannels, 2);
    if (count <= 0 || numChannels <= 0)
        return;

    if (count > kMaxChunk)
    {
        for (int k = 0; k < count; ++k)
        {
            setSampleParameters (chunk.feedback, chunk.damping);
            for (int c = 0; c < numChannels; ++c)
                chunk.raw[c][k] = processSample (c, chunk.driven[c][k], chunk.frequencyHz[c][k]);
        }
        return;
    }

    setSampleParameters (chunk.feedback, chunk.damping);

    // A channel without a line passes its input, as processSample does.
    const int stepped = std::min (numChannels, (int) lines.size());
    for (int c = stepped; c < numChannels; ++c)
        std::copy (chunk.driven[c], chunk.driven[c] + count, chunk.raw[c]);

    // A chunk that does not fill whole vectors takes its frequencies with the samples past
    // count repeating the last (their steps are never taken).
    const int padded = (count + 7) & ~7;
    const LineShape shape { (float) sampleRate, std::max (kMinFrequencyHz, kMaxFrequencyRatio * (float) sampleRate),
                            (float) (lineLength - 2), lineLength };
    ChannelSteps steps[2];
    for (int c = 0; c < stepped; ++c)
    {
        const float* frequencies = chunk.frequencyHz[c];
        alignas (32) float paddedFrequencies[kMaxChunk];
        if (padded != count)
        {
            std::copy (frequencies, frequencies + count, paddedFrequencies);
            std::fill (paddedFrequencies + count, paddedFrequencies + padded, frequencies[count - 1]);
            frequencies = paddedFrequencies;
        }
        const int position = lines[(size_t) c].writeIndex;
#if ORVANE_LANES_X86
        if (Lanes::wideLanes())
        {
            wideSteps (frequencies, padded, position, shape, steps[c]);
            continue;
        }
#endif
        narrowSteps (frequencies, padded, position, shape, steps[c]);
    }

    // The line steps alone, as processSample takes them.
    const float keep = damping, undamped = 1.0f - damping, gain = feedback;
    const auto step =
        [keep, undamped, gain] (float* line, const ChannelSteps& s, int k, float& state, float driven) noexcept
    {
        const float read = s.nearWeight[k] * line[s.nearTap[k]] + s.farWeight[k] * line[s.farTap[k]];
        state = keep * state + undamped * read;
        float y = driven + gain * state;
        // A non-finite sample must not circulate for ever: drop it and restart the loop filter.
        if (! std::isfinite (y))
        {
            y = 0.0f;
            state = 0.0f;
        }
        line[s.write[k]] = y;
        return y;
    };

    auto& left = lines[0];
    float leftState = left.dampState;
    if (stepped == 2)
    {
        // The two channels' steps (independent of each other) side by side.
        auto& right = lines[1];
        float rightState = right.dampState;
        for (int k = 0; k < count; ++k)
        {
            chunk.raw[0][k] = step (left.buffer.data(), steps[0], k, leftState, chunk.driven[0][k]);
            chunk.raw[1][k] = step (right.buffer.data(), steps[1], k, rightState, chunk.driven[1][k]);
        }
        right.dampState = rightState;
    }
    else
        for (int k = 0; k < count; ++k)
            chunk.raw[0][k] = step (left.buffer.data(), steps[0], k, leftState, chunk.driven[0][k]);
    left.dampState = leftState;

    const int last = count - 1;
    for (int c = 0; c < stepped; ++c)
        lines[(size_t) c].writeIndex = advanced (steps[c].write[last], 1, lineLength);
    delaySamples = steps[stepped - 1].delay[last];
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
