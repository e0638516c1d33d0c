#pragma once

#include <cstring>

#if defined(__SSE2__) && defined(__GNUC__)
#include <emmintrin.h>
#endif

// The engine's one way of writing vector code: the compiler's vector types, with the
// ordinary operators, and a plain float where the compiler has none. Code written once
// as a template on Float (a float or a vector of floats) runs the same operations in the
// same order on every lane, so a lane gives the bits of the one-at-a-time computation.
// Comparisons give lane masks; `mask ? a : b` picks lane by lane.
namespace Lanes
{
#if defined(__GNUC__)
using Float4 = float __attribute__ ((vector_size (16)));
using Bits4 = unsigned int __attribute__ ((vector_size (16)));
using Mask4 = int __attribute__ ((vector_size (16)));
constexpr int kWidth4 = 4;
#else
using Float4 = float;
using Bits4 = unsigned int;
using Mask4 = bool;
constexpr int kWidth4 = 1;
#endif

// Whether every lane of a comparison's mask is set.
inline bool allOf (Mask4 mask) noexcept
{
#if defined(__SSE2__) && defined(__GNUC__)
    return _mm_movemask_ps ((__m128) mask) == 0xf;
#elif defined(__GNUC__)
    return (mask[0] & mask[1] & mask[2] & mask[3]) != 0;
#else
    return mask;
#endif
}

// How many floats a Float holds.
template <typename Float>
constexpr int widthOf() noexcept
{
    return (int) (sizeof (Float) / sizeof (float));
}

template <typename Float>
inline Float load (const float* source) noexcept
{
    Float v;
    std::memcpy (&v, source, sizeof v);
    return v;
}

template <typename Float>
inline void store (float* destination, Float v) noexcept
{
    std::memcpy (destination, &v, sizeof v);
}

template <typename Float>
inline Float splat (float x) noexcept
{
    return Float {} + x;
}
} // namespace Lanes
