#include "platform/dos/internal/host.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>

#include "platform/dos/dos.h"
#include "platform/rts/ascii.h"

namespace dos::host {
namespace {

// The names among names whose DOS names have the extension ext.
std::vector<std::string> WithDosExtension(const std::vector<std::string>& names, std::string_view ext) {
    std::vector<std::string> found;
    for (const std::string& name : names) {
        if (DosExtensionOf(name) == ext) found.push_back(name);
    }
    return found;
}

}  // namespace

std::vector<std::string> ListDirectory(const std::string& hostDir, DosError* error) {
    std::vector<std::string> names;
    DIR* dir = opendir(hostDir.c_str());
    if (error != nullptr) *error = dir == nullptr ? ErrorOf(errno, DosError::AccessDenied) : DosError::None;
    if (dir == nullptr) return names;
    while (dirent* entry = readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
    }
    closedir(dir);
    std::sort(names.begin(), names.end());
    return names;
}

DosError FindEntry(const std::string& hostDir, std::string_view component, std::string& hostName) {
    // An entry of exactly that name is found without listing the directory.
    struct stat st {};
    bool plainName = !component.empty() && component != "." && component != ".." &&
                     component.find_first_of(std::string_view("/\0", 2)) == std::string_view::npos;
    if (plainName && lstat(Join(hostDir, component).c_str(), &st) == 0) {
        hostName = component;
        return DosError::None;
    }
    DosError listError = DosError::None;
    std::vector<std::string> names = ListDirectory(hostDir, &listError);
    if (listError == DosError::TooManyOpenFiles) return listError;
    std::string wanted = rts::UpperAscii(component);
    std::size_t dot = wanted.rfind('.');
    // Only the entries whose DOS names share the wanted extension are fitted.
    std::vector<std::string> candidates = WithDosExtension(
        names, dot == std::string::npos ? std::string_view() : std::string_view(wanted).substr(dot + 1));
    std::vector<std::string> dosNames = DosNamesOf(candidates);
    for (std::size_t i = 0; i < candidates.size(); ++i) {
        if (dosNames[i] == wanted) {
            hostName = candidates[i];
            return DosError::None;
        }
    }
    // A host name typed in another letter case, such as a name with
    // non-ASCII letters typed in UTF-8, which has no DOS form of its own.
    for (const std::string& name : names) {
        if (rts::UpperAscii(name) == wanted) {
            hostName = name;
            return DosError::None;
        }
    }
    return DosError::FileNotFound;
}

std::string DosNameOf(const std::string& hostDir, const std::string& hostName) {
    std::vector<std::string> names = WithDosExtension(ListDirectory(hostDir), DosExtensionOf(hostName));
    std::vector<std::string> dosNames = DosNamesOf(names);
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (names[i] == hostName) return dosNames[i];
    }
    return DosNamesOf({hostName}).front();
}

std::string Join(const std::string& dir, std::string_view name) {
    if (dir.empty() || dir.back() == '/') return dir + std::string(name);
    return dir + "/" + std::string(name);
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
