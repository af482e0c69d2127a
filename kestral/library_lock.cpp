#include "kestral/library_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/dos/dos.h"

namespace kestral {
namespace {

// The host path of the file a DOS name stands for, its links followed when it
// exists; empty when not even its directory does.
std::string FileOf(std::string_view dosName, bool& exists) {
    std::string hostPath;
    exists = false;
    if (dos::ResolveHostPath(dosName, hostPath) != dos::DosError::None) return {};
    char real[PATH_MAX];
    exists = realpath(hostPath.c_str(), real) != nullptr;
    return exists ? std::string(real) : hostPath;
}

std::string DirectoryPart(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

LibraryLock::~LibraryLock() {
    if (fd_ >= 0) close(fd_);
}

void LibraryLock::Hold(std::string_view libraryName, std::string_view unitFileName) {
    if (fd_ >= 0) return;
    // The library as it will be looked for: the .TPL, else the .TPU.
    bool exists = false;
    std::string file = FileOf(libraryName, exists);
    if (!exists) {
        bool unitExists = false;
        std::string unitFile = FileOf(unitFileName, unitExists);
        if (unitExists) file = unitFile;
    }
    if (file.empty()) return;
    // A directory is the same lock by whatever path it is opened.
    fd_ = open(DirectoryPart(file).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd_ < 0) return;  // a directory that cannot be read cannot be held
    while (flock(fd_, LOCK_EX) != 0 && errno == EINTR) {}
}

}  // namespace kestral
