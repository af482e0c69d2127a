#pragma once
// The room every loaded file takes, in whole 16-byte paragraphs, counted
// against a capacity. The files themselves are not copied in: the arena keeps
// them open until it ends, and their bytes are read from them where a run
// needs them, so memory holds no more of a file than the piece being read.
#include <cstdint>
#include <ctime>
#include <memory>
#include <vector>

#include "kestral/output.h"
#include "platform/dos/dos.h"

namespace kestral {

// The largest arena: its free byte count is a signed 32-bit number.
inline constexpr std::uint32_t MaxArenaBytes = 0x7FFFFFF0u;

// A file loaded into the arena: open, with the size and modification time it
// had when loaded.
struct LoadedFile {
    dos::RecordFile file;
    std::uint32_t bytes = 0;
    timespec modified{};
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
