#pragma once
// The one contiguous region that holds every loaded file, in blocks of whole
// 16-byte paragraphs, in the order of loading. Positions are byte offsets from
// its start. Memory is reserved up front and taken by the host page by page as
// it is touched, so nothing is ever copied when the arena fills.
#include <cstddef>
#include <cstdint>

#include "kestral/output.h"

namespace kestral {

// The largest arena: its free byte count is a signed 32-bit number.
inline constexpr std::uint32_t MaxArenaBytes = 0x7FFFFFF0u;

class UnitArena {
public:
    UnitArena() = default;
    UnitArena(const UnitArena&) = delete;
    UnitArena& operator=(const UnitArena&) = delete;
    ~UnitArena();

    // Reserves capacity bytes (rounded down to whole paragraphs); false when
    // the host cannot reserve them.
    bool Reserve(std::uint32_t capacity);

    std::uint8_t* At(std::uint32_t pos) { return base_ + pos; }
    const std::uint8_t* At(std::uint32_t pos) const { return base_ + pos; }

    std::uint32_t FreePos = 0;   // first free byte, a multiple of 16
    std::int32_t FreeBytes = 0;  // bytes still free

private:
    std::uint8_t* base_ = nullptr;
    std::size_t reserved_ = 0;
};

// Takes a block of size bytes, rounded up to whole paragraphs, at FreePos; its
// padding is zero. A block that does not fit: "Insufficient memory".
std::uint32_t ArenaAlloc(const Output& out, UnitArena& arena, std::uint64_t size);

}  // namespace kestral
