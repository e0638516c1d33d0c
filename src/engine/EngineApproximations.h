#pragma once

#include <cmath>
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
inline float tanh (float x) noexcept
{
    constexpr double kLog2e = 1.4426950408889634;
    constexpr double kLn2Hi = 0.6931471803691238; // ln 2 split so that k * kLn2Hi is exact
    constexpr double kLn2Lo = 1.9082149292705877e-10;
    constexpr double kRoundShift = 6755399441055744.0; // 1.5 * 2^52: adding it rounds to an integer

    // std::fmin would turn NaN into 9.5; this comparison keeps it.
    const double magnitude = (double) std::fabs (x);
    const double a = magnitude < 9.5 ? magnitude : (magnitude == magnitude ? 9.5 : magnitude);
    const double t = a + a;

    // t = k ln 2 + r with integer k in 0..28 and |r| <= ln 2 / 2.
    const double shifted = t * kLog2e + kRoundShift;
    const double k = shifted - kRoundShift;
    const double r = (t - k * kLn2Hi) - k * kLn2Lo;

    // expm1 (r) to degree 8 (the remainder is below 1e-10 of the value), the terms
    // grouped in pairs by powers of r so that they are computed side by side.
    const double r2 = r * r;
    const double r4 = r2 * r2;
    const double p = r * ((1.0 + r * (1.0 / 2.0)) + r2 * (1.0 / 6.0 + r * (1.0 / 24.0))
                          + r4 * ((1.0 / 120.0 + r * (1.0 / 720.0)) + r2 * (1.0 / 5040.0 + r * (1.0 / 40320.0))));

    // The low bits of shifted hold k; 2^k is built directly in the exponent field.
    std::uint64_t bits;
    std::memcpy (&bits, &shifted, sizeof bits);
    const std::uint64_t scaleBits = (bits + 1023u) << 52;
    double scale;
    std::memcpy (&scale, &scaleBits, sizeof scale);

    // expm1 (t) = 2^k (1 + p) - 1, kept accurate near zero where k is 0.
    const double e = scale * p + (scale - 1.0);
    return std::copysign ((float) (e / (e + 2.0)), x);
}

// e^x in float arithmetic alone, within 2 float steps of the exact value for x in
// [-87, 88] (the inputs are held to that range, so beyond it the result is the
// smallest normal or about 1.65e38 and never 0 or Inf). For the formant vowel's
// frequencies, Qs and gains, which move every sample: no double and no branch, so a
// loop over several of them is vectorised. NaN is not handled; callers pass finite values.
//
// Written once for a float or a vector of floats (Bits: unsigned integers of the same
// shape, so that shifting into the exponent field is defined), so that one value and
// four at a time give the same bits.
template <typename Float, typename Bits>
inline Float expOf (Float x) noexcept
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
    return scale * p;
}

inline float exp (float x) noexcept
{
    return expOf<float, std::uint32_t> (x);
}

// exp above on four values at once, bit for bit the same results: with the compiler's
// vector types where there are any, otherwise one by one.
inline void exp4 (const float* x, float* result) noexcept
{
#if defined(__GNUC__)
    using Float4 = float __attribute__ ((vector_size (16)));
    using Bits4 = std::uint32_t __attribute__ ((vector_size (16)));

    Float4 v;
    std::memcpy (&v, x, sizeof v);
    const Float4 value = expOf<Float4, Bits4> (v);
    std::memcpy (result, &value, sizeof value);
#else
    for (int i = 0; i < 4; ++i)
        result[i] = exp (x[i]);
#endif
}
} // namespace EngineApproximations
