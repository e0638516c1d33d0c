#pragma once

#include <cstddef>

// Counts heap allocations made by the current thread while a scope is armed.
// The test binary replaces the global operator new/delete and malloc family so
// that any allocation on a path that must not allocate is seen.
class AllocationCounter
{
public:
    AllocationCounter();
    ~AllocationCounter();

    std::size_t count() const noexcept;

    AllocationCounter (const AllocationCounter&) = delete;
    AllocationCounter& operator= (const AllocationCounter&) = delete;

private:
    std::size_t startCount = 0;
};
