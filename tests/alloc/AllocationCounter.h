#pragma once

// Counts heap allocations and lock acquisitions made by the calling thread while a CountedRegion
// is alive. This executable replaces the global operator new and delete (every form), the C
// allocation functions and the pthread mutex and rwlock acquisitions with versions that count
// before they hand over to the C library.
namespace alloc
{
class CountedRegion
{
public:
    CountedRegion() noexcept;
    ~CountedRegion();

    CountedRegion (const CountedRegion&) = delete;
    CountedRegion& operator= (const CountedRegion&) = delete;

    // Heap allocations (operator new in any form, malloc, calloc, realloc, aligned forms).
    long allocations() const noexcept;

    // Mutex and rwlock acquisitions, including failed try-locks.
    long locks() const noexcept;

private:
    long allocationsAtStart, locksAtStart;
};
} // namespace alloc
