/*
 * Replaces the program's global new and delete with malloc and free, counting each request in one
 * shared atomic.
 */
#include "korvand/tests/allocation_count.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

std::atomic<std::uint64_t> allocations{0};

void* Allocate(std::size_t size) {
    // Counted before malloc runs, so a request that fails counts too.
    allocations.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would throw bad_alloc here; new must give a non-null
    // pointer even for 0 bytes.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}

}  // namespace

namespace korvand_test {

std::uint64_t AllocationCount() { return allocations.load(std::memory_order_relaxed); }

}  // namespace korvand_test

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// Must stay paired with Allocate: its memory comes from malloc, so free has to release it.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
