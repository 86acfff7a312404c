/*
 * Counts the heap allocations and lock acquisitions that the current thread makes inside a
 * CountedRegion by replacing the C allocation functions, every form of operator new and delete,
 * and four pthread lock functions. Each replacement bumps a thread-local counter only while that
 * thread's counting depth is above zero. Allocations then go to glibc's internal entry points, and
 * locks go to the next definition found by the dynamic linker. A region snapshots both counters
 * and raises the depth; its accessors return the growth since then, and regions nest. Frees and
 * deletes are never counted.
 */
#include "alloc/AllocationCounter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <dlfcn.h>
#include <new>
#include <pthread.h>

// glibc's own allocator entry points, so that the replacements below hand over without looking
// themselves up (a lookup may allocate).
extern "C"
{
void* __libc_malloc (size_t);
void* __libc_calloc (size_t, size_t);
void* __libc_realloc (void*, size_t);
void __libc_free (void*);
void* __libc_memalign (size_t, size_t);
}

namespace
{
// Per thread, so that only the thread under test is counted. Constant-initialised: reading them
// never allocates.
thread_local int countingDepth = 0;
// These only ever grow; a region reads them as differences from its own snapshot, so an outer
// region also sees what nested regions counted.
thread_local long allocationCount = 0;
thread_local long lockCount = 0;

inline void countAllocation() noexcept
{
    if (countingDepth > 0)
        ++allocationCount;
}

inline void countLock() noexcept
{
    if (countingDepth > 0)
        ++lockCount;
}

// A zero size is raised to 1 so that operator new returns a distinct non-null pointer, as the
// language requires of a zero-byte request; a null from malloc becomes std::bad_alloc.
void* allocateOrThrow (std::size_t size)
{
    countAllocation();

    if (void* p = __libc_malloc (size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

void* allocateAlignedOrThrow (std::size_t size, std::align_val_t alignment)
{
    countAllocation();

    if (void* p = __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size))
        return p;

    throw std::bad_alloc();
}

// The nothrow forms report failure as a null pointer instead of throwing.
void* allocateNoThrow (std::size_t size) noexcept
{
    countAllocation();
    return __libc_malloc (size == 0 ? 1 : size);
}

void* allocateAlignedNoThrow (std::size_t size, std::align_val_t alignment) noexcept
{
    countAllocation();
    return __libc_memalign (static_cast<std::size_t> (alignment), size == 0 ? 1 : size);
}

// The real lock functions, looked up on first use (the dynamic linker's own locks do not pass
// through these symbols, so the lookup cannot recurse).
template <typename Function>
Function realFunction (std::atomic<Function>& slot, const char* name) noexcept
{
    // Two threads may both find the slot empty and both look the name up; each stores the same
    // address, so the race only repeats the lookup.
    Function f = slot.load (std::memory_order_acquire);

    if (f == nullptr)
    {
        // RTLD_NEXT skips the definitions in this file and finds the next one in lookup order; a
        // plain lookup would find the replacement itself, and the call would recurse.
        f = reinterpret_cast<Function> (dlsym (RTLD_NEXT, name));
        slot.store (f, std::memory_order_release);
    }

    return f;
}

using MutexFunction = int (*) (pthread_mutex_t*);
using RwFunction = int (*) (pthread_rwlock_t*);
std::atomic<MutexFunction> realMutexLock { nullptr }, realMutexTryLock { nullptr };
std::atomic<RwFunction> realReadLock { nullptr }, realWriteLock { nullptr };
} // namespace

namespace alloc
{
// The snapshots are taken before the depth rises, so a region starts at zero whatever the thread
// counted earlier.
CountedRegion::CountedRegion() noexcept
    : allocationsAtStart (allocationCount), locksAtStart (lockCount)
{
    ++countingDepth;
}

CountedRegion::~CountedRegion()
{
    --countingDepth;
}

long CountedRegion::allocations() const noexcept { return allocationCount - allocationsAtStart; }
long CountedRegion::locks() const noexcept { return lockCount - locksAtStart; }
} // namespace alloc

// ---- C allocation functions ---------------------------------------------------------------------

extern "C"
{
void* malloc (size_t size)
{
    countAllocation();
    return __libc_malloc (size);
}

void* calloc (size_t count, size_t size)
{
    countAllocation();
    return __libc_calloc (count, size);
}

void* realloc (void* p, size_t size)
{
    // Counted on every call, whether it grows, shrinks, moves or frees the block.
    countAllocation();
    return __libc_realloc (p, size);
}

void free (void* p)
{
    __libc_free (p);
}

void* memalign (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

void* aligned_alloc (size_t alignment, size_t size)
{
    countAllocation();
    return __libc_memalign (alignment, size);
}

int posix_memalign (void** result, size_t alignment, size_t size)
{
    countAllocation();

    // The alignment must be a power of two no smaller than a pointer: on a 64-bit target 16
    // passes, while 12 or 4 returns EINVAL; the attempt was already counted above.
    if (alignment < sizeof (void*) || (alignment & (alignment - 1)) != 0)
        return 22; // EINVAL

    void* p = __libc_memalign (alignment, size);

    if (p == nullptr)
        return 12; // ENOMEM

    *result = p;
    return 0;
}

// ---- locks ------------------------------------------------------------------------------------

int pthread_mutex_lock (pthread_mutex_t* mutex)
{
    // Counted before the real call, so a trylock that fails still counts as one.
    countLock();
    return realFunction (realMutexLock, "pthread_mutex_lock") (mutex);
}

int pthread_mutex_trylock (pthread_mutex_t* mutex)
{
    countLock();
    return realFunction (realMutexTryLock, "pthread_mutex_trylock") (mutex);
}

int pthread_rwlock_rdlock (pthread_rwlock_t* lock)
{
    countLock();
    return realFunction (realReadLock, "pthread_rwlock_rdlock") (lock);
}

int pthread_rwlock_wrlock (pthread_rwlock_t* lock)
{
    countLock();
    return realFunction (realWriteLock, "pthread_rwlock_wrlock") (lock);
}
}

// ---- operator new and delete, every form ------------------------------------------------------

void* operator new (std::size_t size) { return allocateOrThrow (size); }
void* operator new[] (std::size_t size) { return allocateOrThrow (size); }
void* operator new (std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow (size); }
void* operator new[] (std::size_t size, const std::nothrow_t&) noexcept { return allocateNoThrow (size); }
void* operator new (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a) { return allocateAlignedOrThrow (size, a); }
void* operator new (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAlignedNoThrow (size, a); }
void* operator new[] (std::size_t size, std::align_val_t a, const std::nothrow_t&) noexcept { return allocateAlignedNoThrow (size, a); }

// glibc frees memalign blocks with plain free, so the sized and aligned forms can ignore their
// extra arguments.
void operator delete (void* p) noexcept { __libc_free (p); }
void operator delete[] (void* p) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t) noexcept { __libc_free (p); }
void operator delete (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::size_t, std::align_val_t) noexcept { __libc_free (p); }
void operator delete (void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (p); }
void operator delete[] (void* p, std::align_val_t, const std::nothrow_t&) noexcept { __libc_free (p); }
