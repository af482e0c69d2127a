#include "platform/dos/internal/host.h"

#include <sys/stat.h>

#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/dos/internal/directory_listing.h"
#include "platform/rts/ascii.h"

namespace dos::host {

DosError FindEntry(const std::string& hostDir, std::string_view component, std::string& hostName) {
    // An entry of exactly that name is found without listing the directory.
    struct stat st {};
    bool plainName = !component.empty() && component != "." && component != ".." &&
                     component.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
    if (plainName && lstat(Join(hostDir, component).c_str(), &st) == 0) {
        hostName = component;
        // A DOS name given to another entry, still there, stays that entry's.
        if (hostName == rts::UpperAscii(hostName)) {
            const std::string* owner = GivenTo(hostDir, hostName);
            if (owner != nullptr && lstat(Join(hostDir, *owner).c_str(), &st) == 0) hostName = *owner;
        }
        return DosError::None;
    }
    DirectoryListing& listing = Listing(hostDir);
    if (listing.Error() == DosError::TooManyOpenFiles) return listing.Error();
    std::string wanted = rts::UpperAscii(component);
    // A host name typed in another letter case, such as a name with
    // non-ASCII letters typed in UTF-8, which has no DOS form of its own,
    // is found when no DOS name matches.
    const std::string* found = listing.WithDosName(wanted);
    if (found == nullptr) found = listing.WithUpperName(wanted);
    if (found == nullptr) return DosError::FileNotFound;
    hostName = *found;
    return DosError::None;
}

std::string DosNameOf(const std::string& hostDir, const std::string& hostName) {
    std::string dosName = Listing(hostDir).DosNameOf(hostName);
    return dosName.empty() ? DosNamesOf({hostName}).front() : dosName;
}

std::string Join(const std::string& dir, std::string_view name) {
    if (dir.empty() || dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
}

bool IsHidden(const std::string& hostPath) {
    const std::size_t slash = hostPath.find_last_of('/');
    return hostPath.compare(slash == std::string::npos ? 0 : slash + 1, 1, ".") == 0;
}

bool IsDirectory(const std::string& hostPath) {
    struct stat st {};
    return stat(hostPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

DosError ErrorOf(int errnoValue, DosError ioError) {
    switch (errnoValue) {
        case ENOENT:
            return DosError::FileNotFound;
        case ENOTDIR:
            return DosError::PathNotFound;
        case EACCES:
        case EPERM:
        case EROFS:
        case EISDIR:
        case ENXIO:  // a FIFO without a reader
        case EEXIST:
            return DosError::AccessDenied;
        case ENOSPC:
        case EDQUOT:
            return DosError::DiskFull;
        case EMFILE:
        case ENFILE:
            return DosError::TooManyOpenFiles;
        case EBADF:
            return DosError::InvalidHandle;
        default: return ioError;
    }
}

}  // namespace dos::host
