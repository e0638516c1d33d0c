#pragma once

#include <cmath>

#include <juce_core/juce_core.h>

#include "engine/common/Lanes.h"

#include <cstdint>
#include <cstring>

// Approximations the engine takes in its per-sample work in place of library calls
// or of a fixed summation order, each with a bounded difference from the exact result.
//
// A process-wide reference switch makes the engine take the library functions and the
// plain summation order instead, so that tests can render the same load both ways and
// measure what the approximations change in the output. It is off in use; each engine
// part reads it once per block.
namespace EngineApproximations
{
void setReferenceMode (bool useLibraryFunctions) noexcept;
bool referenceMode() noexcept;

// Hyperbolic tangent for the saturation, within half a float step of the exact value
// plus 1e-9: the work is done in double on |x| (so odd symmetry is exact), as
// expm1 (2|x|) / (expm1 (2|x|) + 2) with expm1 from a power of two and a short series.
// Beyond |x| = 9.5 the float result is 1. NaN stays NaN; ±Inf gives ±1. Branch-free,
// so loops over it can be vectorised.
//
// Written once for a double or a vector of doubles (Bits: unsigned integers of the
// same shape), so that one value and two or four at a time give the same bits. The
// value goes in and out by reference, so that a function built for wider lanes than
// the baseline's can take it in without a vector crossing a call.
namespace TanhDetail
{
constexpr double kLog2e = 1.4426950408889634;
constexpr double kLn2Hi = 0.6931471803691238; // ln 2 split so that k * kLn2Hi is exact
constexpr double kLn2Lo = 1.9082149292705877e-10;
constexpr double kRoundShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

// Both in and out by reference, as the forms that call them are.

// t = 2 min (magnitude, 9.5); std::fmin would turn NaN into 9.5, this comparison keeps it.
template <typename Double>
inline void doubledAndLimited (const Double& magnitude, Double& t) noexcept
{
    const Double limit = Double {} + 9.5;
    const Double a = magnitude > limit ? limit : magnitude;
    t = a + a;
}

// 2^k from the low bits of shifted (k + kRoundShift), built directly in the exponent field.
template <typename Double, typename Bits>
inline void powerOfTwo (const Double& shifted, Double& scale) noexcept
{
    Bits bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    const Bits scaleBits = (bits + 1023u) << 52;
    std::memcpy (&scale, &scaleBits, sizeof scale);
}
} // namespace TanhDetail

template <typename Double, typename Bits>
inline void tanhOfMagnitude (const Double& magnitude, Double& result) noexcept
{
    using namespace TanhDetail;
    Double t, scale;
    doubledAndLimited (magnitude, t);

    // t = k ln 2 + r with integer k in 0..28 and |r| <= ln 2 / 2.
    const Double shifted = t * kLog2e + kRoundShift;
    const Double k = shifted - kRoundShift;
    const Double r = (t - k * kLn2Hi) - k * kLn2Lo;

    // expm1 (r) to degree 8 (the remainder is below 1e-10 of the value), the terms
    // grouped in pairs by powers of r so that they are computed side by side.
    const Double r2 = r * r;
    const Double r4 = r2 * r2;
    const Double p = r
                     * ((1.0 + r * (1.0 / 2.0)) + r2 * (1.0 / 6.0 + r * (1.0 / 24.0))
                        + r4 * ((1.0 / 120.0 + r * (1.0 / 720.0)) + r2 * (1.0 / 5040.0 + r * (1.0 / 40320.0))));

    powerOfTwo<Double, Bits> (shifted, scale);

    // expm1 (t) = 2^k (1 + p) - 1, kept accurate near zero where k is 0.
    const Double e = scale * p + (scale - 1.0);
    result = e / (e + 2.0);
}

// tanhOfMagnitude with fused multiply-adds (Lanes::multiplyAdd) where a product and a sum
// follow one another: the same reduction, series and quotient in fewer and shorter
// steps. Its doubles can differ from tanhOfMagnitude's in the last bits, but rounded to
// float the two agree on every float magnitude there is (all 2^31 bit patterns with the
// sign clear, NaNs included): a test checks each. So it may stand in for tanhOfMagnitude
// wherever the result is taken as a float. Only for vectors of a width with a
// multiplyAdd, in functions built for it.
#if ORVANE_LANES_X86
template <typename Double, typename Bits>
inline void tanhOfMagnitudeFused (const Double& magnitude, Double& result) noexcept
{
    using namespace TanhDetail;
    using Lanes::multiplyAdd;
    const Double zero {};
    Double t, scale;
    doubledAndLimited (magnitude, t);

    Double shifted, reduced, r;
    multiplyAdd (t, zero + kLog2e, zero + kRoundShift, shifted);
    const Double k = shifted - kRoundShift;
    multiplyAdd (k, zero - kLn2Hi, t, reduced);
    multiplyAdd (k, zero - kLn2Lo, reduced, r);

    // The series' terms in pairs, then the pairs by powers of r.
    const Double r2 = r * r;
    const Double r4 = r2 * r2;
    Double c01, c23, c45, c67, low, high, sum;
    multiplyAdd (r, zero + 1.0 / 2.0, zero + 1.0, c01);
    multiplyAdd (r, zero + 1.0 / 24.0, zero + 1.0 / 6.0, c23);
    multiplyAdd (r, zero + 1.0 / 720.0, zero + 1.0 / 120.0, c45);
    multiplyAdd (r, zero + 1.0 / 40320.0, zero + 1.0 / 5040.0, c67);
    multiplyAdd (r2, c23, c01, low);
    multiplyAdd (r2, c67, c45, high);
    multiplyAdd (r4, high, low, sum);
    const Double p = r * sum;

    powerOfTwo<Double, Bits> (shifted, scale);

    Double e;
    multiplyAdd (scale, p, scale - 1.0, e);
    result = e / (e + 2.0);
}
#endif

inline float tanh (float x) noexcept
{
    double y;
    tanhOfMagnitude<double, std::uint64_t> ((double) std::fabs (x), y);
    return std::copysign ((float) y, x);
}

// tanh above on two values at once, bit for bit the same results: a stage saturates
// its two channels together.
inline void tanh2 (float x0, float x1, float& y0, float& y1) noexcept
{
    using Lanes::Double2;
    Double2 y;
    tanhOfMagnitude<Double2, Lanes::DoubleBits2> (Double2 { (double) std::fabs (x0), (double) std::fabs (x1) }, y);
    y0 = std::copysign ((float) y[0], x0);
    y1 = std::copysign ((float) y[1], x1);
}

// tanh above on count values, from x into y (which may be x itself), bit for bit the
// same results: four at a time in 256-bit lanes where the processor has them
// (VectorDispatch), otherwise two at a time.
void tanhMany (const float* x, float* y, int count) noexcept;

// e^x in float arithmetic alone, within 2 float steps of the exact value for x in
// [-87, 88] (the inputs are held to that range, so beyond it the result is the
// smallest normal or about 1.65e38 and never 0 or Inf). For the formant vowel's
// frequencies, Qs and gains, which move every sample: no double and no branch, so a
// loop over several of them is vectorised. NaN is not handled; callers pass finite values.
//
// Written once for a float or a vector of floats (Bits: unsigned integers of the same
// shape, so that shifting into the exponent field is defined), so that one value and
// four at a time give the same bits. expInto takes and gives it by reference, as a
// function built for 256-bit lanes passes its vectors.
template <typename Float, typename Bits>
inline void expInto (const Float& x, Float& result) noexcept
{
    constexpr float kLog2e = 1.44269502f;
    constexpr float kLn2Hi = 0.693145752f; // ln 2 split so that k * kLn2Hi is exact
    constexpr float kLn2Lo = 1.42860677e-6f;
    constexpr float kRoundShift = 12582912.0f; // 1.5 * 2^23: adding it rounds to an integer

    const Float low = Float {} - 87.0f;
    const Float high = Float {} + 88.0f;
    Float t = x < low ? low : x;
    t = t > high ? high : t;

    // t = k ln 2 + r with integer k in -126..127 and |r| <= ln 2 / 2 (plus a rounding).
    const Float shifted = t * kLog2e + kRoundShift;
    const Float k = shifted - kRoundShift;
    const Float r = (t - k * kLn2Hi) - k * kLn2Lo;

    // e^r to degree 7 (the remainder is below 6e-9 of the value), in pairs by powers of r.
    const Float r2 = r * r;
    const Float r4 = r2 * r2;
    const Float p = ((1.0f + r) + r2 * (1.0f / 2.0f + r * (1.0f / 6.0f)))
                    + r4 * ((1.0f / 24.0f + r * (1.0f / 120.0f)) + r2 * (1.0f / 720.0f + r * (1.0f / 5040.0f)));

    // The low bits of shifted hold k; 2^k is built directly in the exponent field.
    Bits bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    const Bits scaleBits = (bits + 127u) << 23;
    Float scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);
    result = scale * p;
}

template <typename Float, typename Bits>
inline Float expOf (Float x) noexcept
{
    Float result;
    expInto<Float, Bits> (x, result);
    return result;
}

inline float exp (float x) noexcept { return expOf<float, std::uint32_t> (x); }

// exp above on four values at once, bit for bit the same results.
inline void exp4 (const float* x, float* result) noexcept
{
    Lanes::store (result, expOf<Lanes::Float4, Lanes::Bits4> (Lanes::load<Lanes::Float4> (x)));
}
// Sine of floats, the same steps and constants as the C library's float sine in its
// fused multiply-add form (the one this machine's library runs): a reduction by the
// nearest multiple of pi / 2, then in double an odd polynomial of degree 7 or an even
// one of degree 8 and the quadrant's sign. Without fused operations the two polynomials
// come out within two double steps of the fused results; the reduction is exact, as
// pi / 2 is split so that n times its high part needs no rounding. Checked against the
// library on every float: bit for bit the same results. (The engine's wow took the
// library's sine before; its outputs are unchanged.)
namespace SineDetail
{
constexpr double kHalfPiInverseScaled = 0x1.45f306dc9c883p+23; // 2 / pi x 2^24
constexpr double kHalfPi = juce::MathConstants<double>::halfPi;
constexpr double kHalfPiHigh = 0x1.921fb544p+0; // 33 bits: n times it is exact for |n| < 2^20
constexpr double kHalfPiLow = kHalfPi - kHalfPiHigh;
constexpr double kS1 = -0x1.555545995a603p-3, kS2 = 0x1.1107605230bc4p-7, kS3 = -0x1.994eb3774cf24p-13;
constexpr double kC0 = 1.0, kC1 = -0x1.ffffffd0c621cp-2, kC2 = 0x1.55553e1068f19p-5;
constexpr double kC3 = -0x1.6c087e89a359dp-10, kC4 = 0x1.99343027bf8c3p-16;
// Below this magnitude the sine is the input; from the upper bound on (and for
// infinities and NaN) the library's own reduction is needed.
constexpr float kTiny = 0x1p-12f;
constexpr float kLarge = 120.0f;

// One value the same way with fused operations written out: for platforms without
// the two-lane form.
inline float sineFused (float y) noexcept
{
    const float magnitude = std::fabs (y);
    if (magnitude < kTiny)
        return y;
    if (! (magnitude < kLarge))
        return std::sin (y);

    const double x = y;
    const int n = (int) (((std::int32_t) (x * kHalfPiInverseScaled) + 0x800000) >> 24);
    const double r = std::fma (-(double) n, kHalfPi, x);
    const double r2 = r * r;
    double result;
    if ((n & 1) == 0)
    {
        const double r3 = r2 * r;
        result = std::fma (std::fma (r2, kS3, kS2), r3 * r2, std::fma (r3, kS1, r));
    }
    else
    {
        const double r4 = r2 * r2;
        result = std::fma (std::fma (r2, kC4, kC3), r4 * r2, std::fma (r4, kC2, std::fma (r2, kC1, kC0)));
    }
    return (float) ((n & 2) != 0 ? -result : result);
}

// The sine and cosine polynomials of x less nd quarter turns (nd a whole number), for a
// double or a vector of doubles (in and out by reference, for functions built for wider
// lanes).
template <typename Double>
inline void polynomials (const Double& x, const Double& nd, Double& s, Double& c) noexcept
{
    const Double r = (x - nd * kHalfPiHigh) - nd * kHalfPiLow;
    const Double r2 = r * r;
    const Double r3 = r2 * r;
    const Double r4 = r2 * r2;
    s = (r + r3 * kS1) + (r3 * r2) * (kS2 + r2 * kS3);
    c = ((kC0 + r2 * kC1) + r4 * kC2) + (r4 * r2) * (kC3 + r2 * kC4);
}

#if ORVANE_LANES_X86
// Two doubles of magnitude below kLarge.
inline Lanes::Double2 sineTwo (Lanes::Double2 x) noexcept
{
    using Lanes::Double2;
    using Lanes::Int4;

    // n = the nearest integer to x / (pi / 2): the quarter turn and the quadrant.
    const Int4 n = (Lanes::truncated (x * kHalfPiInverseScaled) + 0x800000) >> 24;
    Double2 s, c;
    polynomials (x, Lanes::lowToDoubles (n), s, c);

    // Odd n takes the cosine; bit 1 of n negates (both exactly, as the rounding is symmetric).
    const Int4 perLane = Lanes::shuffle<0, 0, 1, 1> (n);
    const auto odd = Lanes::bitCast<Lanes::DoubleMask2> ((perLane & 1) == 1);
    const auto sign = Lanes::bitCast<Lanes::DoubleBits2> ((Lanes::bitCast<Lanes::Bits4> (perLane) << 30)
                                                          & Lanes::Bits4 { 0, 0x80000000u, 0, 0x80000000u });
    return Lanes::bitCast<Double2> (Lanes::bitCast<Lanes::DoubleBits2> (Lanes::select (odd, c, s)) ^ sign);
}

#endif
} // namespace SineDetail

// The sine of four floats (see SineDetail above).
inline void sine4 (const float* x, float* result) noexcept
{
#if ORVANE_LANES_X86
    using namespace SineDetail;
    using Lanes::Float4;
    const Float4 y = Lanes::load<Float4> (x);
    const Float4 low = Lanes::toFloats (sineTwo (Lanes::lowToDoubles (y)));
    const Float4 high = Lanes::toFloats (sineTwo (Lanes::highToDoubles (y)));
    const Float4 magnitude = Lanes::abs (y);
    Lanes::store (result, Lanes::select (magnitude < kTiny, y, Lanes::lowHalves (low, high)));

    // Large, infinite or NaN inputs (the engine's are within a few turns) go to the library
    // (from the copy taken, as result may be x).
    const int large = Lanes::maskBits (~(magnitude < kLarge));
    if (large != 0)
        for (int i = 0; i < 4; ++i)
            if (((large >> i) & 1) != 0)
                result[i] = std::sin (y[i]);
#else
    for (int i = 0; i < 4; ++i)
        result[i] = SineDetail::sineFused (x[i]);
#endif
}

// sine4 on count values (a multiple of 4), from x into result: in 256-bit lanes where the
// processor has them (VectorDispatch), four doubles side by side with the same steps in the
// same order as sine4 takes them two at a time, so the same bits.
void sineMany (const float* x, float* result, int count) noexcept;

// One value as sine4 takes it in its first lane: one pair of doubles instead of two, and
// no round trip through memory.
inline float sine (float x) noexcept
{
#if ORVANE_LANES_X86
    using namespace SineDetail;
    const float magnitude = std::fabs (x);
    if (magnitude < kTiny)
        return x;
    if (! (magnitude < kLarge))
        return std::sin (x);
    const Lanes::Float4 y { x, 0.0f, 0.0f, 0.0f };
    return Lanes::toFloats (sineTwo (Lanes::lowToDoubles (y)))[0];
#else
    return SineDetail::sineFused (x);
#endif
}
} // namespace EngineApproximations
