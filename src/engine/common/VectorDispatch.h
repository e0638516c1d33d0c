#pragma once

// Which width of vector lanes the engine's batch loops run on. The build targets the
// baseline x86-64 (128-bit lanes); where the processor has AVX2 (and the fused
// multiply-add that comes with it), the loops that are written for it take 256-bit lanes
// with the same operations in the same order per lane, so the results are bit for bit
// those of the 128-bit loops (products and sums are fused only in the settled stages'
// saturation, whose every possible result a test shows to be unchanged). Where it also
// has AVX-512, the few loops written for that take 512-bit lanes the same way. Chosen
// once from the processor; tests can switch the wider lanes off to compare them.
class VectorDispatch
{
public:
    // Whether the 256-bit loops run: the processor has them (AVX2 and FMA) and they are
    // not switched off.
    static bool wideLanes() noexcept;
    // Whether this processor (and its operating system) can run the 256-bit loops.
    static bool processorHasWideLanes() noexcept;
    // Process-wide: false makes every batch loop take the 128-bit (or scalar) road.
    static void setWideLanesAllowed (bool allowed) noexcept;

    // Whether the 512-bit loops run: the 256-bit ones do, the processor has AVX-512 and
    // they are not switched off.
    static bool widestLanes() noexcept;
    // Whether this processor (and its operating system) can run the 512-bit loops.
    static bool processorHasWidestLanes() noexcept;
    // Process-wide: false makes the loops that have a 512-bit road take the 256-bit one
    // (or narrower, as wideLanes() says).
    static void setWidestLanesAllowed (bool allowed) noexcept;
};
