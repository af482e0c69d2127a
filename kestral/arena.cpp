#include "kestral/arena.h"

#include <sys/mman.h>

#include <cstring>

namespace kestral {

UnitArena::~UnitArena() {
    if (base_ != nullptr) munmap(base_, reserved_);
}

bool UnitArena::Reserve(std::uint32_t capacity) {
    capacity &= ~15u;
    if (capacity == 0) return false;
    void* p = mmap(nullptr, capacity, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                   -1, 0);
    if (p == MAP_FAILED) return false;
    // Large pages where the system offers them: a 64 MiB library then costs a
    // few dozen page faults instead of thousands.
    madvise(p, capacity, MADV_HUGEPAGE);
    base_ = static_cast<std::uint8_t*>(p);
    reserved_ = capacity;
    FreePos = 0;
    FreeBytes = static_cast<std::int32_t>(capacity);
    return true;
}

std::uint32_t ArenaAlloc(const Output& out, UnitArena& arena, std::uint64_t size) {
    std::uint64_t rounded = 16 * ((size + 15) / 16);
    if (rounded > static_cast<std::uint64_t>(arena.FreeBytes)) Fatal(out, "Insufficient memory");
    std::uint32_t pos = arena.FreePos;
    std::memset(arena.At(pos) + size, 0, rounded - size);
    arena.FreePos += static_cast<std::uint32_t>(rounded);
    arena.FreeBytes -= static_cast<std::int32_t>(rounded);
    return pos;
}

}  // namespace kestral
