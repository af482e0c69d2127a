#pragma once
// The room every loaded file takes, in whole 16-byte paragraphs, counted
// against a capacity. The files themselves are mapped, not copied: the arena
// keeps them open and mapped until it ends, so only the pages a run reads are
// ever touched.
#include <cstdint>
#include <memory>
#include <vector>

#include "kestral/mapped_file.h"
#include "kestral/output.h"
#include "platform/dos/dos.h"

namespace kestral {

// The largest arena: its free byte count is a signed 32-bit number.
inline constexpr std::uint32_t MaxArenaBytes = 0x7FFFFFF0u;

// A file loaded into the arena: open, and mapped for as many bytes as it had.
struct LoadedFile {
    dos::RecordFile file;
    MappedFile image;
    std::uint32_t bytes = 0;
};

class UnitArena {
public:
    // Starts empty with capacity bytes (rounded down to whole paragraphs).
    void SetCapacity(std::uint32_t capacity);
    // A new file's place; it lives as long as the arena.
    LoadedFile& NewFile();

    std::int32_t FreeBytes = 0;  // bytes still free

private:
    std::vector<std::unique_ptr<LoadedFile>> files_;
};

// Takes the room of size bytes, rounded up to whole paragraphs. A size that
// does not fit: "Insufficient memory".
void ArenaAlloc(const Output& out, UnitArena& arena, std::uint64_t size);
// Gives back the room of bytes (whole paragraphs) no longer held.
void ArenaFree(UnitArena& arena, std::uint32_t bytes);

}  // namespace kestral
