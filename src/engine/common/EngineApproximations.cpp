#include "engine/common/EngineApproximations.h"

#include "engine/common/VectorDispatch.h"

#include <atomic>

namespace
{
std::atomic<bool> libraryReference { false };

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
// tanhMany in 256-bit lanes of four doubles: the same steps of tanhOfMagnitude on each
// lane, so the same bits. AVX2 alone, without fused multiply-add, so that no product and
// sum is contracted; flatten pulls the template's steps into this function's target.
__attribute__ ((target ("avx2"), flatten)) void tanhWide (const float* x, float* y, int count) noexcept
{
    using Double4 = double __attribute__ ((vector_size (32)));
    using Bits4 = std::uint64_t __attribute__ ((vector_size (32)));
    using Float4 = float __attribute__ ((vector_size (16)));
    using FloatBits4 = std::uint32_t __attribute__ ((vector_size (16)));
    constexpr std::uint32_t kSignBit = 0x80000000u;

    int i = 0;
    for (; i + 4 <= count; i += 4)
    {
        FloatBits4 inputBits;
        std::memcpy (&inputBits, x + i, sizeof inputBits);
        const FloatBits4 magnitudeBits = inputBits & ~kSignBit;
        Float4 magnitude;
        std::memcpy (&magnitude, &magnitudeBits, sizeof magnitude);

        const Double4 wide = __builtin_convertvector(magnitude, Double4);
        Double4 wideResult;
        EngineApproximations::tanhOfMagnitude<Double4, Bits4> (wide, wideResult);
        const Float4 result = __builtin_convertvector(wideResult, Float4);

        // copysign: the result's magnitude with the input's sign.
        FloatBits4 resultBits;
        std::memcpy (&resultBits, &result, sizeof resultBits);
        resultBits = (resultBits & ~kSignBit) | (inputBits & kSignBit);
        std::memcpy (y + i, &resultBits, sizeof resultBits);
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
#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
    if (VectorDispatch::wideLanes())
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
