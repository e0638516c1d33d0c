#include "engine/common/Exp2Lanes.h"

#include "engine/common/EngineApproximations.h"
#include "engine/common/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double kRoundShift = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer
constexpr double kMargin = 0x1p-31;
constexpr float kLimit = 64.0f;

// (ln 2)^n / n!, the series of 2^r = e^(r ln 2).
constexpr double kLn2 = 0.69314718055994530942;
constexpr double term (int n) noexcept { return n == 0 ? 1.0 : term (n - 1) * kLn2 / n; }

// 2^x for x in [-64, 64]: x = k + r with the integer k nearest to x (r exact, |r| <= 1/2),
// 2^r by its series to degree 10 (the remainder below 2^-42 of the value), 2^k built in
// the exponent field. For a double or a vector of doubles; in and out by reference, so
// that a function built for wider lanes can take it in.
template <typename Double, typename Bits>
inline void power (const Double& x, Double& result) noexcept
{
    const Double shifted = x + kRoundShift;
    const Double r = x - (shifted - kRoundShift);
    Double p = r * term (10) + term (9);
    p = p * r + term (8);
    p = p * r + term (7);
    p = p * r + term (6);
    p = p * r + term (5);
    p = p * r + term (4);
    p = p * r + term (3);
    p = p * r + term (2);
    p = p * r + term (1);
    p = p * r + 1.0;
    Double scale;
    EngineApproximations::TanhDetail::powerOfTwo<Double, Bits> (shifted, scale);
    result = scale * p;
}

#if ORVANE_LANES_X86
using Lanes::Float4;
using Lanes::Mask4;

// Whether each lane's power is certain to round as the library's does: the lane lies in
// range and its float is that of the power moved down and up by the margin.
inline Mask4 certain (const Float4& x, const Float4& rounded, const Float4& below, const Float4& above) noexcept
{
    return (Lanes::abs (x) <= Lanes::splat<Float4> (kLimit)) & (below == rounded) & (above == rounded);
}

// Every power of count (a multiple of 4) four at a time into y; a bit in `redo` for each
// lane the library must take.
void narrowMany (const float* x, float* y, int count, std::uint32_t* redo) noexcept
{
    using Lanes::Double2;
    const auto floats = [] (const Double2& a, const Double2& b)
    { return Lanes::lowHalves (Lanes::toFloats (a), Lanes::toFloats (b)); };
    for (int i = 0; i < count; i += 4)
    {
        const auto v = Lanes::load<Float4> (x + i);
        Double2 low, high;
        power<Double2, Lanes::DoubleBits2> (Lanes::lowToDoubles (v), low);
        power<Double2, Lanes::DoubleBits2> (Lanes::highToDoubles (v), high);
        const Float4 rounded = floats (low, high);
        const Float4 below = floats (low * (1.0 - kMargin), high * (1.0 - kMargin));
        const Float4 above = floats (low * (1.0 + kMargin), high * (1.0 + kMargin));
        Lanes::store (y + i, rounded);
        redo[i / 32] |= (std::uint32_t) (~Lanes::maskBits (certain (v, rounded, below, above)) & 0xf) << (i % 32);
    }
}

// The same with four doubles side by side.
ORVANE_WIDE_LANES void wideMany (const float* x, float* y, int count, std::uint32_t* redo) noexcept
{
    using Lanes::Double4;
    for (int i = 0; i < count; i += 4)
    {
        const auto v = Lanes::load<Float4> (x + i);
        Double4 d;
        power<Double4, Lanes::DoubleBits4> (Lanes::toDoubles (v), d);
        const Float4 rounded = Lanes::toFloats (d);
        const Float4 below = Lanes::toFloats (d * (1.0 - kMargin));
        const Float4 above = Lanes::toFloats (d * (1.0 + kMargin));
        Lanes::store (y + i, rounded);
        redo[i / 32] |= (std::uint32_t) (~Lanes::maskBits (certain (v, rounded, below, above)) & 0xf) << (i % 32);
    }
}
#endif
} // namespace

namespace Exp2Lanes
{
void many (const float* x, float* y, int count) noexcept
{
#if ORVANE_LANES_X86
    // In batches of up to 64: their inputs are kept for the lanes the library must take
    // (y may be x).
    constexpr int kBatch = 64;
    for (int start = 0; start < count; start += kBatch)
    {
        const int n = std::min (kBatch, count - start);
        const int lanes = (n + 3) & ~3;
        alignas (16) float in[kBatch], out[kBatch];
        for (int i = 0; i < lanes; ++i)
            in[i] = x[start + std::min (i, n - 1)];
        std::uint32_t redo[kBatch / 32] {};
        if (Lanes::wideLanes())
            wideMany (in, out, lanes, redo);
        else
            narrowMany (in, out, lanes, redo);
        for (int i = 0; i < n; ++i)
            y[start + i] = ((redo[i / 32] >> (i % 32)) & 1u) != 0 ? std::exp2 (in[i]) : out[i];
    }
#else
    for (int i = 0; i < count; ++i)
        y[i] = std::exp2 (x[i]);
#endif
}
} // namespace Exp2Lanes
