/*
 * Keeps the process-wide reference switch in one relaxed atomic: threads may set and read it, but
 * it orders no other memory.
 */
#include "engine/EngineApproximations.h"

#include <atomic>

namespace
{
std::atomic<bool> libraryReference { false };
}

namespace EngineApproximations
{
void setReferenceMode (bool useLibraryFunctions) noexcept
{
    libraryReference.store (useLibraryFunctions, std::memory_order_relaxed);
}

bool referenceMode() noexcept
{
    return libraryReference.load (std::memory_order_relaxed);
}
} // namespace EngineApproximations
