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

// The lanes the library must take, from the inputs of their quad (y may be x).
inline void redo (int lanes, const Float4& x, float* y) noexcept
{
    for (int j = 0; lanes != 0; ++j, lanes >>= 1)
        if ((lanes & 1) != 0)
            y[j] = std::exp2 (x[j]);
}

// Every power of count (a multiple of 4), four at a time.
void narrowMany (const float* x, float* y, int count) noexcept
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
        if (const int lanes = ~Lanes::maskBits (certain (v, rounded, below, above)) & 0xf)
            redo (lanes, v, y + i);
    }
}

// The same with four doubles side by side. With fused multiply-adds, which the compiler
// takes for the series' steps: they move a power by far less than the margin, and every
// power is checked. The check looks at the double's bits: the 29 below a float's last
// place say how far the power lies from the middle of two floats, and within 2^22 of
// their units (the margin, for a power at the bottom of its octave) the library decides.
ORVANE_FUSED_WIDE_LANES void wideMany (const float* x, float* y, int count) noexcept
{
    using Lanes::Double4;
    using Lanes::DoubleMask4;
    const DoubleMask4 low29 = DoubleMask4 {} + 0x1fffffff, middle = DoubleMask4 {} + 0x10000000;
    const DoubleMask4 near = DoubleMask4 {} + (1 << 22);
    for (int i = 0; i < count; i += 4)
    {
        const auto v = Lanes::load<Float4> (x + i);
        Double4 d;
        power<Double4, Lanes::DoubleBits4> (Lanes::toDoubles (v), d);
        Lanes::store (y + i, Lanes::toFloats (d));

        const DoubleMask4 fromMiddle = (((DoubleMask4) d) & low29) - middle;
        const int uncertain = Lanes::maskBits ((fromMiddle < near) & (fromMiddle > -near))
                              | (~Lanes::maskBits (Lanes::abs (v) <= Lanes::splat<Float4> (kLimit)) & 0xf);
        if (uncertain != 0)
            redo (uncertain, v, y + i);
    }
}
#endif
} // namespace

namespace Exp2Lanes
{
void many (const float* x, float* y, int count) noexcept
{
#if ORVANE_LANES_X86
    const auto run = [] (const float* in, float* out, int n)
    {
        if (Lanes::wideLanes())
            wideMany (in, out, n);
        else
            narrowMany (in, out, n);
    };
    const int whole = count & ~3;
    run (x, y, whole);
    if (whole < count)
    {
        alignas (16) float tail[4] {};
        std::copy (x + whole, x + count, tail);
        run (tail, tail, 4);
        std::copy (tail, tail + (count - whole), y + whole);
    }
#else
    for (int i = 0; i < count; ++i)
        y[i] = std::exp2 (x[i]);
#endif
}
} // namespace Exp2Lanes
