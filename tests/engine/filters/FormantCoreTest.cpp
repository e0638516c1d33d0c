#include <gtest/gtest.h>

#include "engine/filters/FormantCore.h"
#include "engine/WideLanesSwitch.h"

#include <juce_core/juce_core.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <complex>
#include <limits>

namespace
{
constexpr double kPi = 3.14159265358979323846;

// The steady-state response of the three resonators, from the bilinear transform
// of the band-pass k s / (s^2 + k s + 1) that the state-variable step realises.
double expectedMagnitude (const FormantCore& core, double frequencyHz, double sampleRate)
{
    std::complex<double> sum;
    for (int n = 0; n < FormantCore::kNumFormants; ++n)
    {
        const auto s = std::complex<double> (0.0, std::tan (kPi * frequencyHz / sampleRate)
                                                      / std::tan (kPi * core.frequencyHz[n] / sampleRate));
        const auto k = 1.0 / core.q[n];
        sum += (double) core.gain[n] * (k * s) / (s * s + k * s + 1.0);
    }
    return std::abs (sum);
}
} // namespace

TEST (FormantCore, VowelPositionsReproduceTheTableAndInterpolateBetweenRows)
{
    const float divisors[] = { 90.0f, 110.0f, 170.0f };
    for (int row = 0; row < 5; ++row)
    {
        const auto& expected = FormantCore::vowelTable()[(size_t) row];
        const auto vowel = FormantCore::computeInterpolatedVowel ((float) row);
        for (int n = 0; n < 3; ++n)
        {
            EXPECT_NEAR (vowel.frequencyHz[n], expected[(size_t) n], expected[(size_t) n] * 1.0e-6f) << row;
            EXPECT_NEAR (vowel.gainDb[n], expected[(size_t) n + 3], 1.0e-5f) << row;
            EXPECT_NEAR (vowel.q[n], expected[(size_t) n] / divisors[n], 1.0e-4f) << row;
        }
    }

    const auto half = FormantCore::computeInterpolatedVowel (0.5f);
    EXPECT_NEAR (half.frequencyHz[0], std::sqrt (730.0f * 530.0f), 1.0e-2f);
    EXPECT_NEAR (half.frequencyHz[1], std::sqrt (1090.0f * 1840.0f), 1.0e-2f);
    EXPECT_FLOAT_EQ (half.gainDb[0], -1.5f);
    EXPECT_FLOAT_EQ (half.gainDb[2], -17.0f);
    EXPECT_NEAR (half.q[2], std::sqrt (2440.0f / 170.0f * 2480.0f / 170.0f), 1.0e-4f);

    // Out-of-range and non-finite positions.
    const auto u = FormantCore::computeInterpolatedVowel (4.0f);
    const auto a = FormantCore::computeInterpolatedVowel (0.0f);
    for (auto [input, reference] :
         { std::pair { -1.0f, a }, std::pair { std::numeric_limits<float>::quiet_NaN(), a }, std::pair { 7.0f, u } })
        for (int n = 0; n < 3; ++n)
            EXPECT_EQ (FormantCore::computeInterpolatedVowel (input).frequencyHz[n], reference.frequencyHz[n]) << input;
}

TEST (FormantCore, FormantsMoveSoTheirGeometricCentreSitsOnTheStageFrequency)
{
    const auto centre = std::cbrt (730.0 * 1090.0 * 2440.0); // about 1247.5 Hz
    struct Case
    {
        float stageHz;
        double f1, f2, f3;
    };
    const Case cases[] = {
        { 1000.0f, 730.0 * 1000.0 / centre, 1090.0 * 1000.0 / centre, 2440.0 * 1000.0 / centre }, // 585, 874, 1956
        { 4000.0f, 730.0 * 4000.0 / centre, 1090.0 * 4000.0 / centre, 2440.0 * 4000.0 / centre },
        { 20000.0f, 730.0 * 20000.0 / centre, 1090.0 * 20000.0 / centre, 21600.0 }, // 0.45 x 48 kHz
        { 30.0f, 20.0, 1090.0 * 30.0 / centre, 2440.0 * 30.0 / centre },
        { std::numeric_limits<float>::quiet_NaN(), 800.0, 800.0, 800.0 },
    };

    for (const auto& c : cases)
    {
        FormantCore core;
        core.setSampleParameters (0.0f, 4.0f, 1.0f);
        core.processSample (0, 0.0f, c.stageHz, 48000.0);
        EXPECT_NEAR (core.frequencyHz[0], c.f1, 0.01) << c.stageHz;
        EXPECT_NEAR (core.frequencyHz[1], c.f2, 0.01) << c.stageHz;
        EXPECT_NEAR (core.frequencyHz[2], c.f3, 0.01) << c.stageHz;
    }
}

TEST (FormantCore, ResonanceScalesTheWidthsWithinLimits)
{
    struct Case
    {
        float resonance, scale;
    };
    const Case cases[] = { { 4.0f, 1.0f }, { 0.3f, 0.25f }, { 50.0f, 6.0f }, { 8.0f, 2.0f } };
    for (const auto& c : cases)
    {
        FormantCore core;
        core.setSampleParameters (0.0f, c.resonance, 1.0f);
        EXPECT_NEAR (core.q[0], c.scale * 730.0f / 90.0f, 1.0e-4f) << c.resonance;
        EXPECT_NEAR (core.q[2], c.scale * 2440.0f / 170.0f, 1.0e-4f) << c.resonance;
        EXPECT_NEAR (core.gain[1], std::pow (10.0f, -6.0f / 20.0f), 1.0e-6f);
    }
}

TEST (FormantCore, AmountZeroPassesTheDrivenInputAndFullAmountIsTheResonators)
{
    FormantCore core;
    juce::Random random (11);
    for (int i = 0; i < 2000; ++i)
    {
        const auto x = random.nextFloat() * 2.0f - 1.0f;
        core.setSampleParameters (2.3f, 6.0f, 0.0f);
        ASSERT_EQ (core.processSample (0, x, 700.0f, 48000.0), x);
        ASSERT_EQ (core.processSample (1, -x, 900.0f, 48000.0), -x);
    }

    // Full amount: the steady gain at each transposed formant follows the three band-passes.
    for (auto vowel : { 0.0f, 2.0f, 3.5f })
    {
        FormantCore full;
        full.setSampleParameters (vowel, 4.0f, 1.0f);
        full.processSample (0, 0.0f, 1000.0f, 48000.0);

        for (int n = 0; n < 3; ++n)
        {
            const double probeHz = full.frequencyHz[n];
            full.reset();
            double re = 0.0, im = 0.0;
            const int settle = 48000, measure = 48000;
            for (int i = 0; i < settle + measure; ++i)
            {
                const auto phase = 2.0 * kPi * probeHz * i / 48000.0;
                full.setSampleParameters (vowel, 4.0f, 1.0f);
                const auto y = full.processSample (0, (float) (0.1 * std::sin (phase)), 1000.0f, 48000.0);
                if (i >= settle)
                {
                    re += y * std::cos (phase);
                    im += y * std::sin (phase);
                }
            }
            const auto measured = 2.0 * std::sqrt (re * re + im * im) / measure / 0.1;
            EXPECT_NEAR (20.0 * std::log10 (measured), 20.0 * std::log10 (expectedMagnitude (full, probeHz, 48000.0)),
                         0.05)
                << "vowel " << vowel << " formant " << n;
        }
    }
}

namespace
{
// The formant filter as plain scalar code on three separate two-channel cores, with the
// library's functions for the vowel (as the core takes them for reference renders).
struct ScalarFormant
{
    std::array<TwoChannelSvf, 3> resonators;
    float vowelHz[3] {}, gain[3] {}, q[3] {};
    float centreHz = 1.0f, dry = 1.0f, wet = 0.0f;

    void setSampleParameters (float vowel, float smoothedQ, float amount)
    {
        const auto formants = FormantCore::computeInterpolatedVowel (vowel);
        centreHz = std::cbrt (
            std::max (1.0f, formants.frequencyHz[0] * formants.frequencyHz[1] * formants.frequencyHz[2]));
        const auto widthScale = std::clamp (smoothedQ / 4.0f, 0.25f, 6.0f);
        for (int n = 0; n < 3; ++n)
        {
            vowelHz[n] = formants.frequencyHz[n];
            gain[n] = std::pow (10.0f, formants.gainDb[n] / 20.0f);
            q[n] = std::clamp (widthScale * formants.q[n], FormantCore::kMinQ, FormantCore::kMaxQ);
        }
        wet = std::sin (amount * 1.5707964f);
        dry = std::cos (amount * 1.5707964f);
    }

    float processSample (int channel, float driven, float frequencyHz, double rate)
    {
        const auto ratio = frequencyHz / centreHz;
        const auto highest = std::max (FormantCore::kMinFrequencyHz, FormantCore::kMaxFrequencyRatio * (float) rate);
        float sum = 0.0f;
        for (int n = 0; n < 3; ++n)
        {
            resonators[(size_t) n].setCoefficients (
                std::clamp (vowelHz[n] * ratio, FormantCore::kMinFrequencyHz, highest), q[n], rate);
            sum += gain[n] * resonators[(size_t) n].processSample (channel, driven).band / q[n];
        }
        return driven * dry + wet * sum;
    }
};
} // namespace

// The three resonators are computed and stepped side by side, and their frequencies and
// coefficients kept while their inputs hold; every output of a reference render must
// still be the bits of three separate cores given the same inputs, through held and
// moving vowels, Qs and amounts, channels on the same and on different frequencies, a
// change of rate and a reset, and from a switch out of the own approximations onwards
// with every input held across it.
TEST (FormantCore, ResonatorsGiveTheBitsOfThreeSeparateCores)
{
    FormantCore core;
    ScalarFormant expected;
    juce::Random random (5);

    float vowel = 1.0f, resonance = 4.0f, amount = 1.0f, left = 1000.0f, right = 1000.0f;
    double rate = 48000.0;
    int mismatches = 0;
    constexpr int kSwitch = 1000;
    for (int i = 0; i < 40000; ++i)
    {
        if (i == kSwitch)
        {
            core.libraryFunctions = true;
            core.reset();
            for (auto& r : expected.resonators)
                r.resetState();
        }

        // Each input moves on some samples and holds on others.
        if (i != kSwitch)
        {
            if (random.nextInt (3) == 0)
                vowel = std::clamp (vowel + (random.nextFloat() - 0.5f) * 0.2f, 0.0f, 4.0f);
            if (random.nextInt (8) == 0)
                resonance = 0.5f + 30.0f * random.nextFloat();
            if (random.nextInt (50) == 0)
                amount = random.nextFloat();
            if (random.nextInt (4) == 0)
                left = 30.0f * std::exp2 (random.nextFloat() * 10.0f);
            right = random.nextInt (3) == 0 ? left * (1.0f + 0.1f * random.nextFloat()) : left;
        }
        if (i == 20000)
            rate = 96000.0;
        if (i == 30000)
        {
            core.reset();
            for (auto& r : expected.resonators)
                r.resetState();
        }

        core.setSampleParameters (vowel, resonance, amount);
        expected.setSampleParameters (vowel, resonance, amount);
        for (int channel = 0; channel < 2; ++channel)
        {
            const auto x = random.nextFloat() * 2.0f - 1.0f;
            const auto frequency = channel == 0 ? left : right;
            const auto actual = core.processSample (channel, x, frequency, rate);
            const auto reference = expected.processSample (channel, x, frequency, rate);
            if (i >= kSwitch && std::memcmp (&actual, &reference, sizeof (float)) != 0 && ++mismatches <= 5)
                ADD_FAILURE() << "sample " << i << " channel " << channel << ": " << actual << " instead of "
                              << reference;
        }
    }
    EXPECT_EQ (mismatches, 0);
}

// A chunk taken whole must give every output the bits that the same samples taken one at a
// time give, and leave the core as they do, at every lane width and chunk length, through
// vowels that move, repeat, leave the range or are not numbers; channel frequencies that
// move, repeat, clamp, are not numbers, and differ between the channels or not; amounts that
// move or hold; Qs that change between chunks; mono chunks; a rate too low for the float
// tangents (the chunk is refused, as in reference renders, and taken sample by sample); and
// chunks taken sample by sample in between.
TEST (FormantCore, ChunkTakenWholeGivesTheBitsOfSampleBySampleSteps)
{
    for (const auto width : { LaneWidth::narrow, LaneWidth::wide })
    {
        const WideLanesSwitch lanes (width);
        FormantCore whole, direct;
        FormantCore::ChunkScratch scratch;
        juce::Random random (11);
        int mismatches = 0, refused = 0;
        float amount = 0.8f;
        for (int chunk = 0; chunk < 800; ++chunk)
        {
            constexpr int kMax = FormantCore::kMaxChunk;
            const int count = 1 + random.nextInt (kMax);
            const int numChannels = chunk % 7 == 5 ? 1 : 2;
            const bool skew = random.nextBool();
            float vowels[kMax], amounts[kMax], frequencies[2][kMax], inputs[2][kMax], outputs[2][kMax];
            for (int k = 0; k < count; ++k)
            {
                const int kind = random.nextInt (20);
                vowels[k] = kind == 0            ? std::numeric_limits<float>::quiet_NaN()
                            : kind == 1          ? -1.0f + 6.0f * random.nextFloat()
                            : kind == 2 && k > 0 ? vowels[k - 1]
                                                 : 4.0f * random.nextFloat();
                for (int c = 0; c < 2; ++c)
                {
                    const int frequencyKind = random.nextInt (20);
                    frequencies[c][k] = frequencyKind == 0           ? std::numeric_limits<float>::quiet_NaN()
                                        : frequencyKind == 1         ? 0.0f
                                        : frequencyKind == 2         ? 60000.0f
                                        : frequencyKind < 8 && k > 0 ? frequencies[c][k - 1]
                                                                     : 20.0f + 15000.0f * random.nextFloat();
                    inputs[c][k] = random.nextFloat() * 2.0f - 1.0f;
                }
                if (! skew)
                    frequencies[1][k] = frequencies[0][k];
                if (random.nextInt (8) == 0)
                    amount = random.nextInt (10) == 0 ? std::numeric_limits<float>::quiet_NaN() : random.nextFloat();
                amounts[k] = amount;
            }
            const double rate = chunk % 50 == 7 ? 30.0 : (chunk % 3 == 0 ? 44100.0 : 48000.0);
            const float resonance = 0.5f + 10.0f * random.nextFloat();

            // The whole core takes every third chunk sample by sample, as a stage does with
            // a chunk in which nothing moves.
            FormantCore::Chunk taken;
            taken.count = count;
            taken.numChannels = numChannels;
            taken.vowel = vowels;
            taken.amount = amounts;
            taken.smoothedQ = resonance;
            taken.sampleRate = rate;
            for (int c = 0; c < 2; ++c)
            {
                taken.frequencyHz[c] = frequencies[c];
                taken.driven[c] = inputs[c];
                taken.raw[c] = outputs[c];
            }
            const bool chunked = chunk % 3 != 2 && whole.processChunk (taken, scratch);
            refused += chunk % 3 != 2 && ! chunked;
            for (int k = 0; k < count; ++k)
            {
                direct.setSampleParameters (vowels[k], resonance, amounts[k]);
                if (! chunked)
                    whole.setSampleParameters (vowels[k], resonance, amounts[k]);
                for (int c = 0; c < numChannels; ++c)
                {
                    const float b = direct.processSample (c, inputs[c][k], frequencies[c][k], rate);
                    const float a = chunked ? outputs[c][k]
                                            : whole.processSample (c, inputs[c][k], frequencies[c][k], rate);
                    if (std::memcmp (&a, &b, sizeof (float)) != 0 && ++mismatches <= 5)
                        ADD_FAILURE() << nameOf (width) << " chunk " << chunk << " sample " << k << " channel " << c
                                      << ": " << a << " instead of " << b;
                }
            }
        }
        EXPECT_EQ (mismatches, 0) << nameOf (width);
        // Only the chunks at the low rate are refused.
        EXPECT_EQ (refused, 11) << nameOf (width);
    }
}
