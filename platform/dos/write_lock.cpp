// One advisory lock per host file that this process writes, shared by all
// of its writers of that file.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <map>
#include <thread>
#include <utility>

#include "platform/dos/dos.h"
#include "platform/dos/internal/host.h"

namespace dos {
namespace {

// How long a writer waits for another process to finish with the file.
constexpr auto MaxLockWait = std::chrono::seconds(5);
constexpr auto LockRetry = std::chrono::milliseconds(5);

struct HeldFile {
    int lockFd = -1;  // holds the lock while any of the file's handles is open
    int holders = 0;
};

std::map<std::pair<std::uint64_t, std::uint64_t>, HeldFile>& HeldFiles() {
    static std::map<std::pair<std::uint64_t, std::uint64_t>, HeldFile> held;
    return held;
}

// Takes the lock through a handle of its own on the file's open description,
// so it outlives the handle it was taken through. Access denied when another
// process holds it for longer than a writer waits; too many open files when
// no descriptor is left for the lock's handle.
DosError Lock(int fd, int& lockFd) {
    lockFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    if (lockFd < 0) return host::ErrorOf(errno, DosError::AccessDenied);
    const auto deadline = std::chrono::steady_clock::now() + MaxLockWait;
    while (flock(lockFd, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) {
            // A file system without locks: the file is written unlocked.
            close(lockFd);
            lockFd = -1;
            return DosError::None;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            close(lockFd);
            lockFd = -1;
            return DosError::AccessDenied;
        }
        std::this_thread::sleep_for(LockRetry);
    }
    return DosError::None;
}

}  // namespace

WriteLock::WriteLock(WriteLock&& other) noexcept : file_(other.file_), held_(std::exchange(other.held_, false)) {}

WriteLock& WriteLock::operator=(WriteLock&& other) noexcept {
    if (this != &other) {
        Release();
        file_ = other.file_;
        held_ = std::exchange(other.held_, false);
    }
    return *this;
}

DosError WriteLock::Hold(int fd) {
    Release();
    struct stat st {};
    if (fstat(fd, &st) != 0) return DosError::InvalidHandle;
    file_ = {st.st_dev, st.st_ino};
    HeldFile& held = HeldFiles()[file_];
    if (held.holders == 0) {
        if (const DosError error = Lock(fd, held.lockFd); error != DosError::None) {
            HeldFiles().erase(file_);
            return error;
        }
    }
    ++held.holders;
    held_ = true;
    return DosError::None;
}

void WriteLock::Release() {
    if (!held_) return;
    held_ = false;
    const auto it = HeldFiles().find(file_);
    if (--it->second.holders > 0) return;
    if (it->second.lockFd >= 0) {
        flock(it->second.lockFd, LOCK_UN);
        close(it->second.lockFd);
    }
    HeldFiles().erase(it);
}

}  // namespace dos
