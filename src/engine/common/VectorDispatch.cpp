#include "engine/common/VectorDispatch.h"

#include <atomic>

namespace
{
bool detectWideLanes() noexcept
{
#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
    // Called during static initialisation, before the library's own set-up may have run.
    __builtin_cpu_init();
    return __builtin_cpu_supports ("avx2") != 0;
#else
    return false;
#endif
}

// Read by the audio thread on every batch: decided once, at load time.
const bool processorWideLanes = detectWideLanes();
std::atomic<bool> wideLanesAllowed { true };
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
