#include "kestral/files.h"

#include <algorithm>

namespace kestral {
namespace {

constexpr std::uint32_t ReadPiece = 65280;
constexpr std::uint32_t RecordBytes = 16;

[[noreturn]] void WriteFailed(const Output& out) { Fatal(out, "Error writing to file"); }

}  // namespace

bool CanOpenFile(std::string_view name) {
    if (name.empty()) return false;
    dos::RecordFile f;
    return dos::Reset(f, name, 1, dos::OpenMode::ReadOnly) == dos::ErrNone;
}

std::uint32_t LoadWholeFile(const Output& out, UnitArena& arena, std::string_view name, std::uint32_t& size) {
    dos::RecordFile f;
    if (int error = dos::Reset(f, name, 1, dos::OpenMode::ReadOnly); error != dos::ErrNone) {
        StopOnIoError(error);
    }
    std::uint64_t bytes = 0;
    if (int error = dos::FileBytes(f, bytes); error != dos::ErrNone) StopOnIoError(error);
    std::uint32_t pos = ArenaAlloc(out, arena, bytes);
    // Never more than the block holds, should the file have grown meanwhile.
    std::uint32_t loaded = 0;
    while (loaded < bytes) {
        std::uint32_t want = std::min<std::uint64_t>(ReadPiece, bytes - loaded);
        std::uint32_t done = 0;
        if (dos::BlockRead(f, arena.At(pos + loaded), want, &done) != dos::ErrNone) {
            Fatal(out, "Error reading from file");
        }
        if (done == 0) break;
        loaded += done;
    }
    std::fill(arena.At(pos + loaded), arena.At(pos + static_cast<std::uint32_t>(bytes)), 0);
    if (int error = dos::Close(f); error != dos::ErrNone) StopOnIoError(error);
    size = loaded;
    return pos;
}

SafeOutputFile::SafeOutputFile(const Output& out, std::string_view name) : out_(out) {
    // A file that exists but cannot be opened for writing (a directory, a
    // read-only file) cannot be created anew either.
    if (int error = dos::Reset(file_, name, RecordBytes, dos::OpenMode::WriteOnly); error == dos::ErrNone) {
        file_ = dos::RecordFile{};
    } else if (error == dos::ErrAccessDenied) {
        StopOnIoError(error);
    }
    if (int error = dos::RewriteTemporary(file_, name, RecordBytes); error != dos::ErrNone) {
        StopOnIoError(error);
    }
}

void SafeOutputFile::Write(const std::uint8_t* bytes, std::uint32_t count) {
    std::uint32_t records = count / RecordBytes;
    if (records == 0) return;
    std::uint32_t done = 0;
    if (dos::BlockWrite(file_, bytes, records, &done) != dos::ErrNone || done != records) WriteFailed(out_);
}

void SafeOutputFile::Commit() {
    if (dos::CommitReplace(file_) != dos::ErrNone) WriteFailed(out_);
}

}  // namespace kestral
