// Files of fixed-size records on the host.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <optional>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/dos/internal/host.h"
#include "platform/dos/internal/replaced_file.h"
#include "platform/dos/internal/temporary_files.h"
#include "platform/rts/ascii.h"
#include "platform/rts/write_all.h"

namespace dos {
namespace {

DosError Open(RecordFile& f, std::string_view dosName, std::uint32_t recordSize, int flags) {
    Discard(f);
    if (dosName.empty()) return DosError::FileNotFound;
    std::string hostPath;
    if (DosError error = ResolveHostPath(dosName, hostPath); error != DosError::None) return error;
    // As on DOS, a hidden file is not truncated by a create: a dot file of
    // the host (.profile, seen as PROFILE) is never overwritten unseen, nor
    // made where it is a link to nothing.
    const bool truncate = (flags & O_TRUNC) != 0;
    if (truncate && host::IsHidden(hostPath)) return DosError::AccessDenied;
    // Opened without waiting, so a FIFO or device cannot hold the run; only a
    // regular file is used.
    // A file is truncated only once no other process writes it.
    int fd = open(hostPath.c_str(), (flags & ~O_TRUNC) | O_CLOEXEC | O_NONBLOCK, 0666);
    if (fd < 0) return host::ErrorOf(errno, DosError::AccessDenied);
    struct stat st {};
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return DosError::AccessDenied;
    }
    if ((flags & O_ACCMODE) != O_RDONLY) {
        if (DosError error = f.writeLock.Hold(fd); error != DosError::None) {
            close(fd);
            return error;
        }
        if (truncate && ftruncate(fd, 0) != 0) {
            f.writeLock.Release();
            close(fd);
            return host::ErrorOf(errno, DosError::AccessDenied);
        }
    }
    f.fd = fd;
    f.recordSize = recordSize == 0 ? 1 : recordSize;
    f.hostPath = hostPath;
    f.replaceTarget.clear();
    return DosError::None;
}

std::string DirectoryOf(const std::string& hostPath) {
    std::size_t slash = hostPath.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : hostPath.substr(0, slash);
}

// The name a file written in place of target has before its rename: hidden
// beside it, the X's to be chosen at random.
std::string TemporaryNameFor(const std::string& target) {
    std::string name = target.substr(target.find_last_of('/') + 1);
    return host::Join(DirectoryOf(target), "." + name + ".XXXXXX");
}

// Whether the entry a DOS name reached is hidden (a host dot file, or a link
// of such a name) and was reached by a name other than its own: the DOS name
// fitted from it, which a DOS program cannot tell from an ordinary file's.
// Its own name is the last component of the DOS name, or the one typed for
// it, in any ASCII letter case.
bool IsHiddenReachedByDosName(const std::string& hostPath, std::string_view dosName, std::string_view typedName) {
    struct stat st {};
    if (!host::IsHidden(hostPath) || lstat(hostPath.c_str(), &st) != 0) return false;
    const std::string hostName = rts::UpperAscii(hostPath.substr(hostPath.find_last_of('/') + 1));
    const std::string lastComponent(dosName.substr(dosName.find_last_of(":\\") + 1));
    return hostName != rts::UpperAscii(lastComponent) && hostName != rts::UpperAscii(typedName);
}

// Removes a temporary file not committed, when it has a name; it is not one
// any more.
void RemoveUncommitted(RecordFile& f) {
    if (!f.replaceTarget.empty() && !f.hostPath.empty()) {
        unlink(f.hostPath.c_str());
        temporary::Forget(f.hostPath);
    }
    f.replaceTarget.clear();
}

// Flushes a directory's entries to disk; false when they may not be there.
bool SyncDirectory(const std::string& hostDir) {
    int fd = open(hostDir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return false;
    bool synced = fsync(fd) == 0;
    close(fd);
    return synced;
}

// Reads until want bytes are in or the file ends: at offset without moving
// the file's position, or from its position on.
DosError ReadFully(int fd, char* bytes, std::size_t want, std::optional<std::uint64_t> offset, std::size_t& got) {
    got = 0;
    while (got < want) {
        ssize_t n = offset ? pread(fd, bytes + got, want - got, static_cast<off_t>(*offset + got))
                           : read(fd, bytes + got, want - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return host::ErrorOf(errno, DosError::DiskRead);
        if (n == 0) break;
        got += static_cast<std::size_t>(n);
    }
    return DosError::None;
}

}  // namespace

RecordFile::RecordFile(RecordFile&& other) noexcept
    : fd(other.fd),
      recordSize(other.recordSize),
      hostPath(std::move(other.hostPath)),
      replaceTarget(std::move(other.replaceTarget)),
      writeLock(std::move(other.writeLock)) {
    other.fd = -1;
    other.replaceTarget.clear();
}

RecordFile& RecordFile::operator=(RecordFile&& other) noexcept {
    if (this != &other) {
        Discard(*this);
        fd = other.fd;
        recordSize = other.recordSize;
        hostPath = std::move(other.hostPath);
        replaceTarget = std::move(other.replaceTarget);
        writeLock = std::move(other.writeLock);
        other.fd = -1;
        other.replaceTarget.clear();
    }
    return *this;
}

RecordFile::~RecordFile() { Discard(*this); }

DosError Reset(RecordFile& f, std::string_view dosName, std::uint32_t recordSize, OpenMode mode) {
    int flags = mode == OpenMode::ReadOnly ? O_RDONLY : mode == OpenMode::WriteOnly ? O_WRONLY : O_RDWR;
    return Open(f, dosName, recordSize, flags);
}

DosError Rewrite(RecordFile& f, std::string_view dosName, std::uint32_t recordSize) {
    return Open(f, dosName, recordSize, O_RDWR | O_CREAT | O_TRUNC);
}

DosError CreateNew(RecordFile& f, std::string_view dosName, std::uint32_t recordSize) {
    return Open(f, dosName, recordSize, O_RDWR | O_CREAT | O_EXCL);
}

DosError RewriteTemporary(RecordFile& f, std::string_view dosTarget, std::uint32_t recordSize,
                          std::string_view typedName) {
    Discard(f);
    std::string reached;
    if (DosError error = ResolveHostPath(dosTarget, reached); error != DosError::None) return error;
    if (IsHiddenReachedByDosName(reached, dosTarget, typedName)) return DosError::AccessDenied;
    std::string target = replaced::FileBehind(reached);
    // Only a regular file is replaced, as only one is opened: a FIFO, a
    // device (/dev/null behind a link) or a directory, also one a link leads
    // to, is left as it is, as is a loop of links. A file the user may not
    // write (a read-only one) is not replaced either, as it could not be
    // truncated.
    struct stat st {};
    const bool exists = stat(target.c_str(), &st) == 0;
    if (!exists && errno != ENOENT) return host::ErrorOf(errno, DosError::AccessDenied);
    if (exists && !S_ISREG(st.st_mode)) return DosError::AccessDenied;
    if (exists && faccessat(AT_FDCWD, target.c_str(), W_OK, AT_EACCESS) != 0)
        return host::ErrorOf(errno, DosError::AccessDenied);
    // Without a name while it is written where the host allows, so that a run
    // killed outright leaves nothing; else under a name of its own.
    std::string temp;
    int fd = temporary::CreateNameless(DirectoryOf(target));
    if (fd < 0 && temporary::NamelessRefused(errno)) {
        temp = TemporaryNameFor(target);
        fd = temporary::Create(temp);
    }
    if (fd < 0) return host::ErrorOf(errno, DosError::AccessDenied);
    // The new file takes over the target's owner and permissions, or gets the
    // usual ones for a new file.
    if (exists) {
        replaced::TakeOver(fd, st);
    } else {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
    }
    f.fd = fd;
    f.recordSize = recordSize == 0 ? 1 : recordSize;
    f.hostPath = temp;
    f.replaceTarget = target;
    return DosError::None;
}

DosError CommitReplace(RecordFile& f) {
    if (f.fd < 0 || f.replaceTarget.empty()) return DosError::FileNotOpen;
    // A write by a user without privilege clears the set-id bits the file was
    // given when it was made: what it takes over is given again, now that its
    // contents are in.
    if (struct stat old{}; stat(f.replaceTarget.c_str(), &old) == 0) replaced::TakeOver(f.fd, old);
    DosError error = fsync(f.fd) == 0 ? DosError::None : DosError::DiskWrite;
    // A file without a name gets one beside its target only once its contents
    // are on disk, for the moment until the rename.
    if (error == DosError::None && f.hostPath.empty()) {
        if (std::string named = TemporaryNameFor(f.replaceTarget); temporary::Name(f.fd, named)) {
            f.hostPath = named;
        } else {
            error = host::ErrorOf(errno, DosError::DiskWrite);
        }
    }
    if (close(f.fd) != 0 && error == DosError::None) error = DosError::DiskWrite;
    f.fd = -1;
    if (error == DosError::None && rename(f.hostPath.c_str(), f.replaceTarget.c_str()) != 0)
        error = host::ErrorOf(errno, DosError::DiskWrite);
    if (error != DosError::None) {
        RemoveUncommitted(f);
        return error;
    }
    temporary::Forget(f.hostPath);
    bool synced = SyncDirectory(DirectoryOf(f.replaceTarget));
    f.hostPath = f.replaceTarget;
    f.replaceTarget.clear();
    return synced ? DosError::None : DosError::DiskWrite;
}

void Discard(RecordFile& f) {
    f.writeLock.Release();
    if (f.fd >= 0) close(f.fd);
    f.fd = -1;
    RemoveUncommitted(f);
}

DosError Seek(RecordFile& f, std::uint32_t record) {
    if (f.fd < 0) return DosError::FileNotOpen;
    off_t offset = static_cast<off_t>(record) * f.recordSize;
    if (lseek(f.fd, offset, SEEK_SET) < 0) return host::ErrorOf(errno, DosError::DiskRead);
    return DosError::None;
}

DosError BlockRead(RecordFile& f, void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (f.fd < 0) return DosError::FileNotOpen;
    std::size_t want = static_cast<std::size_t>(count) * f.recordSize;
    std::size_t got = 0;
    if (DosError error = ReadFully(f.fd, static_cast<char*>(buffer), want, std::nullopt, got);
        error != DosError::None) {
        return error;
    }
    if (done != nullptr) {
        *done = static_cast<std::uint32_t>(got / f.recordSize);
        return DosError::None;
    }
    return got == want ? DosError::None : DosError::DiskRead;
}

DosError ReadAt(RecordFile& f, std::uint64_t offset, void* buffer, std::uint32_t bytes, std::uint32_t& got) {
    got = 0;
    if (f.fd < 0) return DosError::FileNotOpen;
    std::size_t read = 0;
    if (DosError error = ReadFully(f.fd, static_cast<char*>(buffer), bytes, offset, read); error != DosError::None) {
        return error;
    }
    got = static_cast<std::uint32_t>(read);
    return DosError::None;
}

DosError BlockWrite(RecordFile& f, const void* buffer, std::uint32_t count, std::uint32_t* done) {
    if (f.fd < 0) return DosError::FileNotOpen;
    std::size_t want = static_cast<std::size_t>(count) * f.recordSize;
    std::size_t put = rts::WriteAll(f.fd, std::string_view(static_cast<const char*>(buffer), want));
    if (done != nullptr) {
        *done = static_cast<std::uint32_t>(put / f.recordSize);
        return DosError::None;
    }
    return put == want ? DosError::None : DosError::DiskWrite;
}

DosError FileBytes(RecordFile& f, std::uint64_t& bytes) {
    if (f.fd < 0) return DosError::FileNotOpen;
    struct stat st {};
    if (fstat(f.fd, &st) != 0) return host::ErrorOf(errno, DosError::DiskRead);
    bytes = static_cast<std::uint64_t>(st.st_size);
    return DosError::None;
}

DosError FileSize(RecordFile& f, std::uint32_t& records) {
    std::uint64_t bytes = 0;
    if (DosError error = FileBytes(f, bytes); error != DosError::None) return error;
    records = static_cast<std::uint32_t>(bytes / f.recordSize);
    return DosError::None;
}

DosError Close(RecordFile& f) {
    if (f.fd < 0) return DosError::FileNotOpen;
    f.writeLock.Release();
    DosError result = close(f.fd) == 0 ? DosError::None : DosError::DiskWrite;
    f.fd = -1;
    return result;
}

DosError Erase(std::string_view dosName) {
    std::string hostPath;
    if (DosError error = ResolveHostPath(dosName, hostPath); error != DosError::None) return error;
    // Only a file that is not read-only is erased, as on DOS: never a
    // directory, a device or anything else that is not a regular file, nor a
    // symbolic link, which a DOS name opens as the file it leads to.
    struct stat st {};
    if (lstat(hostPath.c_str(), &st) != 0) return host::ErrorOf(errno, DosError::FileNotFound);
    if (!S_ISREG(st.st_mode)) return DosError::AccessDenied;
    if (access(hostPath.c_str(), W_OK) != 0) return DosError::AccessDenied;
    if (unlink(hostPath.c_str()) != 0) return host::ErrorOf(errno, DosError::AccessDenied);
    return DosError::None;
}

}  // namespace dos
