#include "engine/filters/FormantCore.h"

#include <juce_core/juce_core.h>

#include "engine/common/EngineApproximations.h"
#include "engine/common/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

namespace
{
// Each formant's Q is its frequency over a fixed bandwidth in Hz.
constexpr float kQDivisors[FormantCore::kNumFormants] { 90.0f, 110.0f, 170.0f };

constexpr float kHalfPi = juce::MathConstants<float>::halfPi;
// dB to the natural logarithm of an amplitude: ln 10 / 20.
constexpr float kLnAmplitudePerDb = 0.115129255f;

// exp(log a + (log b - log a) t) from the two logarithms.
float logInterpolate (float logA, float logB, float t) noexcept { return std::exp (logA + (logB - logA) * t); }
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
// every sample and would otherwise take twelve logarithms of constants each time. Each
// row is four wide (the last lane 0), as the vowel maths takes them as vectors; so are
// the gains in dB.
struct VowelLogTable
{
    VowelLogTable()
    {
        for (size_t v = 0; v < FormantCore::vowelTable().size(); ++v)
        {
            const auto& row = FormantCore::vowelTable()[v];
            for (int n = 0; n < FormantCore::kNumFormants; ++n)
            {
                logFrequency[v][n] = std::log (row[(size_t) n]);
                logQ[v][n] = std::log (row[(size_t) n] / kQDivisors[n]);
                gainDb[v][n] = row[(size_t) n + 3];
            }
        }
        // By formant, the rows' values and steps to the next row, one row a lane.
        for (size_t v = 0; v + 1 < FormantCore::vowelTable().size(); ++v)
            for (size_t n = 0; n < (size_t) FormantCore::kNumFormants; ++n)
            {
                logFrequencyFrom[n][v] = logFrequency[v][n];
                logFrequencyStep[n][v] = logFrequency[v + 1][n] - logFrequency[v][n];
                gainDbFrom[n][v] = gainDb[v][n];
                gainDbStep[n][v] = gainDb[v + 1][n] - gainDb[v][n];
            }
    }

    alignas (16) float logFrequency[5][FormantCore::kLanes] {};
    alignas (16) float logQ[5][FormantCore::kLanes] {};
    alignas (16) float gainDb[5][FormantCore::kLanes] {};
    alignas (32) float logFrequencyFrom[FormantCore::kNumFormants][8] {};
    alignas (32) float logFrequencyStep[FormantCore::kNumFormants][8] {};
    alignas (32) float gainDbFrom[FormantCore::kNumFormants][8] {};
    alignas (32) float gainDbStep[FormantCore::kNumFormants][8] {};
};

const VowelLogTable vowelLogs;

// 1 / bandwidth per formant lane (the spare fourth lane as the third), for the own Qs.
alignas (16) constexpr float kQPerHz[FormantCore::kLanes] { 1.0f / kQDivisors[0], 1.0f / kQDivisors[1],
                                                            1.0f / kQDivisors[2], 1.0f / kQDivisors[2] };

// Repeats the third formant's value in the spare fourth lane.
void repeatThirdLane (float* lanes) noexcept { lanes[3] = lanes[2]; }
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

FormantCore::ComplexResponseShape FormantCore::computeComplexResponseShape (double sampleRate, const float* frequency,
                                                                            const float* resonatorQ,
                                                                            const float* linearGain,
                                                                            float amount) noexcept
{
    constexpr double pi = juce::MathConstants<double>::pi;

    ComplexResponseShape shape;
    for (int n = 0; n < kNumFormants; ++n)
    {
        if (! std::isfinite (frequency[n]) || ! std::isfinite (resonatorQ[n]) || ! std::isfinite (linearGain[n]))
            continue;

        const double g = std::tan (pi * (double) frequency[n] / sampleRate);
        const double q = std::max ((double) resonatorQ[n], 1.0e-6);
        const double k = 1.0 / q;
        shape.a2[n] = 1.0 + g * k + g * g;
        shape.a1[n] = 2.0 * (g * g - 1.0);
        shape.a0[n] = 1.0 - g * k + g * g;
        shape.scale[n] = (double) linearGain[n] * g / q;
    }

    const double a = std::isfinite (amount) ? std::clamp ((double) amount, 0.0, 1.0) : 0.0;
    const double theta = a * pi / 2.0;
    shape.dry = std::cos (theta);
    shape.wet = std::sin (theta);
    return shape;
}

std::complex<double> FormantCore::ComplexResponseShape::at (std::complex<double> z) const noexcept
{
    std::complex<double> response;
    at (&z, 1, &response);
    return response;
}

void FormantCore::ComplexResponseShape::at (const std::complex<double>* z, int count,
                                            std::complex<double>* responses) const noexcept
{
    // In real arithmetic, each band-pass divided as a product with its conjugate: the
    // library's complex operations guard against overflow and NaN these never reach.
    for (int i = 0; i < count; ++i)
    {
        const double zr = z[i].real(), zi = z[i].imag();
        const double zzRe = zr * zr - zi * zi, zzIm = 2.0 * zr * zi;
        double sumRe = 0.0, sumIm = 0.0;
        for (int n = 0; n < kNumFormants; ++n)
        {
            if (scale[n] == 0.0)
                continue;
            const double denRe = a2[n] * zzRe + a1[n] * zr + a0[n], denIm = a2[n] * zzIm + a1[n] * zi;
            const double numRe = scale[n] * (zzRe - 1.0), numIm = scale[n] * zzIm;
            const double inverse = 1.0 / (denRe * denRe + denIm * denIm);
            sumRe += (numRe * denRe + numIm * denIm) * inverse;
            sumIm += (numIm * denRe - numRe * denIm) * inverse;
        }
        responses[i] = { dry + wet * sumRe, wet * sumIm };
    }
}

std::complex<double> FormantCore::computeComplexResponse (double frequencyHz, double sampleRate, float f1, float f2,
                                                          float f3, float q1, float q2, float q3, float g1, float g2,
                                                          float g3, float amount) noexcept
{
    if (! std::isfinite (frequencyHz) || ! std::isfinite (sampleRate) || sampleRate <= 0.0)
        return 1.0;

    const float frequencies[kNumFormants] { f1, f2, f3 };
    const float qs[kNumFormants] { q1, q2, q3 };
    const float gains[kNumFormants] { g1, g2, g3 };
    constexpr double twoPi = juce::MathConstants<double>::twoPi;
    const double omega = twoPi * frequencyHz / sampleRate;
    return computeComplexResponseShape (sampleRate, frequencies, qs, gains, amount)
        .at ({ std::cos (omega), std::sin (omega) });
}

void FormantCore::setVowelWithOwnExp (float vowel) noexcept
{
    // The values computeInterpolatedVowel and the library give, from the own e^x: each
    // frequency is e to its interpolated logarithm, the geometric centre is e to the mean
    // of the three frequency logarithms (the cube root of their product), and a gain in dB
    // is e^(dB ln 10 / 20). The seven exponents go through two vectors of four:
    // frequencies with the centre last, gains. A Q is its frequency over the formant's
    // bandwidth (the same as e to its own interpolated logarithm, up to a float step or
    // two of rounding), so it takes a product instead of a third exponential.
    const auto position = std::isfinite (vowel) ? std::clamp (vowel, 0.0f, kMaxVowel) : 0.0f;
    // The position is 0 or more: truncation is its floor.
    const auto index = std::clamp ((int) position, 0, 3);
    const auto t = std::clamp (position - (float) index, 0.0f, 1.0f);

#if ORVANE_LANES_X86
    // In registers throughout: exponents stored one by one and read back as a vector
    // would stall on the store forwarding.
    using Lanes::Float4;
    const auto interpolate = [index, t] (const float (*rows)[kLanes])
    {
        const Float4 a = Lanes::load<Float4> (rows[index]);
        return a + (Lanes::load<Float4> (rows[index + 1]) - a) * t;
    };
    const auto exp = [] (Float4 x) { return EngineApproximations::expOf<Float4, Lanes::Bits4> (x); };

    // Lanes: the three logarithms, then their mean.
    Float4 exponents = interpolate (vowelLogs.logFrequency);
    exponents[3] = ((exponents[0] + exponents[1]) + exponents[2]) * (1.0f / 3.0f);
    const Float4 frequencies = exp (exponents);
    const Float4 gains = exp (interpolate (vowelLogs.gainDb) * kLnAmplitudePerDb);

    const Float4 formantFrequencies = Lanes::shuffle<0, 1, 2, 2> (frequencies);
    Lanes::store (vowelFrequencyHz, formantFrequencies);
    Lanes::store (vowelQ, formantFrequencies * Lanes::load<Float4> (kQPerHz));
    Lanes::store (gain, gains);
    centreHz = frequencies[3];
#else
    float exponent[2][kLanes];
    float value[2][kLanes];
    for (int lane = 0; lane < kLanes; ++lane)
    {
        const auto lerp = [&] (const float (*rows)[kLanes])
        { return rows[index][lane] + (rows[index + 1][lane] - rows[index][lane]) * t; };
        exponent[0][lane] = lerp (vowelLogs.logFrequency);
        exponent[1][lane] = lerp (vowelLogs.gainDb) * kLnAmplitudePerDb;
    }
    exponent[0][3] = (exponent[0][0] + exponent[0][1] + exponent[0][2]) * (1.0f / 3.0f);

    for (int j = 0; j < 2; ++j)
        EngineApproximations::exp4 (exponent[j], value[j]);

    for (int n = 0; n < kNumFormants; ++n)
    {
        vowelFrequencyHz[n] = value[0][n];
        gain[n] = value[1][n];
    }
    repeatThirdLane (vowelFrequencyHz);
    for (int lane = 0; lane < kLanes; ++lane)
        vowelQ[lane] = vowelFrequencyHz[lane] * kQPerHz[lane];
    centreHz = value[0][3];
#endif

    lastVowel = vowel;
    vowelKept = true;
}

void FormantCore::reset() noexcept
{
    std::memset (integrator1, 0, sizeof (integrator1));
    std::memset (integrator2, 0, sizeof (integrator2));
}

namespace
{
// setVowelWithOwnExp's steps for the samples from start that fill a vector, the samples
// side by side: each lane takes the operations that sample's own lanes take there, so its
// values are the same. The row pair a lane interpolates between is looked up in a table of
// the rows (eight lanes) or chosen by selecting among the four pairs' results (four lanes;
// the difference of two rows is the same float whichever way it is taken), which keeps
// every step in registers. No lambdas here: a 256-bit
// vector must not cross a call built for the baseline.
template <typename Float, typename Bits, typename Int>
inline void vowelsInLanes (const float* vowels, int start, FormantCore::PreparedVowels& out) noexcept
{
    using EngineApproximations::expInto;
    constexpr auto n = (std::size_t) FormantCore::kNumFormants;
    const Float zero {}, one = zero + 1.0f, highest = zero + FormantCore::kMaxVowel;

    Float vowel;
    Lanes::loadInto (vowel, vowels + start);
    // As std::isfinite, then std::clamp lane by lane.
    Float position = (vowel - vowel) == zero ? vowel : zero;
    position = position < zero ? zero : (highest < position ? highest : position);
    Int index = __builtin_convertvector(position, Int);
    const Int none {}, last = none + 3;
    index = index < none ? none : (last < index ? last : index);
    Float t = position - __builtin_convertvector(index, Float);
    t = t < zero ? zero : (one < t ? one : t);

    const auto& logs = vowelLogs.logFrequency;
    const auto& dbs = vowelLogs.gainDb;
    Float exponents[n], db[n];
    for (std::size_t f = 0; f < n; ++f)
    {
        if constexpr (sizeof (Float) == 32)
        {
            // Eight lanes look their rows up in one table per value.
            Float table, logFrom, logStep, dbFrom, dbStep;
            Lanes::loadInto (table, vowelLogs.logFrequencyFrom[f]);
            Lanes::lookUpInto (table, index, logFrom);
            Lanes::loadInto (table, vowelLogs.logFrequencyStep[f]);
            Lanes::lookUpInto (table, index, logStep);
            Lanes::loadInto (table, vowelLogs.gainDbFrom[f]);
            Lanes::lookUpInto (table, index, dbFrom);
            Lanes::loadInto (table, vowelLogs.gainDbStep[f]);
            Lanes::lookUpInto (table, index, dbStep);
            exponents[f] = logFrom + logStep * t;
            db[f] = dbFrom + dbStep * t;
            continue;
        }
        exponents[f] = zero;
        db[f] = zero;
        for (std::size_t row = 0; row < 4; ++row)
        {
            const Float logFrom = zero + logs[row][f], dbFrom = zero + dbs[row][f];
            const Float logValue = logFrom + (logs[row + 1][f] - logs[row][f]) * t;
            const Float dbValue = dbFrom + (dbs[row + 1][f] - dbs[row][f]) * t;
            const auto here = index == (int) row;
            exponents[f] = here ? logValue : exponents[f];
            db[f] = here ? dbValue : db[f];
        }
    }

    Float value;
    expInto<Float, Bits> (((exponents[0] + exponents[1]) + exponents[2]) * (1.0f / 3.0f), value);
    Lanes::store (out.frequencyHz[n] + start, value);
    for (std::size_t f = 0; f < n; ++f)
    {
        expInto<Float, Bits> (exponents[f], value);
        Lanes::store (out.frequencyHz[f] + start, value);
        expInto<Float, Bits> (db[f] * kLnAmplitudePerDb, value);
        Lanes::store (out.gain[f] + start, value);
    }
}

#if ORVANE_LANES_X86
ORVANE_WIDE_LANES void wideVowels (const float* vowels, int count, FormantCore::PreparedVowels& out) noexcept
{
    for (int start = 0; start < count; start += 8)
        vowelsInLanes<Lanes::Float8, Lanes::Bits8, Lanes::Mask8> (vowels, start, out);
}

void narrowVowels (const float* vowels, int count, FormantCore::PreparedVowels& out) noexcept
{
    for (int start = 0; start < count; start += 4)
        vowelsInLanes<Lanes::Float4, Lanes::Bits4, Lanes::Int4> (vowels, start, out);
}
#endif
} // namespace

namespace
{
// moveFormants and limitQs for the entries from start that fill a vector, the entries side
// by side: each lane takes the operations a sample's own lanes take there (std::isfinite
// and std::clamp written out), so its values are the same.
template <typename Float>
inline void movedInLanes (const FormantCore::PreparedVowels& p, FormantCore::ChunkScratch::Channel& out, int start,
                          float highest, float widthScale) noexcept
{
    constexpr auto n = (std::size_t) FormantCore::kNumFormants;
    const Float zero {}, lowest = zero + FormantCore::kMinFrequencyHz, top = zero + highest;
    const Float fewest = zero + FormantCore::kMinQ, most = zero + FormantCore::kMaxQ;
    Float channel, centre;
    Lanes::loadInto (channel, out.frequencyHz + start);
    Lanes::loadInto (centre, p.frequencyHz[n] + start);
    const Float ratio = channel / centre;
    for (std::size_t f = 0; f < n; ++f)
    {
        Float vowelHz;
        Lanes::loadInto (vowelHz, p.frequencyHz[f] + start);
        const Float moved = vowelHz * ratio;
        const Float held = moved < lowest ? lowest : (top < moved ? top : moved);
        const Float movedHz = (moved - moved) == zero ? held : zero + FormantCore::kFallbackFrequencyHz;
        Lanes::store (out.movedHz[f] + start, movedHz);

        const Float resonatorQ = (vowelHz * kQPerHz[f]) * widthScale;
        const Float limited = most < resonatorQ ? most : resonatorQ;
        const auto usable = ((resonatorQ - resonatorQ) == zero) & (resonatorQ >= fewest);
        const Float q = usable ? limited : fewest;
        Lanes::store (out.q[f] + start, q);
    }
}

#if ORVANE_LANES_X86
ORVANE_WIDE_LANES void wideMoved (const FormantCore::PreparedVowels& p, FormantCore::ChunkScratch::Channel& out,
                                  int count, float highest, float widthScale) noexcept
{
    for (int start = 0; start < count; start += 8)
        movedInLanes<Lanes::Float8> (p, out, start, highest, widthScale);
}

void narrowMoved (const FormantCore::PreparedVowels& p, FormantCore::ChunkScratch::Channel& out, int count,
                  float highest, float widthScale) noexcept
{
    for (int start = 0; start < count; start += 4)
        movedInLanes<Lanes::Float4> (p, out, start, highest, widthScale);
}
#endif
} // namespace

#if ORVANE_LANES_X86
namespace
{
using Scratch = FormantCore::ChunkScratch;

// A chunk's samples padded to whole 256-bit vectors: the samples past count repeat the
// last, so that every step fills whole vectors (their values are never taken).
int paddedCount (int count) noexcept { return (count + 7) & ~7; }

void prepareVowels (const float* vowels, int count, FormantCore::PreparedVowels& p) noexcept
{
    const int padded = paddedCount (count);
    std::copy (vowels, vowels + count, p.vowel);
    std::fill (p.vowel + count, p.vowel + padded, vowels[count - 1]);
    if (Lanes::wideLanes())
        wideVowels (p.vowel, padded, p);
    else
        narrowVowels (p.vowel, padded, p);
}

// A channel's moved formants, Qs and coefficients for the chunk, as moveFormants, limitQs
// and updateCoefficients give them; false where the float tangent does not take the rate or
// a cutoff (updateCoefficients would then take the double one).
bool prepareChannel (const float* frequencyHz, int count, float smoothedQ, double sampleRate,
                     const FormantCore::PreparedVowels& p, Scratch::Channel& out) noexcept
{
    const int padded = paddedCount (count);
    std::copy (frequencyHz, frequencyHz + count, out.frequencyHz);
    std::fill (out.frequencyHz + count, out.frequencyHz + padded, frequencyHz[count - 1]);

    const auto highest = std::max (FormantCore::kMinFrequencyHz, FormantCore::kMaxFrequencyRatio * (float) sampleRate);
    const auto widthScale = std::clamp (smoothedQ / 4.0f, 0.25f, 6.0f);
    if (Lanes::wideLanes())
        wideMoved (p, out, padded, highest, widthScale);
    else
        narrowMoved (p, out, padded, highest, widthScale);

    for (int f = 0; f < FormantCore::kNumFormants; ++f)
        if (! SvfCoefficientLanes::computeManyInFloat (out.movedHz[f], out.q[f], padded, sampleRate, out.g[f],
                                                       out.a1[f], out.k[f]))
            return false;
    return true;
}

// A channel's coefficients as the resonators step them, four lanes per sample.
void intoSampleLanes (const Scratch::Channel& c, int count, Scratch& scratch, int set) noexcept
{
    using Lanes::Float4;
    using Lanes::load;
    for (int start = 0; start < count; start += 4)
    {
        const Float4 g0 = load<Float4> (c.g[0] + start), g1 = load<Float4> (c.g[1] + start),
                     g2 = load<Float4> (c.g[2] + start);
        Lanes::storeFormantColumns (g0, g1, g2, scratch.g[set][start]);
        Lanes::storeFormantColumns (g0 + load<Float4> (c.k[0] + start), g1 + load<Float4> (c.k[1] + start),
                                    g2 + load<Float4> (c.k[2] + start), scratch.gPlusK[set][start]);
        Lanes::storeFormantColumns (load<Float4> (c.a1[0] + start), load<Float4> (c.a1[1] + start),
                                    load<Float4> (c.a1[2] + start), scratch.a1[set][start]);
    }
}

// stepResonators and the blend of processSample on one sample of a channel.
inline float resonate (const Scratch& s, int set, int k, Lanes::Float4& s1, Lanes::Float4& s2, float driven) noexcept
{
    using Lanes::Float4;
    using Lanes::load;
    const auto taps = svfStep (load<Float4> (s.g[set][k]), load<Float4> (s.gPlusK[set][k]), load<Float4> (s.a1[set][k]),
                               s1, s2, Lanes::splat<Float4> (driven));
    const Float4 term = taps.band * load<Float4> (s.bandWeight[k]);
    float sum = 0.0f;
    for (int n = 0; n < FormantCore::kNumFormants; ++n)
        sum += term[n];
    return driven * s.dryWeight[k] + s.formantWeight[k] * sum;
}
} // namespace
#endif

bool FormantCore::processChunk (const Chunk& chunk, ChunkScratch& scratch) noexcept
{
#if ORVANE_LANES_X86
    const int count = chunk.count, numChannels = chunk.numChannels;
    if (libraryFunctions || count <= 0 || count > kMaxChunk || numChannels < 1 || numChannels > 2)
        return false;

    auto& vowels = scratch.vowels;
    prepareVowels (chunk.vowel, count, vowels);
    // Without a stereo skew both channels take the first's formants and coefficients.
    const bool shared = numChannels == 1
                        || std::memcmp (chunk.frequencyHz[1], chunk.frequencyHz[0], sizeof (float) * (size_t) count)
                               == 0;
    const int sets = shared ? 1 : 2;
    for (int set = 0; set < sets; ++set)
        if (! prepareChannel (chunk.frequencyHz[set], count, chunk.smoothedQ, chunk.sampleRate, vowels,
                              scratch.channels[set]))
            return false;

    const int padded = paddedCount (count);
    for (int set = 0; set < sets; ++set)
        intoSampleLanes (scratch.channels[set], padded, scratch, set);

    // gain / Q per formant (the Qs are the same on both channels), and the blend's weights.
    using Lanes::Float4;
    using Lanes::load;
    const auto& qs = scratch.channels[0].q;
    for (int start = 0; start < padded; start += 4)
    {
        const auto weight = [&] (int f)
        { return load<Float4> (vowels.gain[f] + start) / load<Float4> (qs[f] + start); };
        Lanes::storeFormantColumns (weight (0), weight (1), weight (2), scratch.bandWeight[start]);
    }
    for (int k = 0; k < count; ++k)
    {
        takeAmount (chunk.amount[k]);
        scratch.dryWeight[k] = dryWeight;
        scratch.formantWeight[k] = formantWeight;
    }

    // The two channels' steps (independent of each other) side by side.
    Float4 l1 = load<Float4> (integrator1[0]), l2 = load<Float4> (integrator2[0]);
    const float* left = chunk.driven[0];
    if (numChannels == 2)
    {
        Float4 r1 = load<Float4> (integrator1[1]), r2 = load<Float4> (integrator2[1]);
        const float* right = chunk.driven[1];
        const int rightSet = sets - 1;
        for (int k = 0; k < count; ++k)
        {
            chunk.raw[0][k] = resonate (scratch, 0, k, l1, l2, left[k]);
            chunk.raw[1][k] = resonate (scratch, rightSet, k, r1, r2, right[k]);
        }
        Lanes::store (integrator1[1], r1);
        Lanes::store (integrator2[1], r2);
    }
    else
        for (int k = 0; k < count; ++k)
            chunk.raw[0][k] = resonate (scratch, 0, k, l1, l2, left[k]);
    Lanes::store (integrator1[0], l1);
    Lanes::store (integrator2[0], l2);

    // The core as the last sample leaves it sample by sample: its vowel, Qs and weights,
    // and the last channel's formants and coefficients.
    const int last = count - 1;
    takePreparedVowel (vowels, last);
    vowelFromLibrary = false;
    limitQs (chunk.smoothedQ);
    for (int lane = 0; lane < kLanes; ++lane)
        bandWeight[lane] = gain[lane] / q[lane];
    lastSmoothedQ = chunk.smoothedQ;

    const auto& c = scratch.channels[sets - 1];
    const auto lanes = [last] (const float (*rows)[kMaxChunk]) {
        return Float4 { rows[0][last], rows[1][last], rows[2][last], rows[2][last] };
    };
    const Float4 moved = lanes (c.movedHz), g = lanes (c.g), k = lanes (c.k);
    Lanes::store (frequencyHz, moved);
    Lanes::store (coefficientFrequencyHz, moved);
    Lanes::store (coefficients.g, g);
    Lanes::store (coefficients.a1, lanes (c.a1));
    Lanes::store (coefficients.k, k);
    Lanes::store (gPlusK, g + k);
    std::memcpy (coefficientQ, q, sizeof (q));
    coefficientRate = chunk.sampleRate;
    coefficientsValid = true;
    coefficientsFromLibrary = false;
    movedForFrequencyHz = chunk.frequencyHz[numChannels - 1][last];
    movedForRate = chunk.sampleRate;
    formantsMoved = true;
    return true;
#else
    (void) chunk;
    (void) scratch;
    return false;
#endif
}

void FormantCore::takePreparedVowel (const PreparedVowels& p, int k) noexcept
{
#if ORVANE_LANES_X86
    // Whole vectors, as the steps after read them (lanes stored one by one and read back
    // as a vector would wait on the stores). The spare lane's gain is e^0, as its 0 dB gives.
    using Lanes::Float4;
    const Float4 frequencies { p.frequencyHz[0][k], p.frequencyHz[1][k], p.frequencyHz[2][k], p.frequencyHz[2][k] };
    Lanes::store (vowelFrequencyHz, frequencies);
    Lanes::store (vowelQ, frequencies * Lanes::load<Float4> (kQPerHz));
    Lanes::store (gain, Float4 { p.gain[0][k], p.gain[1][k], p.gain[2][k], 1.0f });
#else
    for (int f = 0; f < kNumFormants; ++f)
    {
        vowelFrequencyHz[f] = p.frequencyHz[f][k];
        gain[f] = p.gain[f][k];
    }
    repeatThirdLane (vowelFrequencyHz);
    gain[3] = 1.0f;
    for (int lane = 0; lane < kLanes; ++lane)
        vowelQ[lane] = vowelFrequencyHz[lane] * kQPerHz[lane];
#endif
    centreHz = p.frequencyHz[kNumFormants][k];
    lastVowel = p.vowel[k];
    vowelKept = true;
}

void FormantCore::setSampleParameters (float vowel, float smoothedQ, float amount) noexcept
{
    takeSampleParameters (vowel, smoothedQ, amount, nullptr, -1);
}

void FormantCore::takeSampleParameters (float vowel, float smoothedQ, float amount, const PreparedVowels* prepared,
                                        int preparedIndex) noexcept
{
    // Vowel and Q often hold still for many samples (they move only with their smoothers
    // or a motion on the vowel): the derived values are kept while their inputs repeat.
    // A switch to or from reference renders recomputes them too.
    const bool vowelChanged = ! vowelKept || std::memcmp (&vowel, &lastVowel, sizeof (float)) != 0
                              || vowelFromLibrary != libraryFunctions;
    const bool qChanged = vowelChanged || std::memcmp (&smoothedQ, &lastSmoothedQ, sizeof (float)) != 0;

    vowelFromLibrary = libraryFunctions;
    if (vowelChanged && ! libraryFunctions)
    {
        if (prepared != nullptr)
            takePreparedVowel (*prepared, preparedIndex);
        else
            setVowelWithOwnExp (vowel);
    }
    else if (vowelChanged)
    {
        const auto formants = computeInterpolatedVowel (vowel);

        centreHz = std::cbrt (
            std::max (1.0f, formants.frequencyHz[0] * formants.frequencyHz[1] * formants.frequencyHz[2]));

        for (int n = 0; n < kNumFormants; ++n)
        {
            vowelFrequencyHz[n] = formants.frequencyHz[n];
            vowelQ[n] = formants.q[n];

            const auto g = formants.gainDb[n] > -100.0f ? std::pow (10.0f, formants.gainDb[n] / 20.0f) : 0.0f;
            gain[n] = std::isfinite (g) ? g : 0.0f;
        }
        repeatThirdLane (vowelFrequencyHz);
        repeatThirdLane (vowelQ);

        lastVowel = vowel;
        vowelKept = true;
    }

    if (vowelChanged || qChanged)
        formantsMoved = false;

    if (qChanged)
    {
        limitQs (smoothedQ);

        // band x gain / Q, with the quotient kept while gains and Qs hold, instead of
        // (gain x band) / Q each channel and sample: within a float step or two of it.
        for (int lane = 0; lane < kLanes; ++lane)
            bandWeight[lane] = gain[lane] / q[lane];
        lastSmoothedQ = smoothedQ;
    }

    takeAmount (amount);
}

inline void FormantCore::takeAmount (float amount) noexcept
{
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

inline void FormantCore::limitQs (float smoothedQ) noexcept
{
    const auto widthScale = std::clamp (smoothedQ / 4.0f, 0.25f, 6.0f);

#if ORVANE_LANES_X86
    using Lanes::Float4;
    using Lanes::splat;
    const Float4 resonatorQ = widthScale * Lanes::load<Float4> (vowelQ);
    const auto usable = (Lanes::abs (resonatorQ) < std::numeric_limits<float>::infinity()) & (resonatorQ >= kMinQ);
    const Float4 held = Lanes::min (resonatorQ, splat<Float4> (kMaxQ));
    Lanes::store (q, Lanes::select (usable, held, splat<Float4> (kMinQ)));
#else
    for (int lane = 0; lane < kLanes; ++lane)
    {
        const auto resonatorQ = widthScale * vowelQ[lane];
        q[lane] = (std::isfinite (resonatorQ) && resonatorQ >= kMinQ) ? std::min (resonatorQ, kMaxQ) : kMinQ;
    }
#endif
}

inline void FormantCore::moveFormants (float channelFrequencyHz, double sampleRate) noexcept
{
    const auto ratio = channelFrequencyHz / centreHz;
    const auto highest = std::max (kMinFrequencyHz, kMaxFrequencyRatio * (float) sampleRate);

#if ORVANE_LANES_X86
    using Lanes::Float4;
    using Lanes::splat;
    const Float4 moved = Lanes::load<Float4> (vowelFrequencyHz) * ratio;
    const auto finite = Lanes::abs (moved) < std::numeric_limits<float>::infinity();
    const Float4 held = Lanes::min (Lanes::max (moved, splat<Float4> (kMinFrequencyHz)), splat<Float4> (highest));
    Lanes::store (frequencyHz, Lanes::select (finite, held, splat<Float4> (kFallbackFrequencyHz)));
#else
    for (int lane = 0; lane < kLanes; ++lane)
    {
        const auto moved = vowelFrequencyHz[lane] * ratio;
        frequencyHz[lane] = std::isfinite (moved) ? std::clamp (moved, kMinFrequencyHz, highest) : kFallbackFrequencyHz;
    }
#endif
}

inline void FormantCore::updateCoefficients (double sampleRate) noexcept
{
    // Frequencies, Qs and rate compare by their bits, as a single core's kept inputs do.
#if ORVANE_LANES_X86
    // Whole vectors, as they were just stored (a narrower load of them would wait).
    const auto lanes = [] (const float* values) { return Lanes::load<Lanes::Int4> (values); };
    const bool sameLanes = Lanes::allOf ((lanes (frequencyHz) == lanes (coefficientFrequencyHz))
                                         & (lanes (q) == lanes (coefficientQ)));
#else
    const bool sameLanes = std::memcmp (frequencyHz, coefficientFrequencyHz, sizeof (frequencyHz)) == 0
                           && std::memcmp (q, coefficientQ, sizeof (q)) == 0;
#endif
    if (coefficientsValid && sameLanes && std::memcmp (&sampleRate, &coefficientRate, sizeof (double)) == 0
        && coefficientsFromLibrary == libraryFunctions)
        return;

    // The float tangent moves g by a few float steps at most; reference renders take the
    // tangent whose float is the library's.
    if (libraryFunctions)
        coefficients.compute (frequencyHz, q, sampleRate);
    else
        coefficients.computeInFloat (frequencyHz, q, sampleRate);
    coefficientsFromLibrary = libraryFunctions;
    for (int lane = 0; lane < kLanes; ++lane)
        gPlusK[lane] = coefficients.g[lane] + coefficients.k[lane];

    std::memcpy (coefficientFrequencyHz, frequencyHz, sizeof (frequencyHz));
    std::memcpy (coefficientQ, q, sizeof (q));
    coefficientRate = sampleRate;
    coefficientsValid = true;
}

inline float FormantCore::stepResonators (int channel, float driven) noexcept
{
    // Lane by lane svfStep, so each resonator gives the bits a core of its own would;
    // then the band taps, over Q for unit gain at the centre, weighted and summed formant
    // by formant.
    alignas (16) float term[kLanes];
    float* s1 = integrator1[channel];
    float* s2 = integrator2[channel];

#if ORVANE_LANES_X86
    using Lanes::Float4;
    using Lanes::load;
    Float4 state1 = load<Float4> (s1);
    Float4 state2 = load<Float4> (s2);
    const auto taps = svfStep (load<Float4> (coefficients.g), load<Float4> (gPlusK), load<Float4> (coefficients.a1),
                               state1, state2, Lanes::splat<Float4> (driven));
    Lanes::store (s1, state1);
    Lanes::store (s2, state2);
    if (libraryFunctions)
        Lanes::store (term, (load<Float4> (gain) * taps.band) / load<Float4> (q));
    else
        Lanes::store (term, taps.band * load<Float4> (bandWeight));
#else
    for (int lane = 0; lane < kLanes; ++lane)
    {
        const SvfCoefficients c { coefficients.g[lane], coefficients.a1[lane], coefficients.k[lane] };
        const auto taps = svfStep (c, s1[lane], s2[lane], driven);
        term[lane] = libraryFunctions ? gain[lane] * taps.band / q[lane] : taps.band * bandWeight[lane];
    }
#endif

    float sum = 0.0f;
    for (int n = 0; n < kNumFormants; ++n)
        sum += term[n];
    return sum;
}

float FormantCore::processSample (int channel, float driven, float channelFrequencyHz, double sampleRate) noexcept
{
    if (channel < 0 || channel > 1)
        return driven;

    // Frequencies and coefficients hold while vowel, Q, the channel's frequency and the
    // rate do: the second channel of a stage without skew, or a vowel at rest.
    if (! formantsMoved || std::memcmp (&channelFrequencyHz, &movedForFrequencyHz, sizeof (float)) != 0
        || std::memcmp (&sampleRate, &movedForRate, sizeof (double)) != 0)
    {
        moveFormants (channelFrequencyHz, sampleRate);
        updateCoefficients (sampleRate);
        movedForFrequencyHz = channelFrequencyHz;
        movedForRate = sampleRate;
        formantsMoved = true;
    }

    const auto sum = stepResonators (channel, driven);

    return driven * dryWeight + formantWeight * sum;
}
