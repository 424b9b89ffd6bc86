// Replaces the global operator new/delete (all forms) to count allocations.
// Exactly one such replacement may exist in kv_tests: this file.

#include "AllocationCounter.h"

#include <cstdlib>
#include <new>

namespace
{
// Relaxed ordering is enough here because the value is only ever read as a running total.
std::atomic<std::size_t> gAllocations { 0 };

// Each call is counted once, even when the retry loop below runs several times. A zero-byte
// request is raised to one so that the call still gets its own non-null pointer. When malloc
// fails, the installed new-handler runs and the allocation is retried; with no handler,
// std::bad_alloc is thrown, as the standard operator new does.
void* countedAlloc (std::size_t size)
{
    gAllocations.fetch_add (1, std::memory_order_relaxed);
    if (size == 0)
        size = 1;
    for (;;)
    {
        if (void* p = std::malloc (size))
            return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}

// posix_memalign needs an alignment that is a power of two and a multiple of sizeof (void*), so
// smaller alignments are raised to that size. It returns 0 on success; otherwise the same
// new-handler loop runs.
void* countedAlignedAlloc (std::size_t size, std::size_t alignment)
{
    gAllocations.fetch_add (1, std::memory_order_relaxed);
    if (alignment < sizeof (void*))
        alignment = sizeof (void*);
    if (size == 0)
        size = 1;
    for (;;)
    {
        void* p = nullptr;
        if (posix_memalign (&p, alignment, size) == 0)
            return p;
        std::new_handler handler = std::get_new_handler();
        if (handler == nullptr)
            throw std::bad_alloc();
        handler();
    }
}
} // namespace

namespace kvtest
{
// Frees are never subtracted, so the total only grows; AllocationScope takes differences of it.
std::size_t allocationCount() noexcept
{
    return gAllocations.load (std::memory_order_relaxed);
}
} // namespace kvtest

void* operator new (std::size_t size)
{
    return countedAlloc (size);
}
void* operator new[] (std::size_t size)
{
    return countedAlloc (size);
}
// The nothrow forms share the counting path and turn any exception from it, including one thrown
// by a new-handler, into nullptr.
void* operator new (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlloc (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlloc (size);
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new (std::size_t size, std::align_val_t al)
{
    return countedAlignedAlloc (size, static_cast<std::size_t> (al));
}
void* operator new[] (std::size_t size, std::align_val_t al)
{
    return countedAlignedAlloc (size, static_cast<std::size_t> (al));
}
void* operator new (std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlignedAlloc (size, static_cast<std::size_t> (al));
    }
    catch (...)
    {
        return nullptr;
    }
}
void* operator new[] (std::size_t size, std::align_val_t al, const std::nothrow_t&) noexcept
{
    try
    {
        return countedAlignedAlloc (size, static_cast<std::size_t> (al));
    }
    catch (...)
    {
        return nullptr;
    }
}

// Every new above gets its memory from malloc or posix_memalign, and both are released with
// std::free. Each delete form therefore frees the same way and ignores its size and alignment
// arguments.
void operator delete (void* p) noexcept
{
    std::free (p);
}
void operator delete[] (void* p) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, const std::nothrow_t&) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept
{
    std::free (p);
}
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free (p);
}
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept
{
    std::free (p);
}
