#include "engine/common/VectorDispatch.h"

#include <atomic>

namespace
{
bool detectWideLanes() noexcept
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    // Called during static initialisation, before the library's own set-up may have run.
    __builtin_cpu_init();
    // Fused multiply-add came with AVX2 on every processor that has it; a few loops that
    // take 256-bit lanes use it.
    return __builtin_cpu_supports ("avx2") != 0 && __builtin_cpu_supports ("fma") != 0;
#else
    return false;
#endif
}

// AVX-512's foundation and its 128/256-bit forms; the library's check includes the
// operating system's saving of the 512-bit registers.
bool detectWidestLanes() noexcept
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx512f") != 0 && __builtin_cpu_supports ("avx512vl") != 0;
#else
    return false;
#endif
}

// Read by the audio thread on every batch: decided once, at load time.
const bool processorWideLanes = detectWideLanes();
const bool processorWidestLanes = processorWideLanes && detectWidestLanes();
std::atomic<bool> wideLanesAllowed { true };
std::atomic<bool> widestLanesAllowed { true };
} // namespace

bool VectorDispatch::wideLanes() noexcept
{
    return processorWideLanes && wideLanesAllowed.load (std::memory_order_relaxed);
}

bool VectorDispatch::processorHasWideLanes() noexcept { return processorWideLanes; }

void VectorDispatch::setWideLanesAllowed (bool allowed) noexcept
{
    wideLanesAllowed.store (allowed, std::memory_order_relaxed);
}

bool VectorDispatch::widestLanes() noexcept
{
    return processorWidestLanes && wideLanes() && widestLanesAllowed.load (std::memory_order_relaxed);
}

bool VectorDispatch::processorHasWidestLanes() noexcept { return processorWidestLanes; }

void VectorDispatch::setWidestLanesAllowed (bool allowed) noexcept
{
    widestLanesAllowed.store (allowed, std::memory_order_relaxed);
}
