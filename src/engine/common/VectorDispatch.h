#pragma once

// Which width of vector lanes the engine's batch loops run on. The build targets the
// baseline x86-64 (128-bit lanes); where the processor has AVX2, the loops that are
// written for it take 256-bit lanes with the same operations in the same order per
// lane, so the results are bit for bit those of the 128-bit loops (no fused
// multiply-add is ever used). Chosen once from the processor; tests can switch the
// wide lanes off to compare the two.
class VectorDispatch
{
public:
    // Whether the 256-bit loops run: the processor has them and they are not switched off.
    static bool wideLanes() noexcept;
    // Whether this processor (and its operating system) can run the 256-bit loops.
    static bool processorHasWideLanes() noexcept;
    // Process-wide: false makes every batch loop take the 128-bit (or scalar) road.
    static void setWideLanesAllowed (bool allowed) noexcept;
};
