/*
 * Routes the heap allocations of a thread into one tally, through replacements for global new and
 * the malloc family or, under a sanitizer, through an allocator hook. Each route calls
 * noteAllocation(), which counts only while an AllocationCounter is alive on that thread. A
 * counter remembers the tally at its start and reports the difference.
 */
#include "support/AllocationCounter.h"

#include <cstdlib>
#include <new>

// Address and thread sanitizers own the allocator: replacing malloc would hand
// them memory they never saw. Under them the counter listens to the allocator's
// own hook instead.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ORVANE_SANITIZER_ALLOCATOR 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ORVANE_SANITIZER_ALLOCATOR 1
#endif
#endif

#if ORVANE_SANITIZER_ALLOCATOR
#include <sanitizer/allocator_interface.h>
#endif

namespace
{
// A depth rather than a flag, so that an inner counter going out of scope leaves an outer one
// armed.
thread_local int armedDepth = 0;
// Never reset: nested counters each subtract their own start from it.
thread_local std::size_t allocationsSeen = 0;

// Runs inside malloc itself, so it must not allocate.
inline void noteAllocation() noexcept
{
    if (armedDepth > 0)
        ++allocationsSeen;
}

#if ORVANE_SANITIZER_ALLOCATOR
void onSanitizerMalloc (const volatile void*, std::size_t) { noteAllocation(); }
void onSanitizerFree (const volatile void*) {}

// Only the initialiser's side effect matters; nothing reads the value.
[[maybe_unused]] const int hooksInstalled = __sanitizer_install_malloc_and_free_hooks (onSanitizerMalloc,
                                                                                       onSanitizerFree);
#else

// Plain new goes through malloc below, which does the counting.
void* allocateOrThrow (std::size_t size)
{
    // malloc (0) may return null, which would look like a failure here, so an empty request takes
    // one byte.
    if (auto* p = std::malloc (size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    // Counted here because posix_memalign is not among the functions replaced below.
    noteAllocation();
    void* p = nullptr;
    auto align = static_cast<std::size_t> (alignment);
    // posix_memalign rejects alignments below a pointer's size: with 8-byte pointers, 4 becomes 8.
    if (align < sizeof (void*))
        align = sizeof (void*);
    if (posix_memalign (&p, align, size == 0 ? 1 : size) != 0)
        throw std::bad_alloc();
    return p;
}
#endif
} // namespace

AllocationCounter::AllocationCounter()
{
    ++armedDepth;
    startCount = allocationsSeen;
}

AllocationCounter::~AllocationCounter() { --armedDepth; }

// With 7 seen at the start and 11 now, this gives 4.
std::size_t AllocationCounter::count() const noexcept { return allocationsSeen - startCount; }

#if ! ORVANE_SANITIZER_ALLOCATOR
void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return std::malloc (size == 0 ? 1 : size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
// One free serves every form, as malloc and posix_memalign memory are both released by it.
void operator delete (void* p) noexcept { std::free (p); }
void operator delete[] (void* p) noexcept { std::free (p); }
void operator delete (void* p, std::size_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t) noexcept { std::free (p); }
void operator delete (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { std::free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { std::free (p); }

// C allocations (malloc, calloc, realloc) are counted by forwarding to the C
// library's own implementation found behind this definition.
extern "C"
{
    // The C library's own entry points; calling malloc by name from its replacement would recurse
    // for ever.
    extern void* __libc_malloc (std::size_t);
    extern void* __libc_calloc (std::size_t, std::size_t);
    extern void* __libc_realloc (void*, std::size_t);

    void* malloc (std::size_t size)
    {
        noteAllocation();
        return __libc_malloc (size);
    }

    void* calloc (std::size_t n, std::size_t size)
    {
        noteAllocation();
        return __libc_calloc (n, size);
    }

    // Counts every call, even one that shrinks the block or leaves it in place.
    void* realloc (void* p, std::size_t size)
    {
        noteAllocation();
        return __libc_realloc (p, size);
    }
}
#endif
