/*
 * Counts the arena's room down and up in 16-byte paragraphs and owns the loaded files.
 */
#include "kestral/arena.h"

namespace kestral {

void UnitArena::SetCapacity(std::uint32_t capacity) {
    files_.clear();
    FreeBytes = static_cast<std::int32_t>(capacity & ~15u);
}

// Each file is allocated separately, so its reference stays valid when the vector grows.
LoadedFile& UnitArena::NewFile() { return *files_.emplace_back(std::make_unique<LoadedFile>()); }

void ArenaAlloc(const Output& out, UnitArena& arena, std::uint64_t size) {
    // For example, 17 bytes take 32.
    std::uint64_t rounded = 16 * ((size + 15) / 16);
    if (rounded > static_cast<std::uint64_t>(arena.FreeBytes)) Fatal(out, "Insufficient memory");
    arena.FreeBytes -= static_cast<std::int32_t>(rounded);
}

void ArenaFree(UnitArena& arena, std::uint32_t bytes) { arena.FreeBytes += static_cast<std::int32_t>(bytes); }

}  // namespace kestral
