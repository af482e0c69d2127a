#pragma once
// The librarian's file operations on DOS names, over the DOS file services.
#include <cstdint>
#include <memory>
#include <string_view>

#include "kestral/arena.h"
#include "kestral/output.h"
#include "platform/dos/dos.h"

namespace kestral {

// Opens a file for reading into f; false for an empty name or a file that
// cannot be opened. With no descriptor left to open it: the common stop with
// DOS error 4 (too many open files).
bool CanOpenFile(std::string_view name, dos::RecordFile& f);
// The name a file name typed the Linux way designates, given whole and as
// fitted to 8.3: the host file of its own name where there is one, which DOS
// finds in any ASCII letter case; else the fitted name, unless that one is
// the fitted form of another file's longer name, which the name never
// reaches: it then stays whole, naming no file (or the one it makes). A file
// whose own name is the fitted one is the fitted name's, so a unit extracted
// into it is extracted into it again and added from it.
std::string NameTypedOnHost(const std::string& whole, const std::string& fitted);

// Loads the whole of an open file into the arena: its room taken, the file
// kept open.
LoadedFile& LoadWholeFile(const Output& out, UnitArena& arena, dos::RecordFile f);

// Reads count bytes of a loaded file from offset on, in one read where the
// host allows. Bytes past the size it had when loaded read as zero, whatever
// the file holds there now; a file cut short since, or a failing read: "Error
// reading from file".
void ReadLoaded(const Output& out, const LoadedFile& from, std::uint32_t offset, void* to, std::uint32_t count);

// A file being written: a temporary file beside its target that takes the
// target's place only when it is complete and on disk. Abandoned unfinished,
// the temporary file is removed and the target stays as it was. A hidden
// target (a host dot file) is replaced only where the user named it by its
// own name: typedName is the last component of a name typed the Linux way
// (see dos::RewriteTemporary).
class SafeOutputFile {
public:
    SafeOutputFile(const Output& out, std::string_view name, std::string_view typedName = {});
    SafeOutputFile(const SafeOutputFile&) = delete;
    SafeOutputFile& operator=(const SafeOutputFile&) = delete;

    // Appends count bytes (a multiple of 16) of a loaded file from offset on,
    // read again from the file as ReadLoaded reads. They reach the file as
    // whole 16-byte records in writes of at most a mebibyte, through a buffer
    // no larger than what is copied; a failing or short write: "Error
    // writing to file". A file changed since it was loaded, as its size or
    // modification time tell, may no longer hold the units checked: "Error
    // reading from file".
    void Copy(const LoadedFile& from, std::uint32_t offset, std::uint32_t count);
    // Writes what is left and puts the finished file in place of its target.
    void Commit();

private:
    void Flush();

    const Output& out_;
    dos::RecordFile file_;
    std::unique_ptr<std::uint8_t[]> piece_;  // not zero-filled: only what is copied in is written
    std::uint32_t pieceBytes_ = 0;
    std::uint32_t filled_ = 0;
};

}  // namespace kestral
