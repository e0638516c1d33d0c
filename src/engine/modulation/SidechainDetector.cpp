#include "engine/modulation/SidechainDetector.h"

#include "engine/common/Lanes.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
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

float SidechainDetector::KeptGain::of (float newDb) noexcept
{
    if (std::memcmp (&newDb, &db, sizeof (float)) != 0)
    {
        db = newDb;
        gain = gainFromDb (newDb);
    }
    return gain;
}

void SidechainDetector::reset() noexcept
{
    envelope = 0.0f;
    gateOpen = false;
}

namespace
{
using Lanes::Float4;

// The scaled peak of one or two present channels, four samples at a time: in every lane
// the same maximum, finiteness check and product as one at a time (Lanes::max (a, b) is
// a > b ? a : b, std::max (b, a) is b < a ? a : b: the same pick, NaN included).
template <bool twoChannels>
void writeScaledPeaks (const float* first, const float* second, int count, float level, float* out) noexcept
{
    const Float4 zero {};
    const Float4 largest = Lanes::splat<Float4> (std::numeric_limits<float>::max());
    const Float4 gain = Lanes::splat<Float4> (level);

    int i = 0;
    for (; i + Lanes::kWidth4 <= count; i += Lanes::kWidth4)
    {
        Float4 x = Lanes::max (Lanes::abs (Lanes::load<Float4> (first + i)), zero);
        if constexpr (twoChannels)
            x = Lanes::max (Lanes::abs (Lanes::load<Float4> (second + i)), x);
        Lanes::store (out + i, Lanes::where (x <= largest, x) * gain);
    }

    for (; i < count; ++i)
    {
        // max (0, NaN) stays 0, so only an infinity can make x non-finite here.
        float x = std::max (0.0f, std::abs (first[i]));
        if constexpr (twoChannels)
            x = std::max (x, std::abs (second[i]));
        out[i] = (x <= std::numeric_limits<float>::max() ? x : 0.0f) * level;
    }
}

// The gate over four samples at once. Entry [above | reached << 4 | open << 8], where bit k
// of `above` says that sample k lies above the hold level, bit k of `reached` that it
// reaches the threshold, and `open` is the gate before the four, holds bit k set where the
// gate is open after sample k: the same rule as sample by sample (an open gate stays open
// above the hold level, a closed one opens at the threshold).
constexpr std::array<unsigned char, 512> makeGateRuns() noexcept
{
    std::array<unsigned char, 512> runs {};
    for (int entry = 0; entry < 512; ++entry)
    {
        int open = entry >> 8;
        int bits = 0;
        for (int k = 0; k < 4; ++k)
        {
            open = open != 0 ? (entry >> k) & 1 : (entry >> (4 + k)) & 1;
            bits |= open << k;
        }
        runs[(size_t) entry] = (unsigned char) bits;
    }
    return runs;
}

constexpr auto gateRuns = makeGateRuns();

// One follower step toward t in every lane, as the plain loop takes it: (e - t) x
// coefficient + t with the attack's coefficient where e < t. With e and t finite, e - t is
// below 0 exactly where e < t, or else a zero, which gives the same zero product with
// either coefficient (both >= +0): so the coefficient may be picked from e - t.
inline Float4 plainStep (Float4 e, Float4 t, Float4 attack, Float4 release) noexcept
{
    const Float4 d = e - t;
    return d * Lanes::select (d < Float4 {}, attack, release) + t;
}

// The same step with its coefficient given.
inline Float4 step (Float4 e, Float4 t, Float4 coefficient) noexcept { return (e - t) * coefficient + t; }

// The gate and follower over the scaled levels in `levels` (replaced by the envelope), for
// an envelope and coefficients in [0, 1]: then every step lands between the envelope and a
// target in [0, 1] (rounding included), so the envelope stays finite and the plain loop's
// finiteness check never acts. The gate is found four samples at a time from two lane
// comparisons; the envelope, whose steps depend each on the one before, is carried in
// every lane of a vector.
void followInUnitRange (float* levels, int count, float hold, float threshold, float attackCoefficient,
                        float releaseCoefficient, float& envelope, bool& gateOpen) noexcept
{
    // x + 0 is x except that -0 becomes +0: an envelope or a coefficient of -0 takes every
    // step to the same value as +0 would (its zero product meets +0 or a positive target),
    // and with neither ever -0, the closed gate's products below are never -0 either.
    const Float4 attack = Lanes::splat<Float4> (attackCoefficient + 0.0f);
    const Float4 release = Lanes::splat<Float4> (releaseCoefficient + 0.0f);
    const Float4 holdLevel = Lanes::splat<Float4> (hold);
    const Float4 thresholdLevel = Lanes::splat<Float4> (threshold);
    const Float4 one = Lanes::splat<Float4> (1.0f);
    const Float4 zero {};
    const Lanes::Mask4 laneBits { 1, 2, 4, 8 };
    Float4 e = Lanes::splat<Float4> (envelope + 0.0f);
    Float4 previous = e;
    int open = gateOpen ? 1 : 0;

    int i = 0;
    for (; i + Lanes::kWidth4 <= count; i += Lanes::kWidth4)
    {
        const Float4 x = Lanes::load<Float4> (levels + i);
        const int run = gateRuns[(size_t) (Lanes::maskBits (x > holdLevel) | Lanes::maskBits (x >= thresholdLevel) << 4
                                           | open << 8)];
        open = run >> 3;

        if (run == 0)
        {
            // Closed throughout: every target is +0, so with the envelope >= 0 and never -0
            // a step, (e - 0) x release + 0, is e x release: one product from sample to
            // sample. Once that product is the envelope itself (a silence long enough to
            // have brought it to zero), so is every further one.
            previous = e;
            const Float4 e1 = e * release;
            if (Lanes::bitCast<Lanes::Bits4> (e1)[0] == Lanes::bitCast<Lanes::Bits4> (e)[0])
            {
                Lanes::store (levels + i, e);
                continue;
            }
            const Float4 e2 = e1 * release;
            const Float4 e3 = e2 * release;
            e = e3 * release;
            levels[i] = e1[0];
            levels[i + 1] = e2[0];
            levels[i + 2] = e3[0];
            levels[i + 3] = e[0];
            continue;
        }

        // gate ? std::min (x, 1.0f) : 0.0f, lane by lane.
        const Float4 target = Lanes::where (((Lanes::Mask4 {} + run) & laneBits) == laneBits, Lanes::min (one, x));

        // The four steps with their coefficients picked ahead, all four from an envelope a
        // few steps old (the one before the last step of the four before): that takes the
        // picks off the way from one envelope to the next, and as the envelope moves little
        // per step they are nearly always the picks the steps' own differences make. Each
        // step is then (e - t) x picked coefficient + t.
        const Lanes::Mask4 picks = previous - target < zero;
        const Float4 coefficients = Lanes::select (picks, attack, release);
        const Float4 start = e;
        const Float4 e1 = step (start, Lanes::shuffle<0, 0, 0, 0> (target), Lanes::shuffle<0, 0, 0, 0> (coefficients));
        const Float4 e2 = step (e1, Lanes::shuffle<1, 1, 1, 1> (target), Lanes::shuffle<1, 1, 1, 1> (coefficients));
        const Float4 e3 = step (e2, Lanes::shuffle<2, 2, 2, 2> (target), Lanes::shuffle<2, 2, 2, 2> (coefficients));
        e = step (e3, Lanes::shuffle<3, 3, 3, 3> (target), Lanes::shuffle<3, 3, 3, 3> (coefficients));
        previous = e3;
        const Float4 envelopes = Lanes::lowHalves (Lanes::shuffle<0, 4, 0, 4> (e1, e2),
                                                   Lanes::shuffle<0, 4, 0, 4> (e3, e));
        Lanes::store (levels + i, envelopes);

        // The picks were right where they match the signs of the steps' own differences
        // (the envelopes before the four, less the targets). Otherwise the first wrong one
        // put its step and every one after it off: the four again, the plain way.
        const Float4 before = Lanes::shuffle<0, 4, 5, 6> (start, envelopes);
        if (Lanes::anyOf ((before - target < zero) ^ picks))
        {
            e = plainStep (start, Lanes::shuffle<0, 0, 0, 0> (target), attack, release);
            levels[i] = e[0];
            e = plainStep (e, Lanes::shuffle<1, 1, 1, 1> (target), attack, release);
            levels[i + 1] = e[0];
            e = plainStep (e, Lanes::shuffle<2, 2, 2, 2> (target), attack, release);
            levels[i + 2] = e[0];
            e = plainStep (e, Lanes::shuffle<3, 3, 3, 3> (target), attack, release);
            levels[i + 3] = e[0];
        }
    }

    bool gate = open != 0;
    for (; i < count; ++i)
    {
        const float x = levels[i];
        gate = (gate & (x > hold)) | (! gate & (x >= threshold));
        const Float4 target = Lanes::where (Lanes::Mask4 {} - (gate ? 1 : 0),
                                            Lanes::min (one, Lanes::splat<Float4> (x)));
        e = plainStep (e, target, attack, release);
        levels[i] = e[0];
    }

    envelope = e[0];
    gateOpen = gate;
}
} // namespace

void SidechainDetector::process (const float* const* mainChannels, int numMainChannels, int mainLength,
                                 const float* const* sidechainChannels, int numSidechainChannels, int sidechainLength,
                                 int inputSource, float levelDb, float thresholdDb, int numSamples, float* envelopeOut,
                                 int envelopeSize) noexcept
{
    const int count = envelopeOut != nullptr ? std::min (numSamples, envelopeSize) : 0;
    if (count <= 0)
        return;

    const float level = levelGain.of (levelDb);
    const float threshold = thresholdGain.of (thresholdDb);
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

    // First the scaled level of every sample, into the output (a loop without a
    // dependency from sample to sample), then the gate and follower over it.
    if (direct)
    {
        const int directCount = std::min (count, std::max (0, length));
        if (second != nullptr)
            writeScaledPeaks<true> (first, second, directCount, level, envelopeOut);
        else
            writeScaledPeaks<false> (first, nullptr, directCount, level, envelopeOut);

        // Beyond the channels' length: silence.
        for (int i = directCount; i < count; ++i)
            envelopeOut[i] = 0.0f * level;
    }
    else
    {
        for (int i = 0; i < count; ++i)
        {
            float x = peakAt (channels, numChannels, length, i);
            if (! std::isfinite (x))
                x = 0.0f;
            envelopeOut[i] = x * level;
        }
    }

    const auto unit = [] (float v) { return v >= 0.0f && v <= 1.0f; };
    if (unit (releaseCoefficient) && unit (attackCoefficient) && unit (envelope))
    {
        followInUnitRange (envelopeOut, count, hold, threshold, attackCoefficient, releaseCoefficient, envelope,
                           gateOpen);
        return;
    }

    // Anything else (a state set from outside the usual range): the plain follower, which
    // puts a non-finite envelope back to zero.
    const float coefficients[2] { releaseCoefficient, attackCoefficient };
    float env = envelope;
    bool gate = gateOpen;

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
