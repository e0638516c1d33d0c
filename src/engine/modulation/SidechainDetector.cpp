#include "engine/modulation/SidechainDetector.h"

#include "engine/common/Lanes.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace
{
// 10^(dB / 20) in single precision; silence at -100 dB or lower.
float gainFromDb (float db) noexcept { return db <= -100.0f ? 0.0f : std::pow (10.0f, db * 0.05f); }

float peakAt (const float* const* channels, int numChannels, int length, int i) noexcept
{
    if (channels == nullptr || i >= length)
        return 0.0f;

    float x = 0.0f;
    for (int ch = 0; ch < numChannels; ++ch)
        if (channels[ch] != nullptr)
            x = std::max (x, std::abs (channels[ch][i]));

    return x;
}
} // namespace

float SidechainDetector::coefficientFor (float timeMs, double rate) noexcept
{
    const double seconds = std::max (static_cast<double> (timeMs) * 0.001, 0.0001);
    return static_cast<float> (std::exp (-1.0 / (seconds * rate)));
}

void SidechainDetector::prepare (double newSampleRate) noexcept
{
    sampleRate = newSampleRate > 0.0 ? newSampleRate : 48000.0;
    attackCoefficient = coefficientFor (attackMs, sampleRate);
    releaseCoefficient = coefficientFor (releaseMs, sampleRate);
    setTimes (lastRequestedAttackMs, lastRequestedReleaseMs);
}

void SidechainDetector::setTimes (float newAttackMs, float newReleaseMs) noexcept
{
    lastRequestedAttackMs = newAttackMs;
    lastRequestedReleaseMs = newReleaseMs;

    if (newAttackMs != attackMs || newReleaseMs != releaseMs)
    {
        attackMs = newAttackMs;
        releaseMs = newReleaseMs;
        attackCoefficient = coefficientFor (attackMs, sampleRate);
        releaseCoefficient = coefficientFor (releaseMs, sampleRate);
    }
}

void SidechainDetector::reset() noexcept
{
    envelope = 0.0f;
    gateOpen = false;
}

void SidechainDetector::process (const float* const* mainChannels, int numMainChannels, int mainLength,
                                 const float* const* sidechainChannels, int numSidechainChannels, int sidechainLength,
                                 int inputSource, float levelDb, float thresholdDb, int numSamples, float* envelopeOut,
                                 int envelopeSize) noexcept
{
    const int count = envelopeOut != nullptr ? std::min (numSamples, envelopeSize) : 0;
    if (count <= 0)
        return;

    const float level = gainFromDb (levelDb);
    const float threshold = gainFromDb (thresholdDb);
    const float hold = threshold * 0.7943282f;
    const bool external = inputSource == externalInput;

    const float* const* channels = external ? sidechainChannels : mainChannels;
    const int numChannels = external ? numSidechainChannels : numMainChannels;
    const int length = external ? sidechainLength : mainLength;

    // One or two present channels (the usual case) are read directly; anything else
    // takes the general per-channel loop.
    const float* first = nullptr;
    const float* second = nullptr;
    bool direct = channels != nullptr && numChannels >= 1 && numChannels <= 2;
    if (direct)
    {
        first = channels[0];
        second = numChannels == 2 ? channels[1] : nullptr;
        direct = first != nullptr && (numChannels == 1 || second != nullptr);
    }
    const int directCount = direct ? std::min (count, std::max (0, length)) : 0;

    // First the scaled level of every sample, into the output (a loop without a
    // dependency from sample to sample), then the gate and follower over it.
    for (int i = 0; i < count; ++i)
    {
        float x = 0.0f;
        if (i < directCount)
        {
            // max(0, NaN) stays 0, so only an infinity can make x non-finite here.
            x = std::max (x, std::abs (first[i]));
            if (second != nullptr)
                x = std::max (x, std::abs (second[i]));
            x = x <= std::numeric_limits<float>::max() ? x : 0.0f;
        }
        else if (! direct)
        {
            x = peakAt (channels, numChannels, length, i);
            if (! std::isfinite (x))
                x = 0.0f;
        }

        envelopeOut[i] = x * level;
    }

    // The follower's state in locals, so that the loop carries it in registers.
    const float coefficients[2] { releaseCoefficient, attackCoefficient };
    float env = envelope;
    bool gate = gateOpen;

#if ORVANE_LANES_X86
    // With both coefficients and the envelope in [0, 1] every step lands between the
    // envelope and a target in [0, 1] (rounding included), so the envelope stays finite
    // and the check below never acts: the loop leaves it out, and picks the coefficient
    // with a mask instead of a load, which keeps the sample-to-sample chain short. The
    // same operations on the same values: the same bits.
    const auto unit = [] (float v) { return v >= 0.0f && v <= 1.0f; };
    if (unit (releaseCoefficient) && unit (attackCoefficient) && unit (env))
    {
        // The follower in lane 0 (the other lanes stay 0).
        using Lanes::Float4;
        const Float4 attack { attackCoefficient };
        const Float4 release { releaseCoefficient };
        const Float4 one { 1.0f };
        Float4 e { env };
        for (int i = 0; i < count; ++i)
        {
            const float x = envelopeOut[i];
            gate = (gate & (x > hold)) | (! gate & (x >= threshold));

            // gate ? std::min (x, 1.0f) : 0.0f, and (target > env ? attack : release).
            const Lanes::Mask4 open { gate ? -1 : 0 };
            const Float4 target = Lanes::where (open, Lanes::min (one, Float4 { x }));
            const Float4 coefficient = Lanes::select (e < target, attack, release);
            e = (e - target) * coefficient + target;
            envelopeOut[i] = e[0];
        }
        envelope = e[0];
        gateOpen = gate;
        return;
    }
#endif

    for (int i = 0; i < count; ++i)
    {
        const float x = envelopeOut[i];

        // Written without branches: on noise near the threshold they would mispredict often.
        gate = (gate & (x > hold)) | (! gate & (x >= threshold));

        const float target = gate ? std::min (x, 1.0f) : 0.0f;
        env = (env - target) * coefficients[target > env ? 1 : 0] + target;

        if (! std::isfinite (env))
            env = 0.0f;

        envelopeOut[i] = env;
    }

    envelope = env;
    gateOpen = gate;
}
