#include "engine/FormantCore.h"

#include "engine/EngineApproximations.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
// Each formant's Q is its frequency over a fixed bandwidth in Hz.
constexpr float kQDivisors[FormantCore::kNumFormants] { 90.0f, 110.0f, 170.0f };

constexpr float kHalfPi = 1.5707964f;
// dB to the natural logarithm of an amplitude: ln 10 / 20.
constexpr float kLnAmplitudePerDb = 0.115129255f;

// exp(log a + (log b - log a) t) from the two logarithms.
float logInterpolate (float logA, float logB, float t) noexcept
{
    return std::exp (logA + (logB - logA) * t);
}
} // namespace

const std::array<FormantCore::VowelRow, 5>& FormantCore::vowelTable() noexcept
{
    static const std::array<VowelRow, 5> table { {
        { 730.0f, 1090.0f, 2440.0f, 0.0f, -6.0f, -18.0f },  // A
        { 530.0f, 1840.0f, 2480.0f, -3.0f, -3.0f, -16.0f }, // E
        { 270.0f, 2290.0f, 3010.0f, -9.0f, 0.0f, -14.0f },  // I
        { 570.0f, 840.0f, 2410.0f, 0.0f, -8.0f, -20.0f },   // O
        { 300.0f, 870.0f, 2240.0f, -2.0f, -10.0f, -22.0f }, // U
    } };
    return table;
}

namespace
{
// The logarithms of every table frequency and of its Q, taken once: the vowel moves
// every sample and would otherwise take twelve logarithms of constants each time.
struct VowelLogTable
{
    VowelLogTable()
    {
        for (size_t v = 0; v < FormantCore::vowelTable().size(); ++v)
        {
            const auto& row = FormantCore::vowelTable()[v];
            for (int n = 0; n < FormantCore::kNumFormants; ++n)
            {
                logFrequency[v][(size_t) n] = std::log (row[(size_t) n]);
                logQ[v][(size_t) n] = std::log (row[(size_t) n] / kQDivisors[n]);
            }
        }
    }

    std::array<std::array<float, FormantCore::kNumFormants>, 5> logFrequency {};
    std::array<std::array<float, FormantCore::kNumFormants>, 5> logQ {};
};

const VowelLogTable vowelLogs;
} // namespace

VowelFormants FormantCore::computeInterpolatedVowel (float vowel) noexcept
{
    const auto position = std::isfinite (vowel) ? std::clamp (vowel, 0.0f, kMaxVowel) : 0.0f;
    const auto index = std::clamp ((int) std::floor (position), 0, 3);
    const auto t = std::clamp (position - (float) index, 0.0f, 1.0f);

    const auto& a = vowelTable()[(size_t) index];
    const auto& b = vowelTable()[(size_t) index + 1];

    VowelFormants result {};
    for (int n = 0; n < kNumFormants; ++n)
    {
        const auto ga = a[(size_t) n + 3];
        const auto gb = b[(size_t) n + 3];

        const auto& logsA = vowelLogs.logFrequency[(size_t) index];
        const auto& logsB = vowelLogs.logFrequency[(size_t) index + 1];
        const auto& logQsA = vowelLogs.logQ[(size_t) index];
        const auto& logQsB = vowelLogs.logQ[(size_t) index + 1];

        result.frequencyHz[n] = logInterpolate (logsA[(size_t) n], logsB[(size_t) n], t);
        result.gainDb[n] = ga + (gb - ga) * t;
        result.q[n] = logInterpolate (logQsA[(size_t) n], logQsB[(size_t) n], t);
    }
    return result;
}

void FormantCore::setVowelWithOwnExp (float vowel) noexcept
{
    // The values computeInterpolatedVowel and the library give, from the own e^x: each
    // frequency and Q is e to its interpolated logarithm, the geometric centre is e to
    // the mean of the three frequency logarithms (the cube root of their product), and a
    // gain in dB is e^(dB ln 10 / 20). All twelve exponents (two unused) go through one
    // loop that runs four at a time.
    const auto position = std::isfinite (vowel) ? std::clamp (vowel, 0.0f, kMaxVowel) : 0.0f;
    const auto index = std::clamp ((int) std::floor (position), 0, 3);
    const auto t = std::clamp (position - (float) index, 0.0f, 1.0f);

    const auto& a = vowelTable()[(size_t) index];
    const auto& b = vowelTable()[(size_t) index + 1];
    const auto& logsA = vowelLogs.logFrequency[(size_t) index];
    const auto& logsB = vowelLogs.logFrequency[(size_t) index + 1];
    const auto& logQsA = vowelLogs.logQ[(size_t) index];
    const auto& logQsB = vowelLogs.logQ[(size_t) index + 1];

    constexpr int kExponents = 12;
    float exponent[kExponents] {};
    for (int n = 0; n < kNumFormants; ++n)
    {
        exponent[n] = logsA[(size_t) n] + (logsB[(size_t) n] - logsA[(size_t) n]) * t;
        exponent[4 + n] = logQsA[(size_t) n] + (logQsB[(size_t) n] - logQsA[(size_t) n]) * t;

        const auto ga = a[(size_t) n + 3];
        keptFormants.gainDb[n] = ga + (b[(size_t) n + 3] - ga) * t;
        exponent[8 + n] = keptFormants.gainDb[n] * kLnAmplitudePerDb;
    }
    exponent[3] = (exponent[0] + exponent[1] + exponent[2]) * (1.0f / 3.0f);

    float value[kExponents];
    for (int j = 0; j < kExponents; j += 4)
        EngineApproximations::exp4 (exponent + j, value + j);

    for (int n = 0; n < kNumFormants; ++n)
    {
        keptFormants.frequencyHz[n] = value[n];
        vowelFrequencyHz[n] = value[n];
        keptFormants.q[n] = value[4 + n];
        gain[n] = value[8 + n];
    }
    centreHz = value[3];

    lastVowel = vowel;
    vowelKept = true;
}

void FormantCore::reset() noexcept
{
    for (auto& resonator : resonators)
        resonator.resetState();
}

void FormantCore::setSampleParameters (float vowel, float smoothedQ, float amount) noexcept
{
    // Vowel and Q often hold still for many samples (they move only with their smoothers
    // or a motion on the vowel): the derived values are kept while their inputs repeat.
    const bool vowelChanged = ! vowelKept || std::memcmp (&vowel, &lastVowel, sizeof (float)) != 0;
    const bool qChanged = vowelChanged || std::memcmp (&smoothedQ, &lastSmoothedQ, sizeof (float)) != 0;

    if (vowelChanged && ! libraryFunctions)
    {
        setVowelWithOwnExp (vowel);
    }
    else if (vowelChanged)
    {
        keptFormants = computeInterpolatedVowel (vowel);
        const auto& formants = keptFormants;

        centreHz = std::cbrt (std::max (1.0f, formants.frequencyHz[0] * formants.frequencyHz[1] * formants.frequencyHz[2]));

        for (int n = 0; n < kNumFormants; ++n)
        {
            vowelFrequencyHz[n] = formants.frequencyHz[n];

            const auto g = formants.gainDb[n] > -100.0f ? std::pow (10.0f, formants.gainDb[n] / 20.0f) : 0.0f;
            gain[n] = std::isfinite (g) ? g : 0.0f;
        }

        lastVowel = vowel;
        vowelKept = true;
    }

    if (qChanged)
    {
        const auto widthScale = std::clamp (smoothedQ / 4.0f, 0.25f, 6.0f);

        for (int n = 0; n < kNumFormants; ++n)
        {
            const auto resonatorQ = widthScale * keptFormants.q[n];
            q[n] = (std::isfinite (resonatorQ) && resonatorQ >= kMinQ) ? std::min (resonatorQ, kMaxQ) : kMinQ;
        }

        lastSmoothedQ = smoothedQ;
    }

    // An equal-power blend between the driven input and the resonators; the amount
    // often holds still, so its sine and cosine are kept for the last amount.
    if (std::memcmp (&amount, &lastAmount, sizeof (float)) != 0)
    {
        lastAmount = amount;
        const auto theta = (std::isfinite (amount) ? amount : 0.0f) * kHalfPi;
        formantWeight = std::sin (theta);
        dryWeight = std::cos (theta);
    }
}

float FormantCore::processSample (int channel, float driven, float channelFrequencyHz, double sampleRate) noexcept
{
    if (channel < 0 || channel > 1)
        return driven;

    const auto ratio = channelFrequencyHz / centreHz;
    const auto highest = std::max (kMinFrequencyHz, kMaxFrequencyRatio * (float) sampleRate);

    float sum = 0.0f;
    for (int n = 0; n < kNumFormants; ++n)
    {
        const auto moved = vowelFrequencyHz[n] * ratio;
        frequencyHz[n] = std::isfinite (moved) ? std::clamp (moved, kMinFrequencyHz, highest) : kFallbackFrequencyHz;

        auto& resonator = resonators[(size_t) n];
        resonator.setCoefficients (frequencyHz[n], q[n], sampleRate);
        const auto taps = resonator.processSample (channel, driven);

        // band / Q has unit gain at the resonator's centre.
        sum += gain[n] * taps.band / q[n];
    }

    return driven * dryWeight + formantWeight * sum;
}
