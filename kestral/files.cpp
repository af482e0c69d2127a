#include "kestral/files.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "kestral/names.h"
#include "platform/rts/ascii.h"

namespace kestral {
namespace {

constexpr std::uint32_t RecordBytes = 16;
constexpr std::uint32_t PieceBytes = 1u << 20;

[[noreturn]] void ReadFailed(const Output& out) { Fatal(out, "Error reading from file"); }
[[noreturn]] void WriteFailed(const Output& out) { Fatal(out, "Error writing to file"); }

// The host name of the entry a DOS name reaches (a symbolic link itself, even
// a dangling one); empty when it reaches none.
std::string EntryReached(std::string_view dosName) {
    std::string hostPath;
    struct stat st {};
    if (dos::ResolveHostPath(dosName, hostPath) != dos::DosError::None || lstat(hostPath.c_str(), &st) != 0) return {};
    return hostPath.substr(hostPath.find_last_of('/') + 1);
}

// Whether a fitted name reaches an entry of a longer name that fits to it
// (LIBRARYC.TPL reaching librarycopy1.tpl), not one of its own name in some
// letter case, such as the file an earlier extract made under it.
bool IsAnotherFilesName(std::string_view fitted) {
    std::string reached = EntryReached(fitted);
    return !reached.empty() && rts::UpperAscii(reached) != rts::UpperAscii(NamePart(fitted));
}

// Whether a loaded file still has the size and modification time it had
// when it was loaded: another program that wrote to it since, a compiler
// rewriting a unit file in place, changed them.
bool UnchangedSinceLoaded(const LoadedFile& loaded) {
    struct stat st {};
    return fstat(loaded.file.fd, &st) == 0 && st.st_size == off_t{loaded.bytes} &&
           st.st_mtim.tv_sec == loaded.modified.tv_sec && st.st_mtim.tv_nsec == loaded.modified.tv_nsec;
}

}  // namespace

bool CanOpenFile(std::string_view name, dos::RecordFile& f) {
    if (name.empty()) return false;
    dos::DosError error = dos::Reset(f, name, 1, dos::OpenMode::ReadOnly);
    // No descriptor to be had says nothing of whether the file is there.
    if (error == dos::DosError::TooManyOpenFiles) StopOnIoError(dos::RunErrorOf(error));
    return error == dos::DosError::None;
}

std::string NameTypedOnHost(const std::string& whole, const std::string& fitted) {
    if (whole == fitted || !EntryReached(whole).empty() || IsAnotherFilesName(fitted)) return whole;
    return fitted;
}

LoadedFile& LoadWholeFile(const Output& out, UnitArena& arena, dos::RecordFile f) {
    std::uint64_t bytes = 0;
    if (dos::DosError error = dos::FileBytes(f, bytes); error != dos::DosError::None)
        StopOnIoError(dos::RunErrorOf(error));
    ArenaAlloc(out, arena, bytes);
    LoadedFile& loaded = arena.NewFile();
    loaded.bytes = static_cast<std::uint32_t>(bytes);
    // Left unset where it cannot be taken, so that a later look finds the
    // file changed.
    if (struct stat st{}; fstat(f.fd, &st) == 0) loaded.modified = st.st_mtim;
    loaded.file = std::move(f);
    return loaded;
}

void ReadLoaded(const Output& out, const LoadedFile& from, std::uint32_t offset, void* to, std::uint32_t count) {
    auto* bytes = static_cast<std::uint8_t*>(to);
    std::uint32_t stored = offset < from.bytes ? std::min(count, from.bytes - offset) : 0;
    for (std::uint32_t done = 0; done < stored;) {
        ssize_t n = pread(from.file.fd, bytes + done, stored - done, off_t{offset} + done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) ReadFailed(out);  // an error, or the end of a file cut short
        done += static_cast<std::uint32_t>(n);
    }
    std::memset(bytes + stored, 0, count - stored);
}

SafeOutputFile::SafeOutputFile(const Output& out, std::string_view name, std::string_view typedName) : out_(out) {
    // A file that exists but cannot be opened for writing (a directory, a
    // read-only file) cannot be created anew either.
    if (dos::DosError error = dos::Reset(file_, name, RecordBytes, dos::OpenMode::WriteOnly);
        error == dos::DosError::None) {
        file_ = dos::RecordFile{};
    } else if (error == dos::DosError::AccessDenied) {
        StopOnIoError(dos::RunErrorOf(error));
    }
    if (dos::DosError error = dos::RewriteTemporary(file_, name, RecordBytes, typedName);
        error != dos::DosError::None) {
        StopOnIoError(dos::RunErrorOf(error));
    }
}

void SafeOutputFile::Copy(const LoadedFile& from, std::uint32_t offset, std::uint32_t count) {
    while (count > 0) {
        if (std::uint32_t wanted = std::min(PieceBytes, filled_ + count); pieceBytes_ < wanted) {
            auto grown = std::make_unique_for_overwrite<std::uint8_t[]>(wanted);
            if (filled_ > 0) std::memcpy(grown.get(), piece_.get(), filled_);
            piece_ = std::move(grown);
            pieceBytes_ = wanted;
        }
        std::uint32_t take = std::min(count, PieceBytes - filled_);
        ReadLoaded(out_, from, offset, piece_.get() + filled_, take);
        filled_ += take;
        offset += take;
        count -= take;
        if (filled_ == PieceBytes) Flush();
    }
    // Looked at once the bytes are read: a change before or while they were
    // read shows, one after it touches nothing copied.
    if (!UnchangedSinceLoaded(from)) ReadFailed(out_);
}

void SafeOutputFile::Flush() {
    std::uint32_t records = filled_ / RecordBytes;
    std::uint32_t done = 0;
    if (records > 0 &&
        (dos::BlockWrite(file_, piece_.get(), records, &done) != dos::DosError::None || done != records)) {
        WriteFailed(out_);
    }
    filled_ = 0;
}

void SafeOutputFile::Commit() {
    Flush();
    if (dos::CommitReplace(file_) != dos::DosError::None) WriteFailed(out_);
}

}  // namespace kestral
