#include "engine/filters/SVFCore.h"

#include <juce_core/juce_core.h>

#include "engine/common/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace
{
constexpr double kPi = juce::MathConstants<double>::pi;
// Highest normalised cutoff the tangent is evaluated at; the stages never ask
// for more than 0.45.
constexpr double kMaxNormalisedCutoff = 0.49;

// Tangent of 0 < x <= pi / 4 as x P(x^2) / Q(x^2): the continued fraction
// tan x = x / (1 - x^2 / (3 - x^2 / (5 - ... / 19))) multiplied out. On this range
// (and for pi/2 - x beyond it) its relative error stays below 3e-15.
constexpr double kTanQ[] { 654729075.0, -310134825.0, 18918900.0, -315315.0, 1485.0, -1.0 };
constexpr double kTanP[] { 654729075.0, -91891800.0, 2837835.0, -25740.0, 55.0 };
constexpr double kHalfPi = juce::MathConstants<double>::halfPi;
constexpr double kQuarterPi = kHalfPi * 0.5;
// Largest angle given to the approximation; beyond it (never reached by the filters) std::tan.
constexpr double kMaxFastAngle = 1.54;
// Relative half-width of the interval the tangent must lie in: far above the
// approximation's error and the library's own.
constexpr double kTanMargin = 1.0e-12;

// P and Q by pairs (Estrin's scheme): shorter chains of dependent operations than Horner's.
double numerator (double y, double y2) noexcept
{
    return (kTanP[0] + kTanP[1] * y) + y2 * ((kTanP[2] + kTanP[3] * y) + y2 * kTanP[4]);
}

double denominator (double y, double y2) noexcept
{
    return (kTanQ[0] + kTanQ[1] * y) + y2 * ((kTanQ[2] + kTanQ[3] * y) + y2 * (kTanQ[4] + kTanQ[5] * y));
}

// Rates for which the lanes' angle is taken as cutoff x (pi / rate): that factor and
// every angle from a float cutoff stay normal doubles.
constexpr double kLowestLaneRate = 1.0e-30;
constexpr double kHighestLaneRate = 1.0e30;
// Angles (as the lanes compute them) below which a lane takes the vector path: 0.48 pi,
// so that the cutoff is surely below 0.49 x rate; at and above it the lane is computed
// alone, and the hold at 0.49 is the plain formula's decision.
constexpr double kHighestLaneAngle = 0.48 * kPi;

#if ORVANE_LANES_X86
using Lanes::Double2;
using Lanes::Double4;
using Lanes::Float4;

// The rational tangent of tangent() on two angles in (0, pi/2), lane by lane.
Double2 tangentPair (Double2 angle) noexcept
{
    const auto small = angle <= kQuarterPi;
    const Double2 v = Lanes::select (small, angle, kHalfPi - angle);
    const Double2 y = v * v;
    const Double2 y2 = y * y;

    const Double2 num = (kTanP[0] + kTanP[1] * y) + y2 * ((kTanP[2] + kTanP[3] * y) + y2 * kTanP[4]);
    const Double2 den = (kTanQ[0] + kTanQ[1] * y) + y2 * ((kTanQ[2] + kTanQ[3] * y) + y2 * (kTanQ[4] + kTanQ[5] * y));

    const Double2 vn = v * num;
    return Lanes::select (small, vn, den) / Lanes::select (small, den, vn);
}

// The floats of two tangents (lanes 0 and 1) and, as bits 0 and 1, the lanes whose float
// is certain by the margin test of tangent().
Float4 roundedPair (Double2 t, int& certain) noexcept
{
    const Float4 rounded = Lanes::toFloats (t);
    const Float4 below = Lanes::toFloats (t * (1.0 - kTanMargin));
    const Float4 above = Lanes::toFloats (t * (1.0 + kTanMargin));
    certain = Lanes::maskBits ((below == rounded) & (above == rounded)) & 3;
    return rounded;
}

// Four filters' coefficients in 128-bit lanes, angle = cutoff x perHz; returns a bit per
// lane whose coefficients are certain (the rest are left to the single computation).
int fourLanes (const float* cutoffHz, const float* q, double perHz, float* g, float* a1, float* k) noexcept
{
    // The angle is cutoff x (pi / rate) instead of pi x cutoff / rate: it differs from
    // it by a few units in the last place of a double, which moves the tangent by less
    // than 1e-14 of itself below 0.48 pi, far inside the margin the float result is
    // checked against. So where that check passes, the float is the library's tangent
    // of the plain formula's angle; elsewhere the lane is computed alone.
    const Float4 cutoff = Lanes::load<Float4> (cutoffHz);
    int computed = 0;

    // Two lanes at a time; written out twice so that both pairs are under way together.
    const auto tangents = [perHz, &computed] (Double2 cutoffPair, int firstLane)
    {
        const Double2 angle = cutoffPair * perHz;
        const int usable = Lanes::maskBits ((angle > 0.0) & (angle < kHighestLaneAngle));
        int certain = 0;
        const Float4 rounded = roundedPair (tangentPair (angle), certain);
        computed |= (usable & certain) << firstLane;
        return rounded;
    };
    const Float4 low = tangents (Lanes::lowToDoubles (cutoff), 0);
    const Float4 high = tangents (Lanes::highToDoubles (cutoff), 2);

    const Float4 gs = Lanes::lowHalves (low, high);
    const Float4 ks = 1.0f / Lanes::load<Float4> (q);
    const Float4 gk = gs * ks;
    const Float4 gg = gs * gs;
    const auto a1Pair = [] (Double2 gkPair, Double2 ggPair)
    { return Lanes::toFloats (1.0 / ((1.0 + gkPair) + ggPair)); };
    const Float4 a1s = Lanes::lowHalves (a1Pair (Lanes::lowToDoubles (gk), Lanes::lowToDoubles (gg)),
                                         a1Pair (Lanes::highToDoubles (gk), Lanes::highToDoubles (gg)));

    Lanes::store (g, gs);
    Lanes::store (k, ks);
    Lanes::store (a1, a1s);
    return computed;
}

// fourLanes in one 256-bit vector of doubles: the same operations in the same order on
// every lane, so the same bits.
ORVANE_WIDE_LANES int fourWideLanes (const float* cutoffHz, const float* q, double perHz, float* g, float* a1,
                                     float* k) noexcept
{
    const Double4 angle = Lanes::toDoubles (Lanes::load<Float4> (cutoffHz)) * perHz;
    const int usable = Lanes::maskBits ((angle > 0.0) & (angle < kHighestLaneAngle));

    // The rational tangent of tangentPair.
    const auto small = angle <= kQuarterPi;
    const Double4 v = Lanes::select (small, angle, kHalfPi - angle);
    const Double4 y = v * v;
    const Double4 y2 = y * y;
    const Double4 num = (kTanP[0] + kTanP[1] * y) + y2 * ((kTanP[2] + kTanP[3] * y) + y2 * kTanP[4]);
    const Double4 den = (kTanQ[0] + kTanQ[1] * y) + y2 * ((kTanQ[2] + kTanQ[3] * y) + y2 * (kTanQ[4] + kTanQ[5] * y));
    const Double4 vn = v * num;
    const Double4 t = Lanes::select (small, vn, den) / Lanes::select (small, den, vn);

    // The margin test of roundedPair.
    const Float4 gs = Lanes::toFloats (t);
    const Float4 below = Lanes::toFloats (t * (1.0 - kTanMargin));
    const Float4 above = Lanes::toFloats (t * (1.0 + kTanMargin));
    const int certain = Lanes::maskBits ((below == gs) & (above == gs));

    const Float4 ks = 1.0f / Lanes::load<Float4> (q);
    const Float4 gk = gs * ks;
    const Float4 gg = gs * gs;
    const Float4 a1s = Lanes::toFloats (1.0 / ((1.0 + Lanes::toDoubles (gk)) + Lanes::toDoubles (gg)));

    Lanes::store (g, gs);
    Lanes::store (k, ks);
    Lanes::store (a1, a1s);
    return usable & certain;
}

// fourWideLanes on eight entries in 512-bit doubles: the same operations in the same order
// on every lane, so the same bits (this file is built with contraction off, so no product
// and sum is fused).
ORVANE_WIDEST_LANES int eightWidestLanes (const float* cutoffHz, const float* q, double perHz, float* g, float* a1,
                                          float* k) noexcept
{
    using Lanes::Double8;
    using Lanes::Float8;
    Float8 cutoff, resonance;
    Lanes::loadInto (cutoff, cutoffHz);
    Lanes::loadInto (resonance, q);
    const Double8 angle = Lanes::toDoubles (cutoff) * perHz;
    const int usable = Lanes::maskBits ((angle > 0.0) & (angle < kHighestLaneAngle));

    const auto small = angle <= kQuarterPi;
    const Double8 v = small ? angle : kHalfPi - angle;
    const Double8 y = v * v;
    const Double8 y2 = y * y;
    const Double8 num = (kTanP[0] + kTanP[1] * y) + y2 * ((kTanP[2] + kTanP[3] * y) + y2 * kTanP[4]);
    const Double8 den = (kTanQ[0] + kTanQ[1] * y) + y2 * ((kTanQ[2] + kTanQ[3] * y) + y2 * (kTanQ[4] + kTanQ[5] * y));
    const Double8 vn = v * num;
    const Double8 t = (small ? vn : den) / (small ? den : vn);

    const Float8 gs = Lanes::toFloats (t);
    const Float8 below = Lanes::toFloats (t * (1.0 - kTanMargin));
    const Float8 above = Lanes::toFloats (t * (1.0 + kTanMargin));
    const int certain = Lanes::maskBits ((below == gs) & (above == gs));

    const Float8 ks = 1.0f / resonance;
    const Float8 gk = gs * ks;
    const Float8 gg = gs * gs;
    const Float8 a1s = Lanes::toFloats (1.0 / ((1.0 + Lanes::toDoubles (gk)) + Lanes::toDoubles (gg)));

    Lanes::store (g, gs);
    Lanes::store (k, ks);
    Lanes::store (a1, a1s);
    return usable & certain;
}
#endif

static_assert (SvfCoefficientBatch::kMaxCount <= 64, "a bit per entry in 64 bits");

int lowestBit (std::uint64_t bits) noexcept
{
#if defined(__GNUC__)
    return __builtin_ctzll (bits);
#else
    int i = 0;
    while (((bits >> i) & 1) == 0)
        ++i;
    return i;
#endif
}

#if ORVANE_LANES_X86
// width lanes at a time over count entries, the last few through a padded copy; returns a
// bit per entry that the single computation must redo.
template <int width, typename BatchLanes>
std::uint64_t inLanes (BatchLanes lanes, const float* cutoffHz, const float* q, int count, double perHz, float* g,
                       float* a1, float* k) noexcept
{
    constexpr std::uint64_t all = ((std::uint64_t) 1 << width) - 1;
    std::uint64_t redo = 0;
    int done = 0;
    for (; done + width <= count; done += width)
        redo |= (~(std::uint64_t) lanes (cutoffHz + done, q + done, perHz, g + done, a1 + done, k + done) & all)
                << done;

    if (done < count)
    {
        constexpr auto tail = (std::size_t) width;
        alignas (32) float cutoffTail[tail], qTail[tail], gTail[tail], a1Tail[tail], kTail[tail];
        for (int lane = 0; lane < width; ++lane)
        {
            const int from = std::min (done + lane, count - 1);
            cutoffTail[lane] = cutoffHz[from];
            qTail[lane] = q[from];
        }
        const int certain = lanes (cutoffTail, qTail, perHz, gTail, a1Tail, kTail);
        for (int lane = 0; done + lane < count; ++lane)
        {
            g[done + lane] = gTail[lane];
            a1[done + lane] = a1Tail[lane];
            k[done + lane] = kTail[lane];
            if ((certain & (1 << lane)) == 0)
                redo |= (std::uint64_t) 1 << (done + lane);
        }
    }
    return redo;
}

std::uint64_t narrowBatch (const float* cutoffHz, const float* q, int count, double perHz, float* g, float* a1,
                           float* k) noexcept
{
    return inLanes<4> (fourLanes, cutoffHz, q, count, perHz, g, a1, k);
}

// The loop built for 256-bit lanes as a whole, so that its constants are set up once for
// the batch.
ORVANE_WIDE_LANES std::uint64_t wideBatch (const float* cutoffHz, const float* q, int count, double perHz, float* g,
                                           float* a1, float* k) noexcept
{
    return inLanes<4> (fourWideLanes, cutoffHz, q, count, perHz, g, a1, k);
}

// The same in 512-bit doubles, eight entries at a time.
ORVANE_WIDEST_LANES std::uint64_t widestBatch (const float* cutoffHz, const float* q, int count, double perHz, float* g,
                                               float* a1, float* k) noexcept
{
    return inLanes<8> (eightWidestLanes, cutoffHz, q, count, perHz, g, a1, k);
}
#endif

// The coefficients of count entries (0 to 64) into g, a1 and k, bit for bit what
// SvfCoefficients::compute gives: four at a time in vector lanes where the rate allows
// (in 256-bit lanes if wideLanesAllowed and the processor has them), the entries the lanes
// cannot take one at a time. anglePerHz holds pi / rate for the rate angleRateOf, kept by
// the caller for the last rate.
void computeEntries (const float* cutoffHz, const float* q, int count, double sampleRate, bool wideLanesAllowed,
                     double& anglePerHz, double& angleRateOf, float* g, float* a1, float* k) noexcept
{
    std::uint64_t redo = count < 64 ? ((std::uint64_t) 1 << count) - 1 : ~(std::uint64_t) 0;

#if ORVANE_LANES_X86
    if (sampleRate > kLowestLaneRate && sampleRate < kHighestLaneRate)
    {
        if (std::memcmp (&sampleRate, &angleRateOf, sizeof (double)) != 0)
        {
            angleRateOf = sampleRate;
            anglePerHz = kPi / sampleRate;
        }
        if (wideLanesAllowed && Lanes::widestLanes())
            redo &= widestBatch (cutoffHz, q, count, anglePerHz, g, a1, k);
        else if (wideLanesAllowed && Lanes::wideLanes())
            redo &= wideBatch (cutoffHz, q, count, anglePerHz, g, a1, k);
        else
            redo &= narrowBatch (cutoffHz, q, count, anglePerHz, g, a1, k);
    }
#endif
    (void) wideLanesAllowed;

    for (; redo != 0; redo &= redo - 1)
    {
        const int i = lowestBit (redo);
        const auto c = SvfCoefficients::compute (cutoffHz[i], q[i], sampleRate);
        g[i] = c.g;
        a1[i] = c.a1;
        k[i] = c.k;
    }
}
} // namespace

float SvfCoefficients::tangent (double angle) noexcept
{
    if (! (angle > 0.0 && angle <= kMaxFastAngle))
        return (float) std::tan (angle);

    double t;
    if (angle <= kQuarterPi)
    {
        const double y = angle * angle;
        const double y2 = y * y;
        t = angle * numerator (y, y2) / denominator (y, y2);
    }
    else
    {
        // tan x = 1 / tan (pi/2 - x); the subtraction is exact for x in [pi/4, pi/2].
        const double u = kHalfPi - angle;
        const double y = u * u;
        const double y2 = y * y;
        t = denominator (y, y2) / (u * numerator (y, y2));
    }

    // When every value within the margin rounds to one float, the library's tangent
    // (within an ulp of the true one, as is this) rounds to it too. Otherwise, rarely,
    // the tangent sits on a rounding boundary and the library decides.
    const float rounded = (float) t;
    if ((float) (t * (1.0 - kTanMargin)) == rounded && (float) (t * (1.0 + kTanMargin)) == rounded)
        return rounded;
    return (float) std::tan (angle);
}

SvfCoefficients SvfCoefficients::compute (double cutoffHz, float q, double sampleRate) noexcept
{
    SvfCoefficients c;

    // Written as tan(pi x cutoff / rate) so the double result matches the plain formula.
    double angle = 0.0;
    if (sampleRate > 0.0 && std::isfinite (cutoffHz) && cutoffHz > 0.0)
        angle = cutoffHz / sampleRate > kMaxNormalisedCutoff ? kPi * kMaxNormalisedCutoff : kPi * cutoffHz / sampleRate;

    c.g = tangent (angle);
    c.k = 1.0f / q;
    c.a1 = (float) (1.0 / (1.0 + (double) (c.g * c.k) + (double) (c.g * c.g)));
    return c;
}

void SvfCoefficientLanes::compute (const float* cutoffHz, const float* q, double sampleRate) noexcept
{
    // Resonators that move every sample call this once per sample: the 128-bit lanes.
    computeEntries (cutoffHz, q, kLanes, sampleRate, false, anglePerHz, angleRateOf, g, a1, k);
}

void SvfCoefficientBatch::compute (const float* cutoffHz, const float* q, int count, double sampleRate) noexcept
{
    count = std::clamp (count, 0, kMaxCount);

    // A cutoff that holds over the batch (a stage whose gain, Q or vowel moves but not its
    // frequency) takes its tangent once: the coefficients are a pure function of cutoff,
    // Q and rate, and k and a1 follow from g and each Q as compute takes them.
    if (count > 1 && Lanes::allSameBits (cutoffHz, count))
    {
        const auto first = SvfCoefficients::compute (cutoffHz[0], q[0], sampleRate);
        if (Lanes::allSameBits (q, count))
        {
            std::fill (g, g + count, first.g);
            std::fill (a1, a1 + count, first.a1);
            std::fill (k, k + count, first.k);
            return;
        }
        const float tangent = first.g;
        int i = 0;
#if ORVANE_LANES_X86
        // Four at a time, each lane the steps below (the sums in double, as compute takes them).
        using Lanes::Float4;
        const Float4 tangents = Lanes::splat<Float4> (tangent);
        const Float4 squares = tangents * tangents;
        for (; i + 4 <= count; i += 4)
        {
            const Float4 ks = Lanes::splat<Float4> (1.0f) / Lanes::load<Float4> (q + i);
            const Float4 products = tangents * ks;
            const auto a1Of = [] (Lanes::Double2 product, Lanes::Double2 square)
            { return Lanes::toFloats (1.0 / ((1.0 + product) + square)); };
            Lanes::store (k + i, ks);
            Lanes::store (a1 + i,
                          Lanes::lowHalves (a1Of (Lanes::lowToDoubles (products), Lanes::lowToDoubles (squares)),
                                            a1Of (Lanes::highToDoubles (products), Lanes::highToDoubles (squares))));
            std::fill (g + i, g + i + 4, tangent);
        }
#endif
        for (; i < count; ++i)
        {
            g[i] = tangent;
            k[i] = 1.0f / q[i];
            a1[i] = (float) (1.0 / (1.0 + (double) (tangent * k[i]) + (double) (tangent * tangent)));
        }
        return;
    }

    computeEntries (cutoffHz, q, count, sampleRate, true, anglePerHz, angleRateOf, g, a1, k);
}

namespace
{
// The tangent in float: below pi/4 as v P(v^2) / Q(v^2), the continued fraction of tan
// to 1 / 13 multiplied out (its own error below 1e-9 there); above it as the reciprocal
// at pi/2 - angle, which is taken as (rate / 2 - cutoff) x pi / rate with the subtraction
// exact, so that the angle's rounding does not cancel. Within 4.2e-7 of the exact tangent
// for cutoffs from 20 Hz to 0.45 x rate.
//
// Vectors by reference and constants as sums with zero, as a template taken into a function
// built for 256-bit lanes must not pass or return such a vector across a call.
template <typename Float>
inline void floatTangentInto (const Float& cutoff, const Float& perHz, const Float& halfRate, Float& result) noexcept
{
    const Float zero {};
    const Float angle = cutoff * perHz;
    const auto small = angle <= zero + juce::MathConstants<float>::halfPi * 0.5f;
    const Float v = small ? angle : (halfRate - cutoff) * perHz;
    const Float y = v * v;
    const Float y2 = y * y;
    const Float num = ((zero + 135135.0f) + (zero + -17325.0f) * y) + y2 * ((zero + 378.0f) - y);
    const Float den = ((zero + 135135.0f) + (zero + -62370.0f) * y) + y2 * ((zero + 3150.0f) + (zero + -28.0f) * y);
    const Float vn = v * num;
    result = (small ? vn : den) / (small ? den : vn);
}

// computeInFloat's steps on a vector of entries, each lane its own filter.
template <typename Float>
inline void floatCoefficientsInLanes (const float* cutoffHz, const float* q, float perHz, float halfRate, float* g,
                                      float* a1, float* k) noexcept
{
    const Float zero {};
    const Float one = zero + 1.0f;
    Float cutoff, resonance, gs;
    Lanes::loadInto (cutoff, cutoffHz);
    Lanes::loadInto (resonance, q);
    floatTangentInto<Float> (cutoff, zero + perHz, zero + halfRate, gs);
    const Float ks = one / resonance;
    const Float a1s = one / ((one + gs * ks) + gs * gs);
    Lanes::store (g, gs);
    Lanes::store (k, ks);
    Lanes::store (a1, a1s);
}

#if ORVANE_LANES_X86
ORVANE_WIDE_LANES void floatCoefficientsWide (const float* cutoffHz, const float* q, int count, float perHz,
                                              float halfRate, float* g, float* a1, float* k) noexcept
{
    for (int i = 0; i < count; i += 8)
        floatCoefficientsInLanes<Lanes::Float8> (cutoffHz + i, q + i, perHz, halfRate, g + i, a1 + i, k + i);
}
#endif
} // namespace

bool SvfCoefficientLanes::computeManyInFloat (const float* cutoffHz, const float* q, int count, double sampleRate,
                                              float* g, float* a1, float* k) noexcept
{
    if (! (sampleRate >= 1.0 && sampleRate <= 1.0e9) || count <= 0 || count % 8 != 0)
        return false;
    const auto perHz = (float) (kPi / sampleRate);
    const auto halfRate = (float) (0.5 * sampleRate);
    const auto highest = (float) (kMaxNormalisedCutoff * sampleRate);
    bool inRange = true;
    for (int i = 0; i < count; ++i)
        inRange &= (cutoffHz[i] > 0.0f) & (cutoffHz[i] < highest);
    if (! inRange)
        return false;

#if ORVANE_LANES_X86
    if (Lanes::wideLanes())
    {
        floatCoefficientsWide (cutoffHz, q, count, perHz, halfRate, g, a1, k);
        return true;
    }
#endif
    for (int i = 0; i < count; i += Lanes::kWidth4)
        floatCoefficientsInLanes<Lanes::Float4> (cutoffHz + i, q + i, perHz, halfRate, g + i, a1 + i, k + i);
    return true;
}

void SvfCoefficientLanes::computeInFloat (const float* cutoffHz, const float* q, double sampleRate) noexcept
{
    if (! (sampleRate >= 1.0 && sampleRate <= 1.0e9))
    {
        compute (cutoffHz, q, sampleRate);
        return;
    }
    if (std::memcmp (&sampleRate, &floatRateOf, sizeof (double)) != 0)
    {
        floatRateOf = sampleRate;
        floatAnglePerHz = (float) (kPi / sampleRate);
        floatHalfRate = (float) (0.5 * sampleRate);
        floatHighestCutoff = (float) (kMaxNormalisedCutoff * sampleRate);
    }

    // The tangent and the coefficients in the engine's vector types, the same steps on
    // every lane. This file builds for the baseline target, without fused multiply-add,
    // so no product and sum here is contracted into one rounding.
    using Lanes::Float4;
    using Lanes::load;
    using Lanes::splat;
    for (int i = 0; i < kLanes; i += Lanes::kWidth4)
    {
        const Float4 cutoff = load<Float4> (cutoffHz + i);
        if (! Lanes::allOf ((cutoff > splat<Float4> (0.0f)) & (cutoff < splat<Float4> (floatHighestCutoff))))
        {
            compute (cutoffHz, q, sampleRate);
            return;
        }
    }

    for (int i = 0; i < kLanes; i += Lanes::kWidth4)
        floatCoefficientsInLanes<Float4> (cutoffHz + i, q + i, floatAnglePerHz, floatHalfRate, g + i, a1 + i, k + i);
}
