/*
 * Takes two DOS names as one file when their host paths, links followed, share device and inode,
 * so hard links match and a missing file matches nothing, itself included.
 */
#include <sys/stat.h>

#include "platform/dos/dos.h"

namespace dos {

bool SameFile(std::string_view dosName, std::string_view otherDosName) {
    std::string hostPath;
    std::string otherHostPath;
    if (ResolveHostPath(dosName, hostPath) != DosError::None ||
        ResolveHostPath(otherDosName, otherHostPath) != DosError::None) {
        return false;
    }
    struct stat st {};
    struct stat other {};
    return stat(hostPath.c_str(), &st) == 0 && stat(otherHostPath.c_str(), &other) == 0 && st.st_dev == other.st_dev &&
           st.st_ino == other.st_ino;
}

}  // namespace dos
