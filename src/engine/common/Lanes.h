#pragma once

#include "engine/common/VectorDispatch.h"

#include <cstdint>
#include <cstring>

#if defined(__SSE2__) && defined(__GNUC__)
#include <immintrin.h>
// x86 with SSE2 as the baseline: the helpers below take its instructions for the 128-bit
// lanes, and functions marked ORVANE_WIDE_LANES can be built for AVX2 beside them.
#define ORVANE_LANES_X86 1
#else
#define ORVANE_LANES_X86 0
#endif

// The engine's one way of writing vector code: the compiler's vector types, with the
// ordinary operators. Code written once
// as a template on Float (a float or a vector of floats) runs the same operations in the
// same order on every lane, so a lane gives the bits of the one-at-a-time computation.
// Comparisons give lane masks; `mask ? a : b` picks lane by lane. A vector and a plain
// number combine lane by lane (v * 2.0f multiplies every lane).
//
// What the operators do not say (min and max in the processor's order, picks by mask,
// conversions between float and double lanes, lane shuffles, the bits of a mask) is
// written here once, with the processor's own instructions where the compiler's generic
// form would take more of them. No helper but multiplyAdd fuses a product and a sum: each
// multiply and add rounds on its own, as the scalar forms do (multiplyAdd serves only a
// computation whose every possible result a test shows to be unchanged by it).
//
// Two widths: 128-bit lanes (Float4, Double2), which every x86-64 processor runs, and
// 256-bit lanes (Float8, Double4), which a function marked ORVANE_WIDE_LANES is built for
// and which run only where wideLanes() says so; such a function keeps the same operations
// in the same order per lane as its 128-bit twin, so both give the same bits. The 256-bit
// helpers below are marked the same way and are called only from such functions. A few
// loops also have a road in 512-bit doubles (Double8), marked ORVANE_WIDEST_LANES, which
// runs only where widestLanes() says so, with the same bits again.
//
// The types are the vector extensions of GCC and Clang, the compilers the plug-in is
// built with.
namespace Lanes
{
using Float4 = float __attribute__ ((vector_size (16)));
using Bits4 = unsigned int __attribute__ ((vector_size (16)));
using Mask4 = int __attribute__ ((vector_size (16)));
using Int4 = Mask4;
using Float8 = float __attribute__ ((vector_size (32)));
using Bits8 = unsigned int __attribute__ ((vector_size (32)));
using Mask8 = int __attribute__ ((vector_size (32)));
using Int8 = Mask8;
using Double2 = double __attribute__ ((vector_size (16)));
using DoubleBits2 = std::uint64_t __attribute__ ((vector_size (16)));
// A comparison's mask, as the compiler types it (its 64-bit integers differ by compiler).
using DoubleMask2 = decltype (Double2 {} < Double2 {});
using Double4 = double __attribute__ ((vector_size (32)));
using DoubleBits4 = std::uint64_t __attribute__ ((vector_size (32)));
using DoubleMask4 = decltype (Double4 {} < Double4 {});
constexpr int kWidth4 = 4;
// 512-bit doubles, for the few loops with a road in AVX-512 (ORVANE_WIDEST_LANES).
using Double8 = double __attribute__ ((vector_size (64)));
using DoubleBits8 = std::uint64_t __attribute__ ((vector_size (64)));
using DoubleMask8 = decltype (Double8 {} < Double8 {});

#if ORVANE_LANES_X86
// Builds a function for 256-bit lanes: AVX2 without fused multiply-add, so that no product
// and sum is contracted; flatten takes every helper and template it calls into the same
// target.
#define ORVANE_WIDE_LANES __attribute__ ((target ("avx2"), flatten))
// The same with fused multiply-add, which every processor with AVX2 that wideLanes()
// accepts has, for a function that calls multiplyAdd: its file is built with contraction
// off (see CMakeLists.txt), so that no other product and sum is fused.
#define ORVANE_FUSED_WIDE_LANES __attribute__ ((target ("avx2,fma"), flatten))
// The same for 512-bit lanes. AVX-512 brings fused multiply-add with it, which the
// compiler would contract products and sums into: a file with such a function is built
// with contraction off (see CMakeLists.txt), and its tests compare its bits with the
// narrower roads'.
#define ORVANE_WIDEST_LANES __attribute__ ((target ("avx2,avx512f,avx512vl"), flatten))
#else
#define ORVANE_WIDE_LANES
#define ORVANE_FUSED_WIDE_LANES
#define ORVANE_WIDEST_LANES
#endif

// Whether the functions marked ORVANE_WIDE_LANES may run now: the engine's one run-time
// choice of lane width (VectorDispatch), never true where they cannot be built.
inline bool wideLanes() noexcept { return ORVANE_LANES_X86 && VectorDispatch::wideLanes(); }
// The same for ORVANE_WIDEST_LANES.
inline bool widestLanes() noexcept { return ORVANE_LANES_X86 && VectorDispatch::widestLanes(); }

// How many floats a Float holds.
template <typename Float>
constexpr int widthOf() noexcept
{
    return (int) (sizeof (Float) / sizeof (float));
}

// A vector from memory into v (no alignment needed). By reference: a template built for
// the baseline and taken into a function for wider lanes must not pass a 256-bit vector
// by value across a call.
template <typename Vector, typename Value>
inline void loadInto (Vector& v, const Value* source) noexcept
{
    std::memcpy (&v, source, sizeof v);
}

// The same as a value, and back to memory.
template <typename Vector, typename Value>
inline Vector load (const Value* source) noexcept
{
    Vector v;
    loadInto (v, source);
    return v;
}

template <typename Vector, typename Value>
inline void store (Value* destination, const Vector& v) noexcept
{
#if ORVANE_LANES_X86
    // As the processor's own store: a copy into a local array that is then read lane by
    // lane may otherwise be taken apart through general registers.
    if constexpr (sizeof (Vector) == 16)
    {
        _mm_storeu_ps (reinterpret_cast<float*> (destination), (__m128) v);
        return;
    }
#endif
    std::memcpy (destination, &v, sizeof v);
}

// x in every lane, exactly (a zero subtracted changes no value, not even -0).
template <typename Float>
inline Float splat (float x) noexcept
{
    return x - Float {};
}

// The same bits seen as another type of the same size (float lanes as integers and back).
template <typename To, typename From>
inline To bitCast (From v) noexcept
{
    static_assert (sizeof (To) == sizeof (From), "a bit cast keeps the size");
    To to;
    std::memcpy (&to, &v, sizeof to);
    return to;
}

// Whether every lane of a comparison's mask is set, and whether any is.
inline bool allOf (Mask4 mask) noexcept
{
#if ORVANE_LANES_X86
    return _mm_movemask_ps ((__m128) mask) == 0xf;
#else
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
#endif
}

inline bool anyOf (Mask4 mask) noexcept
{
#if ORVANE_LANES_X86
    return _mm_movemask_ps ((__m128) mask) != 0;
#else
    return (mask[0] | mask[1] | mask[2] | mask[3]) != 0;
#endif
}

// Bit i set where lane i of a comparison's mask is.
inline int maskBits (Mask4 mask) noexcept
{
#if ORVANE_LANES_X86
    return _mm_movemask_ps ((__m128) mask);
#else
    return (mask[0] & 1) | (mask[1] & 2) | (mask[2] & 4) | (mask[3] & 8);
#endif
}

inline int maskBits (DoubleMask2 mask) noexcept
{
#if ORVANE_LANES_X86
    return _mm_movemask_pd ((__m128d) mask);
#else
    return (int) ((mask[0] & 1) | (mask[1] & 2));
#endif
}

// Lane by lane ifSet where the mask is set, else ifClear.
inline Float4 select (Mask4 mask, Float4 ifSet, Float4 ifClear) noexcept
{
#if ORVANE_LANES_X86
    const __m128 m = (__m128) mask;
    return (Float4) _mm_or_ps (_mm_and_ps (m, (__m128) ifSet), _mm_andnot_ps (m, (__m128) ifClear));
#else
    return mask ? ifSet : ifClear;
#endif
}

inline Double2 select (DoubleMask2 mask, Double2 ifSet, Double2 ifClear) noexcept
{
#if ORVANE_LANES_X86
    const __m128d m = (__m128d) mask;
    return (Double2) _mm_or_pd (_mm_and_pd (m, (__m128d) ifSet), _mm_andnot_pd (m, (__m128d) ifClear));
#else
    return mask ? ifSet : ifClear;
#endif
}

// Lane by lane v where the mask is set, else +0.
inline Float4 where (Mask4 mask, Float4 v) noexcept
{
#if ORVANE_LANES_X86
    return (Float4) _mm_and_ps ((__m128) mask, (__m128) v);
#else
    return mask ? v : Float4 {};
#endif
}

// The smaller and the larger lane by lane in the processor's order: a < b ? a : b and
// a > b ? a : b, so a NaN in either gives b, and of two zeros b.
inline Float4 min (Float4 a, Float4 b) noexcept
{
#if ORVANE_LANES_X86
    return (Float4) _mm_min_ps ((__m128) a, (__m128) b);
#else
    return a < b ? a : b;
#endif
}

inline Float4 max (Float4 a, Float4 b) noexcept
{
#if ORVANE_LANES_X86
    return (Float4) _mm_max_ps ((__m128) a, (__m128) b);
#else
    return a > b ? a : b;
#endif
}

// |v| lane by lane: the sign bit cleared.
inline Float4 abs (Float4 v) noexcept { return bitCast<Float4> (bitCast<Bits4> (v) & 0x7fffffffu); }

// Whole numbers toward zero and back.
inline Int4 truncated (Float4 v) noexcept
{
#if ORVANE_LANES_X86
    return (Int4) _mm_cvttps_epi32 ((__m128) v);
#else
    return __builtin_convertvector(v, Int4);
#endif
}

inline Float4 toFloats (Int4 v) noexcept
{
#if ORVANE_LANES_X86
    return (Float4) _mm_cvtepi32_ps ((__m128i) v);
#else
    return __builtin_convertvector(v, Float4);
#endif
}

// The same by reference, beside the 256-bit forms below, for templates on either width.
inline void truncatedInto (const Float4& v, Int4& out) noexcept { out = truncated (v); }
inline void toFloatsInto (const Int4& v, Float4& out) noexcept { out = toFloats (v); }

// Two doubles toward zero as whole numbers in lanes 0 and 1 (lanes 2 and 3 are 0), and
// lanes 0 and 1 of whole numbers as doubles.
inline Int4 truncated (Double2 v) noexcept
{
#if ORVANE_LANES_X86
    return (Int4) _mm_cvttpd_epi32 ((__m128d) v);
#else
    return Int4 { (int) v[0], (int) v[1], 0, 0 };
#endif
}

inline Double2 lowToDoubles (Int4 v) noexcept
{
#if ORVANE_LANES_X86
    return (Double2) _mm_cvtepi32_pd ((__m128i) v);
#else
    return Double2 { (double) v[0], (double) v[1] };
#endif
}

// Lanes 0 and 1, and lanes 2 and 3, as doubles.
inline Double2 lowToDoubles (Float4 v) noexcept
{
#if ORVANE_LANES_X86
    return (Double2) _mm_cvtps_pd ((__m128) v);
#else
    return Double2 { v[0], v[1] };
#endif
}

inline Double2 highToDoubles (Float4 v) noexcept
{
#if ORVANE_LANES_X86
    return (Double2) _mm_cvtps_pd (_mm_movehl_ps ((__m128) v, (__m128) v));
#else
    return Double2 { v[2], v[3] };
#endif
}

// Two doubles rounded to floats in lanes 0 and 1; lanes 2 and 3 are 0.
inline Float4 toFloats (Double2 v) noexcept
{
#if ORVANE_LANES_X86
    return (Float4) _mm_cvtpd_ps ((__m128d) v);
#else
    return Float4 { (float) v[0], (float) v[1], 0.0f, 0.0f };
#endif
}

// Of a vector of four lanes: lane i0, then lanes i1, i2 and i3.
template <int i0, int i1, int i2, int i3, typename Vector>
inline Vector shuffle (Vector v) noexcept
{
    return __builtin_shufflevector (v, v, i0, i1, i2, i3);
}

// The same from the lanes of a (0 to 3) and b (4 to 7).
template <int i0, int i1, int i2, int i3, typename Vector>
inline Vector shuffle (Vector a, Vector b) noexcept
{
    return __builtin_shufflevector (a, b, i0, i1, i2, i3);
}

// Whether count floats all have the bits of the first: four at a time, then one by one.
inline bool allSameBits (const float* values, int count) noexcept
{
    std::uint32_t first = 0, differ = 0;
    if (count > 0)
        std::memcpy (&first, values, sizeof first);
    int i = 1;
    if (count >= 5)
    {
        const Bits4 firstLanes = Bits4 {} + first;
        Bits4 differLanes {};
        for (; i + 4 <= count; i += 4)
        {
            Bits4 bits;
            loadInto (bits, values + i);
            differLanes |= bits ^ firstLanes;
        }
        differ = (differLanes[0] | differLanes[1]) | (differLanes[2] | differLanes[3]);
    }
    for (; i < count; ++i)
    {
        std::uint32_t bits;
        std::memcpy (&bits, values + i, sizeof bits);
        differ |= bits ^ first;
    }
    return differ == 0;
}

// The low 32 bits of each 64-bit lane of a, then of b.
inline Int4 lowWords (DoubleBits2 a, DoubleBits2 b) noexcept
{
    return __builtin_shufflevector ((Int4) a, (Int4) b, 0, 2, 4, 6);
}

// Lanes 0 and 1 of low, then lanes 0 and 1 of high.
inline Float4 lowHalves (Float4 low, Float4 high) noexcept { return shuffle<0, 1, 4, 5> (low, high); }

// Four samples of three rows (lane j of each row is sample j) as one vector per sample,
// {a[j], b[j], c[j], c[j]}, stored one after another from out (sixteen floats).
inline void storeFormantColumns (Float4 a, Float4 b, Float4 c, float* out) noexcept
{
    const Float4 abLow = shuffle<0, 4, 1, 5> (a, b), abHigh = shuffle<2, 6, 3, 7> (a, b);
    const Float4 ccLow = shuffle<0, 0, 1, 1> (c), ccHigh = shuffle<2, 2, 3, 3> (c);
    store (out, shuffle<0, 1, 4, 5> (abLow, ccLow));
    store (out + 4, shuffle<2, 3, 6, 7> (abLow, ccLow));
    store (out + 8, shuffle<0, 1, 4, 5> (abHigh, ccHigh));
    store (out + 12, shuffle<2, 3, 6, 7> (abHigh, ccHigh));
}

// The 256-bit helpers, for functions marked ORVANE_WIDE_LANES.
#if ORVANE_LANES_X86
#define ORVANE_WIDE_HELPER __attribute__ ((target ("avx2")))
#else
#define ORVANE_WIDE_HELPER
#endif

ORVANE_WIDE_HELPER inline int maskBits (DoubleMask4 mask) noexcept
{
#if ORVANE_LANES_X86
    return _mm256_movemask_pd ((__m256d) mask);
#else
    return (int) ((mask[0] & 1) | (mask[1] & 2) | (mask[2] & 4) | (mask[3] & 8));
#endif
}

ORVANE_WIDE_HELPER inline Double4 select (DoubleMask4 mask, Double4 ifSet, Double4 ifClear) noexcept
{
#if ORVANE_LANES_X86
    const __m256d m = (__m256d) mask;
    return (Double4) _mm256_or_pd (_mm256_and_pd (m, (__m256d) ifSet), _mm256_andnot_pd (m, (__m256d) ifClear));
#else
    return mask ? ifSet : ifClear;
#endif
}

// Lanes 0 to 3 and lanes 4 to 7 of eight floats, and eight from lanes 0 to 3 of low and
// of high.
ORVANE_WIDE_HELPER inline Float4 lowHalf (Float8 v) noexcept { return __builtin_shufflevector (v, v, 0, 1, 2, 3); }
ORVANE_WIDE_HELPER inline Float4 highHalf (Float8 v) noexcept { return __builtin_shufflevector (v, v, 4, 5, 6, 7); }
ORVANE_WIDE_HELPER inline Float8 joined (Float4 low, Float4 high) noexcept
{
    return __builtin_shufflevector (low, high, 0, 1, 2, 3, 4, 5, 6, 7);
}

// Lane i of out is lane index[i] (0 to 7) of table: a table of up to eight floats looked
// up in every lane at once.
ORVANE_WIDE_HELPER inline void lookUpInto (const Float8& table, const Mask8& index, Float8& out) noexcept
{
#if ORVANE_LANES_X86
    out = (Float8) _mm256_permutevar8x32_ps ((__m256) table, (__m256i) index);
#else
    for (int i = 0; i < 8; ++i)
        out[i] = table[index[i] & 7];
#endif
}

// Every lane moved up by one: lanes 1 to 7 from lanes 0 to 6 of v, lane 0 from lane 7 of
// before. By reference, for templates built for the baseline.
ORVANE_WIDE_HELPER inline void shiftedUpInto (const Float8& v, const Float8& before, Float8& out) noexcept
{
    out = __builtin_shufflevector (v, before, 15, 0, 1, 2, 3, 4, 5, 6);
}

// Eight floats toward zero as whole numbers, and eight whole numbers as floats. By
// reference, for templates built for the baseline.
ORVANE_WIDE_HELPER inline void truncatedInto (const Float8& v, Int8& out) noexcept
{
#if ORVANE_LANES_X86
    out = (Int8) _mm256_cvttps_epi32 ((__m256) v);
#else
    out = __builtin_convertvector(v, Int8);
#endif
}

ORVANE_WIDE_HELPER inline void toFloatsInto (const Int8& v, Float8& out) noexcept
{
#if ORVANE_LANES_X86
    out = (Float8) _mm256_cvtepi32_ps ((__m256i) v);
#else
    out = __builtin_convertvector(v, Float8);
#endif
}

// Four floats as doubles, and four doubles rounded to floats.
ORVANE_WIDE_HELPER inline Double4 toDoubles (Float4 v) noexcept
{
#if ORVANE_LANES_X86
    return (Double4) _mm256_cvtps_pd ((__m128) v);
#else
    return __builtin_convertvector(v, Double4);
#endif
}

ORVANE_WIDE_HELPER inline Float4 toFloats (Double4 v) noexcept
{
#if ORVANE_LANES_X86
    return (Float4) _mm256_cvtpd_ps ((__m256d) v);
#else
    return __builtin_convertvector(v, Float4);
#endif
}
// Four doubles toward zero as whole numbers, and four whole numbers as doubles.
ORVANE_WIDE_HELPER inline Int4 truncated (Double4 v) noexcept
{
#if ORVANE_LANES_X86
    return (Int4) _mm256_cvttpd_epi32 ((__m256d) v);
#else
    return __builtin_convertvector(v, Int4);
#endif
}

ORVANE_WIDE_HELPER inline Double4 toDoubles (Int4 v) noexcept
{
#if ORVANE_LANES_X86
    return (Double4) _mm256_cvtepi32_pd ((__m128i) v);
#else
    return __builtin_convertvector(v, Double4);
#endif
}
#undef ORVANE_WIDE_HELPER

// The 512-bit helpers, for functions marked ORVANE_WIDEST_LANES: eight floats as doubles,
// eight doubles rounded to floats, and the bits of eight lanes' masks.
#if ORVANE_LANES_X86
#define ORVANE_WIDEST_HELPER __attribute__ ((target ("avx2,avx512f,avx512vl")))
#else
#define ORVANE_WIDEST_HELPER
#endif

// (The conversion written out, as the compiler splits the generic one into two halves and a
// merge.)
ORVANE_WIDEST_HELPER inline Double8 toDoubles (Float8 v) noexcept
{
#if ORVANE_LANES_X86
    return (Double8) _mm512_cvtps_pd ((__m256) v);
#else
    return __builtin_convertvector(v, Double8);
#endif
}
ORVANE_WIDEST_HELPER inline Float8 toFloats (Double8 v) noexcept { return __builtin_convertvector(v, Float8); }
// Eight doubles toward zero as whole numbers, eight whole numbers as doubles, and as 64-bit
// lanes.
ORVANE_WIDEST_HELPER inline Mask8 truncated (Double8 v) noexcept
{
#if ORVANE_LANES_X86
    return (Mask8) _mm512_cvttpd_epi32 ((__m512d) v);
#else
    return __builtin_convertvector(v, Mask8);
#endif
}
ORVANE_WIDEST_HELPER inline Double8 toDoubles (Mask8 v) noexcept
{
#if ORVANE_LANES_X86
    return (Double8) _mm512_cvtepi32_pd ((__m256i) v);
#else
    return __builtin_convertvector(v, Double8);
#endif
}
ORVANE_WIDEST_HELPER inline DoubleMask8 widened (Mask8 v) noexcept
{
#if ORVANE_LANES_X86
    return (DoubleMask8) _mm512_cvtepi32_epi64 ((__m256i) v);
#else
    return __builtin_convertvector(v, DoubleMask8);
#endif
}

// Bit i set where lane i of a comparison's mask is, for eight floats and eight doubles.
ORVANE_WIDEST_HELPER inline int maskBits (Mask8 mask) noexcept
{
#if ORVANE_LANES_X86
    return _mm256_movemask_ps ((__m256) mask);
#else
    int bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= (mask[i] & 1) << i;
    return bits;
#endif
}

ORVANE_WIDEST_HELPER inline int maskBits (DoubleMask8 mask) noexcept
{
#if ORVANE_LANES_X86
    return (int) _mm512_test_epi64_mask ((__m512i) mask, (__m512i) mask);
#else
    int bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= (int) (mask[i] & 1) << i;
    return bits;
#endif
}

// Bit i set where lane i of a is below that of b, as unsigned integers: one comparison
// straight to the bits, where a comparison's mask would be widened into a vector first.
ORVANE_WIDEST_HELPER inline int lanesBelow (DoubleBits8 a, DoubleBits8 b) noexcept
{
#if ORVANE_LANES_X86
    return (int) _mm512_cmplt_epu64_mask ((__m512i) a, (__m512i) b);
#else
    int bits = 0;
    for (int i = 0; i < 8; ++i)
        bits |= (int) (a[i] < b[i]) << i;
    return bits;
#endif
}
#undef ORVANE_WIDEST_HELPER

// a x b + c with one rounding, in 256- and 512-bit lanes: the one helper that fuses a
// product and a sum, for a computation whose results a test shows to be those of the
// separately rounded form for every input it can take (see tanhOfMagnitudeFused). In and
// out by reference, as the templates that call it are built for the baseline until
// they are taken into a function built for the lanes.
#if ORVANE_LANES_X86
__attribute__ ((target ("avx2,fma"))) inline void multiplyAdd (const Double4& a, const Double4& b, const Double4& c,
                                                               Double4& result) noexcept
{
    result = (Double4) _mm256_fmadd_pd ((__m256d) a, (__m256d) b, (__m256d) c);
}

__attribute__ ((target ("avx2,avx512f,avx512vl"))) inline void multiplyAdd (const Double8& a, const Double8& b,
                                                                            const Double8& c, Double8& result) noexcept
{
    result = (Double8) _mm512_fmadd_pd ((__m512d) a, (__m512d) b, (__m512d) c);
}
#endif
} // namespace Lanes
