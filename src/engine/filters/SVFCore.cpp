#include "engine/filters/SVFCore.h"

#include <juce_core/juce_core.h>

#include "engine/common/Lanes.h"
#include "engine/common/VectorDispatch.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
#define ORVANE_WIDE_LANES 1
#endif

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

#if defined(__SSE2__)
// Rates for which the lanes' angle is taken as cutoff x (pi / rate): that factor and
// every angle from a float cutoff stay normal doubles.
constexpr double kLowestLaneRate = 1.0e-30;
constexpr double kHighestLaneRate = 1.0e30;
// Angles (as the lanes compute them) below which a lane takes the vector path: 0.48 pi,
// so that the cutoff is surely below 0.49 x rate; at and above it the lane is computed
// alone, and the hold at 0.49 is the plain formula's decision.
constexpr double kHighestLaneAngle = 0.48 * kPi;

__m128d select (__m128d mask, __m128d ifSet, __m128d ifClear) noexcept
{
    return _mm_or_pd (_mm_and_pd (mask, ifSet), _mm_andnot_pd (mask, ifClear));
}

// The rational tangent of tangent() on two angles in (0, pi/2), lane by lane.
__m128d tangentPair (__m128d angle) noexcept
{
    const auto constant = [] (double c) { return _mm_set1_pd (c); };
    const __m128d small = _mm_cmple_pd (angle, constant (kQuarterPi));
    const __m128d v = select (small, angle, _mm_sub_pd (constant (kHalfPi), angle));
    const __m128d y = _mm_mul_pd (v, v);
    const __m128d y2 = _mm_mul_pd (y, y);

    const auto pair = [&] (double c0, double c1) { return _mm_add_pd (constant (c0), _mm_mul_pd (constant (c1), y)); };
    const __m128d num = _mm_add_pd (
        pair (kTanP[0], kTanP[1]),
        _mm_mul_pd (y2, _mm_add_pd (pair (kTanP[2], kTanP[3]), _mm_mul_pd (y2, constant (kTanP[4])))));
    const __m128d den = _mm_add_pd (
        pair (kTanQ[0], kTanQ[1]),
        _mm_mul_pd (y2, _mm_add_pd (pair (kTanQ[2], kTanQ[3]), _mm_mul_pd (y2, pair (kTanQ[4], kTanQ[5])))));

    const __m128d vn = _mm_mul_pd (v, num);
    return _mm_div_pd (select (small, vn, den), select (small, den, vn));
}

// The floats of two tangents (low two lanes) and, as bits 0 and 1, the lanes whose float
// is certain by the margin test of tangent().
__m128 roundedPair (__m128d t, int& certain) noexcept
{
    const __m128 rounded = _mm_cvtpd_ps (t);
    const __m128 below = _mm_cvtpd_ps (_mm_mul_pd (t, _mm_set1_pd (1.0 - kTanMargin)));
    const __m128 above = _mm_cvtpd_ps (_mm_mul_pd (t, _mm_set1_pd (1.0 + kTanMargin)));
    certain = _mm_movemask_ps (_mm_and_ps (_mm_cmpeq_ps (below, rounded), _mm_cmpeq_ps (above, rounded))) & 3;
    return rounded;
}

// Four filters' coefficients in 128-bit lanes, angle = cutoff x perHz; returns a bit per
// lane whose coefficients are certain (the rest are left to the single computation).
int fourLanes (const float* cutoffHz, const float* q, double perHzValue, float* g, float* a1, float* k) noexcept
{
    // The angle is cutoff x (pi / rate) instead of pi x cutoff / rate: it differs from
    // it by a few units in the last place of a double, which moves the tangent by less
    // than 1e-14 of itself below 0.48 pi, far inside the margin the float result is
    // checked against. So where that check passes, the float is the library's tangent
    // of the plain formula's angle; elsewhere the lane is computed alone.
    const __m128d perHz = _mm_set1_pd (perHzValue);
    const __m128 cutoff = _mm_loadu_ps (cutoffHz);
    int computed = 0;

    // Two lanes at a time; written out twice so that both pairs are under way together.
    const auto tangents = [perHz, &computed] (__m128d cutoffPair, int firstLane)
    {
        const __m128d angle = _mm_mul_pd (cutoffPair, perHz);
        const int usable = _mm_movemask_pd (
            _mm_and_pd (_mm_cmpgt_pd (angle, _mm_setzero_pd()), _mm_cmplt_pd (angle, _mm_set1_pd (kHighestLaneAngle))));
        int certain = 0;
        const __m128 rounded = roundedPair (tangentPair (angle), certain);
        computed |= (usable & certain) << firstLane;
        return rounded;
    };
    const __m128 low = tangents (_mm_cvtps_pd (cutoff), 0);
    const __m128 high = tangents (_mm_cvtps_pd (_mm_movehl_ps (cutoff, cutoff)), 2);

    const __m128 gs = _mm_movelh_ps (low, high);
    const __m128 ks = _mm_div_ps (_mm_set1_ps (1.0f), _mm_loadu_ps (q));
    const __m128 gk = _mm_mul_ps (gs, ks);
    const __m128 gg = _mm_mul_ps (gs, gs);
    const __m128d one = _mm_set1_pd (1.0);
    const auto a1Pair = [&] (__m128 gkPair, __m128 ggPair)
    {
        const __m128d sum = _mm_add_pd (_mm_add_pd (one, _mm_cvtps_pd (gkPair)), _mm_cvtps_pd (ggPair));
        return _mm_cvtpd_ps (_mm_div_pd (one, sum));
    };
    const __m128 a1s = _mm_movelh_ps (a1Pair (gk, gg), a1Pair (_mm_movehl_ps (gk, gk), _mm_movehl_ps (gg, gg)));

    _mm_storeu_ps (g, gs);
    _mm_storeu_ps (k, ks);
    _mm_storeu_ps (a1, a1s);
    return computed;
}
#endif

#if defined(ORVANE_WIDE_LANES)
// fourLanes in one 256-bit register of doubles: the same operations in the same order on
// every lane, so the same bits. (AVX2 alone, without fused multiply-add, so that no
// product and sum is contracted.)
__attribute__ ((target ("avx2"))) inline __m256d constant (double c) noexcept { return _mm256_set1_pd (c); }

__attribute__ ((target ("avx2"))) inline __m256d select (__m256d mask, __m256d ifSet, __m256d ifClear) noexcept
{
    return _mm256_or_pd (_mm256_and_pd (mask, ifSet), _mm256_andnot_pd (mask, ifClear));
}

__attribute__ ((target ("avx2"))) inline __m256d pairOf (double c0, double c1, __m256d y) noexcept
{
    return _mm256_add_pd (constant (c0), _mm256_mul_pd (constant (c1), y));
}

__attribute__ ((target ("avx2"))) int fourWideLanes (const float* cutoffHz, const float* q, double perHzValue, float* g,
                                                     float* a1, float* k) noexcept
{
    const __m256d angle = _mm256_mul_pd (_mm256_cvtps_pd (_mm_loadu_ps (cutoffHz)), _mm256_set1_pd (perHzValue));
    const int usable = _mm256_movemask_pd (
        _mm256_and_pd (_mm256_cmp_pd (angle, _mm256_setzero_pd(), _CMP_GT_OQ),
                       _mm256_cmp_pd (angle, constant (kHighestLaneAngle), _CMP_LT_OQ)));

    // The rational tangent of tangentPair.
    const __m256d small = _mm256_cmp_pd (angle, constant (kQuarterPi), _CMP_LE_OQ);
    const __m256d v = select (small, angle, _mm256_sub_pd (constant (kHalfPi), angle));
    const __m256d y = _mm256_mul_pd (v, v);
    const __m256d y2 = _mm256_mul_pd (y, y);
    const __m256d num = _mm256_add_pd (
        pairOf (kTanP[0], kTanP[1], y),
        _mm256_mul_pd (y2, _mm256_add_pd (pairOf (kTanP[2], kTanP[3], y), _mm256_mul_pd (y2, constant (kTanP[4])))));
    const __m256d den = _mm256_add_pd (
        pairOf (kTanQ[0], kTanQ[1], y),
        _mm256_mul_pd (
            y2, _mm256_add_pd (pairOf (kTanQ[2], kTanQ[3], y), _mm256_mul_pd (y2, pairOf (kTanQ[4], kTanQ[5], y)))));
    const __m256d vn = _mm256_mul_pd (v, num);
    const __m256d t = _mm256_div_pd (select (small, vn, den), select (small, den, vn));

    // The margin test of roundedPair.
    const __m128 gs = _mm256_cvtpd_ps (t);
    const __m128 below = _mm256_cvtpd_ps (_mm256_mul_pd (t, constant (1.0 - kTanMargin)));
    const __m128 above = _mm256_cvtpd_ps (_mm256_mul_pd (t, constant (1.0 + kTanMargin)));
    const int certain = _mm_movemask_ps (_mm_and_ps (_mm_cmpeq_ps (below, gs), _mm_cmpeq_ps (above, gs)));

    const __m128 ks = _mm_div_ps (_mm_set1_ps (1.0f), _mm_loadu_ps (q));
    const __m128 gk = _mm_mul_ps (gs, ks);
    const __m128 gg = _mm_mul_ps (gs, gs);
    const __m256d one = constant (1.0);
    const __m256d sum = _mm256_add_pd (_mm256_add_pd (one, _mm256_cvtps_pd (gk)), _mm256_cvtps_pd (gg));
    const __m128 a1s = _mm256_cvtpd_ps (_mm256_div_pd (one, sum));

    _mm_storeu_ps (g, gs);
    _mm_storeu_ps (k, ks);
    _mm_storeu_ps (a1, a1s);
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

#if defined(__SSE2__)
// Four lanes at a time over count entries, the last few through a padded copy; returns a
// bit per entry that the single computation must redo.
template <typename FourLanes>
std::uint64_t inFours (FourLanes lanes, const float* cutoffHz, const float* q, int count, double perHz, float* g,
                       float* a1, float* k) noexcept
{
    std::uint64_t redo = 0;
    int done = 0;
    for (; done + 4 <= count; done += 4)
        redo |= (std::uint64_t) (~lanes (cutoffHz + done, q + done, perHz, g + done, a1 + done, k + done) & 0xf)
                << done;

    if (done < count)
    {
        alignas (16) float cutoffTail[4], qTail[4], gTail[4], a1Tail[4], kTail[4];
        for (int lane = 0; lane < 4; ++lane)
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
    return inFours (fourLanes, cutoffHz, q, count, perHz, g, a1, k);
}
#endif

#if defined(ORVANE_WIDE_LANES)
// The loop built for AVX2 as a whole (flatten takes the kernel in), so that its constants
// are set up once for the batch.
__attribute__ ((target ("avx2"), flatten)) std::uint64_t wideBatch (const float* cutoffHz, const float* q, int count,
                                                                    double perHz, float* g, float* a1,
                                                                    float* k) noexcept
{
    return inFours (fourWideLanes, cutoffHz, q, count, perHz, g, a1, k);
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

#if defined(__SSE2__)
    if (sampleRate > kLowestLaneRate && sampleRate < kHighestLaneRate)
    {
        if (std::memcmp (&sampleRate, &angleRateOf, sizeof (double)) != 0)
        {
            angleRateOf = sampleRate;
            anglePerHz = kPi / sampleRate;
        }
#if defined(ORVANE_WIDE_LANES)
        if (wideLanesAllowed && VectorDispatch::wideLanes())
            redo &= wideBatch (cutoffHz, q, count, anglePerHz, g, a1, k);
        else
#endif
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
    computeEntries (cutoffHz, q, std::clamp (count, 0, kMaxCount), sampleRate, true, anglePerHz, angleRateOf, g, a1, k);
}

namespace
{
// The tangent in float: below pi/4 as v P(v^2) / Q(v^2), the continued fraction of tan
// to 1 / 13 multiplied out (its own error below 1e-9 there); above it as the reciprocal
// at pi/2 - angle, which is taken as (rate / 2 - cutoff) x pi / rate with the subtraction
// exact, so that the angle's rounding does not cancel. Within 4.2e-7 of the exact tangent
// for cutoffs from 20 Hz to 0.45 x rate.
template <typename Float, typename Select>
Float floatTangent (Float cutoff, Float perHz, Float halfRate, Select select) noexcept
{
    using Lanes::splat;
    const Float angle = cutoff * perHz;
    const auto small = angle <= splat<Float> (juce::MathConstants<float>::halfPi * 0.5f);
    const Float v = select (small, angle, (halfRate - cutoff) * perHz);
    const Float y = v * v;
    const Float y2 = y * y;
    const Float num = (splat<Float> (135135.0f) + splat<Float> (-17325.0f) * y) + y2 * (splat<Float> (378.0f) - y);
    const Float den = (splat<Float> (135135.0f) + splat<Float> (-62370.0f) * y)
                      + y2 * (splat<Float> (3150.0f) + splat<Float> (-28.0f) * y);
    const Float vn = v * num;
    return select (small, vn, den) / select (small, den, vn);
}
} // namespace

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

    const auto select = [] (auto mask, Float4 ifSet, Float4 ifClear) { return mask ? ifSet : ifClear; };
    const Float4 one = splat<Float4> (1.0f);
    for (int i = 0; i < kLanes; i += Lanes::kWidth4)
    {
        const Float4 gs = floatTangent<Float4> (load<Float4> (cutoffHz + i), splat<Float4> (floatAnglePerHz),
                                                splat<Float4> (floatHalfRate), select);
        const Float4 ks = one / load<Float4> (q + i);
        const Float4 a1s = one / ((one + gs * ks) + gs * gs);
        Lanes::store (g + i, gs);
        Lanes::store (k + i, ks);
        Lanes::store (a1 + i, a1s);
    }
}
