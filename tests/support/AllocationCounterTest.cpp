#include "support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace
{
// Allocations whose pointer goes nowhere may be optimised away altogether.
void* volatile escaped = nullptr;
} // namespace

// The no-allocation checks are only worth something if the counter sees every
// way of allocating, with the plain allocator and under the sanitizers alike.
TEST (AllocationCounter, SeesNewAlignedNewContainersAndMalloc)
{
    struct alignas (64) Aligned
    {
        float x[16];
    };

    AllocationCounter counter;
    EXPECT_EQ (counter.count(), 0u);

    auto single = std::make_unique<int> (1);
    escaped = single.get();
    auto aligned = std::make_unique<Aligned>();
    escaped = aligned.get();
    std::vector<float> vector (100);
    escaped = vector.data();
    void* raw = std::malloc (16);
    escaped = raw;
    std::free (raw);

    EXPECT_EQ (counter.count(), 4u);
}
