#pragma once
// The librarian's file operations on DOS names, over the DOS file services.
#include <cstdint>
#include <string_view>

#include "kestral/arena.h"
#include "kestral/output.h"
#include "platform/dos/dos.h"

namespace kestral {

// False for an empty name; else whether the file can be opened for reading.
bool CanOpenFile(std::string_view name);

// Loads the whole file into a new arena block; a failing read: "Error reading
// from file". Returns the block's position; size gets the bytes loaded.
std::uint32_t LoadWholeFile(const Output& out, UnitArena& arena, std::string_view name, std::uint32_t& size);

// A file being written: a temporary file beside its target that takes the
// target's place only when it is complete and on disk. Abandoned unfinished,
// the temporary file is removed and the target stays as it was.
class SafeOutputFile {
public:
    SafeOutputFile(const Output& out, std::string_view name);
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;

    // Writes bytes (a multiple of 16) as whole 16-byte records; a failing
    // or short write: "Error writing to file".
    void Write(const std::uint8_t* bytes, std::uint32_t count);
    // Puts the finished file in place of its target.
    void Commit();

private:
    const Output& out_;
    dos::RecordFile file_;
};

}  // namespace kestral
