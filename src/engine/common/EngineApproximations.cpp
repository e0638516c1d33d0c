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
#endif
} // namespace

namespace EngineApproximations
{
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
