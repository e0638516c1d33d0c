#include "engine/common/Exp2Lanes.h"

#include "engine/common/EngineApproximations.h"
#include "engine/common/Lanes.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace
{
constexpr double kRoundShift = 6755399441055744.0; // 1.5 x 2^52: adding it rounds to an integer

// (ln 2)^n / n!, the series of 2^r = e^(r ln 2).
constexpr double kLn2 = 0.69314718055994530942;
constexpr double term (int n) noexcept { return n == 0 ? 1.0 : term (n - 1) * kLn2 / n; }

// 2^x for x in [-64, 64]: x = k + r with the integer k nearest to x (r exact, |r| <= 1/2),
// 2^r by its series to degree 10 (the remainder below 2^-42 of the value), 2^k built in
// the exponent field. The series is taken in pairs of terms and powers of r (Estrin's
// scheme): four steps deep where term by term is ten, so a short batch of powers is not
// held up by each one's chain; its rounding differs from term by term by a few units of a
// double's last place, far inside the margins the callers check. For a double or a vector
// of doubles; in and out by reference, so that a function built for wider lanes can take
// it in.
template <typename Double, typename Bits>
inline void power (const Double& x, Double& result) noexcept
{
    const Double shifted = x + kRoundShift;
    const Double r = x - (shifted - kRoundShift);
    const Double r2 = r * r;
    const Double r4 = r2 * r2;
    const Double r8 = r4 * r4;
    const Double p01 = r * term (1) + 1.0;
    const Double p23 = r * term (3) + term (2);
    const Double p45 = r * term (5) + term (4);
    const Double p67 = r * term (7) + term (6);
    const Double p89 = r * term (9) + term (8);
    const Double p03 = r2 * p23 + p01;
    const Double p47 = r2 * p67 + p45;
    const Double p8x = r2 * term (10) + p89;
    const Double p = r8 * p8x + (r4 * p47 + p03);
    Double scale;
    EngineApproximations::TanhDetail::powerOfTwo<Double, Bits> (shifted, scale);
    result = scale * p;
}

// The two powers: each the library's function of a float, 2^(x log2 base) in double, the
// inputs the lanes take, and the margin (relative, and in units of a double's last place
// for a power at the bottom of its octave) its library result is known to lie within.
struct TwoToThe
{
    static constexpr double kLog2Base = 1.0;
    static constexpr float kLimit = 64.0f;
    // The library's 2^x is within 1.69 x 2^-34 before its rounding.
    static constexpr double kMargin = 0x1p-31;
    static constexpr long long kMarginUnits = 1ll << 22;
    static float library (float x) noexcept { return std::exp2 (x); }
};

struct TenToThe
{
    static constexpr double kLog2Base = 3.32192809488736234787;
    // The library's 10^x takes 2^(x log2 10) with log2 10 to within 1.83 x 2^-33 (of
    // itself) and the power to within 1.69 x 2^-34: for the exponents of the gains, |x| up
    // to 0.6 (|x log2 10| up to 2), within about 2^-31 before its rounding.
    static constexpr float kLimit = 0.625f;
    static constexpr double kMargin = 0x1p-29;
    static constexpr long long kMarginUnits = 1ll << 24;
    static float library (float x) noexcept { return std::pow (10.0f, x); }
};

#if ORVANE_LANES_X86
using Lanes::Float4;
using Lanes::Mask4;

// The lanes beyond the range the lanes take (or not numbers).
inline int outOfRange (const Float4& x, float limit) noexcept
{
    return ~Lanes::maskBits (Lanes::abs (x) <= Lanes::splat<Float4> (limit)) & 0xf;
}

// The kernels below take count values (a multiple of 4, at most 64) and return a bit per
// value whose float the library must decide. They do not branch on it: a power near the
// middle of two floats is rare but random (about one value in sixty), and a branch per
// vector on it would be mispredicted often enough to stall the independent powers around
// it.

// Four at a time: each lane's float is taken where the power moved down and up by the
// margin rounds to it too.
template <typename Power>
std::uint64_t narrowPowers (const float* x, float* y, int count) noexcept
{
    using Lanes::Double2;
    const auto floats = [] (const Double2& a, const Double2& b)
    { return Lanes::lowHalves (Lanes::toFloats (a), Lanes::toFloats (b)); };
    std::uint64_t redo = 0;
    for (int i = 0; i < count; i += 4)
    {
        const auto v = Lanes::load<Float4> (x + i);
        Double2 low, high;
        power<Double2, Lanes::DoubleBits2> (Lanes::lowToDoubles (v) * Power::kLog2Base, low);
        power<Double2, Lanes::DoubleBits2> (Lanes::highToDoubles (v) * Power::kLog2Base, high);
        const Float4 rounded = floats (low, high);
        const Float4 below = floats (low * (1.0 - Power::kMargin), high * (1.0 - Power::kMargin));
        const Float4 above = floats (low * (1.0 + Power::kMargin), high * (1.0 + Power::kMargin));
        Lanes::store (y + i, rounded);
        const int lanes = (~Lanes::maskBits ((below == rounded) & (above == rounded)) & 0xf)
                          | outOfRange (v, Power::kLimit);
        redo |= (std::uint64_t) lanes << i;
    }
    return redo;
}

// The same with four doubles side by side. With fused multiply-adds, which the compiler
// takes for the series' steps: they move a power by far less than the margin, and every
// power is checked. The check looks at the double's bits: the 29 below a float's last
// place say how far the power lies from the middle of two floats, and within the margin
// (in units of the double's last place) the library decides.
template <typename Power>
ORVANE_FUSED_WIDE_LANES std::uint64_t widePowers (const float* x, float* y, int count) noexcept
{
    using Lanes::Double4;
    using Lanes::DoubleMask4;
    const DoubleMask4 low29 = DoubleMask4 {} + 0x1fffffff, middle = DoubleMask4 {} + 0x10000000;
    const DoubleMask4 near = DoubleMask4 {} + Power::kMarginUnits;
    std::uint64_t redo = 0;
    for (int i = 0; i < count; i += 4)
    {
        const auto v = Lanes::load<Float4> (x + i);
        Double4 d;
        power<Double4, Lanes::DoubleBits4> (Lanes::toDoubles (v) * Power::kLog2Base, d);
        Lanes::store (y + i, Lanes::toFloats (d));

        const DoubleMask4 fromMiddle = (((DoubleMask4) d) & low29) - middle;
        const int lanes = Lanes::maskBits ((fromMiddle < near) & (fromMiddle > -near)) | outOfRange (v, Power::kLimit);
        redo |= (std::uint64_t) lanes << i;
    }
    return redo;
}

// widePowers' check in one unsigned comparison: the 29 low bits less the middle lie within
// the margin (-units, units) exactly where the bits less (middle - units + 1) lie below
// 2 units - 1.
constexpr std::uint64_t nearFrom (long long units) noexcept { return 0x10000000u - (std::uint64_t) units + 1u; }
constexpr std::uint64_t nearSpan (long long units) noexcept { return 2u * (std::uint64_t) units - 1u; }

// The same with eight doubles side by side, the same check on each; the last four of a
// count that is not a multiple of eight as widePowers takes them.
template <typename Power>
ORVANE_WIDEST_LANES std::uint64_t widestPowers (const float* x, float* y, int count) noexcept
{
    using Lanes::Double8;
    using Lanes::DoubleBits8;
    using Lanes::Float8;
    const DoubleBits8 low29 = DoubleBits8 {} + 0x1fffffff, from = DoubleBits8 {} + nearFrom (Power::kMarginUnits),
                      span = DoubleBits8 {} + nearSpan (Power::kMarginUnits);
    const Float8 limit = Float8 {} + Power::kLimit;
    std::uint64_t redo = 0;
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        Float8 v;
        Lanes::loadInto (v, x + i);
        Double8 d;
        power<Double8, Lanes::DoubleBits8> (Lanes::toDoubles (v) * Power::kLog2Base, d);
        Lanes::store (y + i, Lanes::toFloats (d));

        const Float8 magnitude = (Float8) ((Lanes::Bits8) v & 0x7fffffffu);
        const int lanes = Lanes::lanesBelow ((((DoubleBits8) d) & low29) - from, span)
                          | (~Lanes::maskBits (magnitude <= limit) & 0xff);
        redo |= (std::uint64_t) lanes << i;
    }
    if (i < count)
        redo |= widePowers<Power> (x + i, y + i, count - i) << i;
    return redo;
}

// 2^x and 2^-x of count values (a multiple of 8, at most 64) in eight lanes, for a moving
// skew's two channel factors: x = k + r as power takes it and -x = -k - r, the series split
// into its even and odd terms E(r^2) and O(r^2) (each in pairs, as power takes its terms),
// so that 2^r = E + rO and 2^-r = E - rO share them. Each power lies as close to the exact
// one as power's and is checked as widestPowers checks its one. The bits returned mark the
// values of up (and, in downRedo, of down) the library must decide.
ORVANE_WIDEST_LANES std::uint64_t widestPairs (const float* x, float* up, float* down, int count,
                                               std::uint64_t& downRedo) noexcept
{
    using Lanes::Double8;
    using Lanes::DoubleBits8;
    using Lanes::Float8;
    const DoubleBits8 low29 = DoubleBits8 {} + 0x1fffffff, from = DoubleBits8 {} + nearFrom (TwoToThe::kMarginUnits),
                      span = DoubleBits8 {} + nearSpan (TwoToThe::kMarginUnits);
    const Float8 limit = Float8 {} + TwoToThe::kLimit;
    std::uint64_t upRedo = 0;
    downRedo = 0;
    for (int i = 0; i < count; i += 8)
    {
        Float8 v;
        Lanes::loadInto (v, x + i);
        const Double8 d = Lanes::toDoubles (v);
        const Double8 shifted = d + kRoundShift;
        const Double8 r = d - (shifted - kRoundShift);
        const Double8 s = r * r;
        const Double8 s2 = s * s;
        const Double8 s4 = s2 * s2;
        const Double8 even = ((s * term (2) + 1.0) + s2 * (s * term (6) + term (4))) + s4 * (s * term (10) + term (8));
        const Double8 odd = ((s * term (3) + term (1)) + s2 * (s * term (7) + term (5))) + s4 * term (9);
        const Double8 rOdd = r * odd;

        // 1.5 x 2^52 - k, exactly, for the power of two of -x.
        const Double8 shiftedDown = (2.0 * kRoundShift) - shifted;
        Double8 scaleUp, scaleDown;
        EngineApproximations::TanhDetail::powerOfTwo<Double8, Lanes::DoubleBits8> (shifted, scaleUp);
        EngineApproximations::TanhDetail::powerOfTwo<Double8, Lanes::DoubleBits8> (shiftedDown, scaleDown);
        const Double8 powerUp = scaleUp * (even + rOdd);
        const Double8 powerDown = scaleDown * (even - rOdd);
        Lanes::store (up + i, Lanes::toFloats (powerUp));
        Lanes::store (down + i, Lanes::toFloats (powerDown));

        const Float8 magnitude = (Float8) ((Lanes::Bits8) v & 0x7fffffffu);
        const int outside = ~Lanes::maskBits (magnitude <= limit) & 0xff;
        upRedo |= (std::uint64_t) (Lanes::lanesBelow ((((DoubleBits8) powerUp) & low29) - from, span) | outside) << i;
        downRedo |= (std::uint64_t) (Lanes::lanesBelow ((((DoubleBits8) powerDown) & low29) - from, span) | outside)
                    << i;
    }
    return upRedo;
}
#endif

template <typename Power>
void many (const float* x, float* y, int count) noexcept
{
#if ORVANE_LANES_X86
    // Up to 64 values at a time: their powers in lanes, then the library's float for each
    // value the lanes left to it, from a copy of the inputs (y may be x).
    const auto run = [] (const float* in, float* out, int n)
    {
        alignas (32) float inputs[64];
        std::copy (in, in + n, inputs);
        std::uint64_t redo = Lanes::widestLanes() ? widestPowers<Power> (inputs, out, n)
                             : Lanes::wideLanes() ? widePowers<Power> (inputs, out, n)
                                                  : narrowPowers<Power> (inputs, out, n);
        for (; redo != 0; redo &= redo - 1)
        {
            const int j = __builtin_ctzll (redo);
            out[j] = Power::library (inputs[j]);
        }
    };
    const int whole = count & ~3;
    for (int start = 0; start < whole; start += 64)
        run (x + start, y + start, std::min (64, whole - start));
    if (whole < count)
    {
        alignas (16) float tail[4] {};
        std::copy (x + whole, x + count, tail);
        run (tail, tail, 4);
        std::copy (tail, tail + (count - whole), y + whole);
    }
#else
    for (int i = 0; i < count; ++i)
        y[i] = Power::library (x[i]);
#endif
}
} // namespace

namespace Exp2Lanes
{
void many (const float* x, float* y, int count) noexcept { ::many<TwoToThe> (x, y, count); }

void pairs (const float* x, float* up, float* down, int count) noexcept
{
#if ORVANE_LANES_X86
    if (Lanes::widestLanes())
    {
        // Up to 64 values at a time, in place where they fill whole vectors, else through a
        // copy padded with the last value.
        for (int start = 0; start < count; start += 64)
        {
            const int n = std::min (64, count - start);
            const int padded = (n + 7) & ~7;
            alignas (32) float inputs[64], ups[64], downs[64];
            const bool whole = n == padded;
            const float* in = x + start;
            float* u = up + start;
            float* d = down + start;
            if (! whole)
            {
                std::copy (in, in + n, inputs);
                std::fill (inputs + n, inputs + padded, inputs[n - 1]);
                in = inputs;
                u = ups;
                d = downs;
            }
            std::uint64_t downRedo = 0;
            for (std::uint64_t upRedo = widestPairs (in, u, d, padded, downRedo); upRedo != 0; upRedo &= upRedo - 1)
            {
                const int j = __builtin_ctzll (upRedo);
                u[j] = TwoToThe::library (in[j]);
            }
            for (; downRedo != 0; downRedo &= downRedo - 1)
            {
                const int j = __builtin_ctzll (downRedo);
                d[j] = TwoToThe::library (-in[j]);
            }
            if (! whole)
            {
                std::copy (ups, ups + n, up + start);
                std::copy (downs, downs + n, down + start);
            }
        }
        return;
    }
#endif
    // Elsewhere two batches, of x and of -x.
    float negated[64];
    for (int start = 0; start < count; start += 64)
    {
        const int n = std::min (64, count - start);
        for (int i = 0; i < n; ++i)
            negated[i] = -x[start + i];
        ::many<TwoToThe> (x + start, up + start, n);
        ::many<TwoToThe> (negated, down + start, n);
    }
}

void tenToThe (const float* x, float* y, int count) noexcept { ::many<TenToThe> (x, y, count); }
} // namespace Exp2Lanes
