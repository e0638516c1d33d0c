#include "engine/common/EngineApproximations.h"

#include "engine/common/Lanes.h"

#include <atomic>

namespace
{
std::atomic<bool> libraryReference { false };

#if ORVANE_LANES_X86
// tanhMany in 256-bit lanes of four doubles: the same steps of tanhOfMagnitude on each
// lane, so the same bits.
ORVANE_WIDE_LANES void tanhWide (const float* x, float* y, int count) noexcept
{
    using Lanes::Bits4;
    constexpr unsigned int kSignBit = 0x80000000u;

    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        const Bits4 inputBits = Lanes::load<Bits4> (x + i);
        const auto magnitude = Lanes::bitCast<Lanes::Float4> (inputBits & ~kSignBit);
        Lanes::Double4 wideResult;
        EngineApproximations::tanhOfMagnitude<Lanes::Double4, Lanes::DoubleBits4> (Lanes::toDoubles (magnitude),
                                                                                   wideResult);

        // copysign: the result's magnitude with the input's sign.
        const auto resultBits = Lanes::bitCast<Bits4> (Lanes::toFloats (wideResult));
        Lanes::store (y + i, (resultBits & ~kSignBit) | (inputBits & kSignBit));
    }
    for (; i < count; ++i)
        y[i] = EngineApproximations::tanh (x[i]);
}

// sine4 four values at a time in one vector of four doubles.
ORVANE_WIDE_LANES void sineWide (const float* x, float* result, int count) noexcept
{
    using namespace EngineApproximations::SineDetail;
    using Lanes::Double4;
    using Lanes::Float4;
    for (int i = 0; i < count; i += 4)
    {
        const Float4 y = Lanes::load<Float4> (x + i);
        const Double4 d = Lanes::toDoubles (y);
        const Lanes::Int4 n = (Lanes::truncated (d * kHalfPiInverseScaled) + 0x800000) >> 24;
        Double4 s, c;
        polynomials (d, Lanes::toDoubles (n), s, c);

        // Odd n takes the cosine; bit 1 of n negates.
        const Lanes::Mask8 perLane = __builtin_shufflevector (n, n, 0, 0, 1, 1, 2, 2, 3, 3);
        const auto odd = (Lanes::DoubleMask4) ((perLane & 1) == 1);
        const auto sign = (Lanes::DoubleBits4) (
            ((Lanes::Bits8) perLane << 30)
            & Lanes::Bits8 { 0, 0x80000000u, 0, 0x80000000u, 0, 0x80000000u, 0, 0x80000000u });
        const auto sine = (Double4) ((Lanes::DoubleBits4) Lanes::select (odd, c, s) ^ sign);

        const Float4 magnitude = Lanes::abs (y);
        Lanes::store (result + i, Lanes::select (magnitude < kTiny, y, Lanes::toFloats (sine)));

        // Large, infinite or NaN inputs go to the library.
        const int large = Lanes::maskBits (~(magnitude < kLarge));
        if (large != 0)
            for (int j = 0; j < 4; ++j)
                if (((large >> j) & 1) != 0)
                    result[i + j] = std::sin (y[j]);
    }
}

// sineWide eight values at a time in one vector of eight doubles: the same steps on each
// lane, so the same bits (this file is built with contraction off); a last four as
// sineWide takes them.
ORVANE_WIDEST_LANES void sineWidest (const float* x, float* result, int count) noexcept
{
    using namespace EngineApproximations::SineDetail;
    using Lanes::Double8;
    using Lanes::DoubleMask8;
    using Lanes::Float8;
    int i = 0;
    for (; i + 8 <= count; i += 8)
    {
        Float8 y;
        Lanes::loadInto (y, x + i);
        const Double8 d = Lanes::toDoubles (y);
        const Lanes::Mask8 n = (Lanes::truncated (d * kHalfPiInverseScaled) + 0x800000) >> 24;
        Double8 s, c;
        polynomials (d, Lanes::toDoubles (n), s, c);

        // Odd n takes the cosine; bit 1 of n negates.
        const DoubleMask8 quarters = Lanes::widened (n);
        const DoubleMask8 odd = (quarters & 1) == 1;
        const auto sign = (Lanes::DoubleBits8) (quarters << 62) & 0x8000000000000000u;
        const auto sine = (Double8) ((Lanes::DoubleBits8) (odd ? c : s) ^ sign);

        const Float8 magnitude = (Float8) ((Lanes::Bits8) y & 0x7fffffffu);
        const Float8 rounded = Lanes::toFloats (sine);
        Lanes::store (result + i, magnitude < kTiny ? y : rounded);

        // Large, infinite or NaN inputs go to the library.
        const int large = ~Lanes::maskBits (magnitude < kLarge) & 0xff;
        if (large != 0)
            for (int j = 0; j < 8; ++j)
                if (((large >> j) & 1) != 0)
                    result[i + j] = std::sin (y[j]);
    }
    if (i < count)
        sineWide (x + i, result + i, count - i);
}
#endif
} // namespace

namespace EngineApproximations
{
void sineMany (const float* x, float* result, int count) noexcept
{
#if ORVANE_LANES_X86
    if (Lanes::widestLanes())
    {
        sineWidest (x, result, count);
        return;
    }
    if (Lanes::wideLanes())
    {
        sineWide (x, result, count);
        return;
    }
#endif
    for (int i = 0; i < count; i += 4)
        sine4 (x + i, result + i);
}

void setReferenceMode (bool useLibraryFunctions) noexcept
{
    libraryReference.store (useLibraryFunctions, std::memory_order_relaxed);
}

bool referenceMode() noexcept { return libraryReference.load (std::memory_order_relaxed); }

void tanhMany (const float* x, float* y, int count) noexcept
{
#if ORVANE_LANES_X86
    if (Lanes::wideLanes())
    {
        tanhWide (x, y, count);
        return;
    }
#endif
    int i = 0;
    for (; i + 2 <= count; i += 2)
        tanh2 (x[i], x[i + 1], y[i], y[i + 1]);
    if (i < count)
        y[i] = tanh (x[i]);
}
} // namespace EngineApproximations
