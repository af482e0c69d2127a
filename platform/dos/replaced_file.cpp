/*
 * Follows a path through its symbolic links to the name they end at, and gives an open file the
 * owner, group and mode of the file it is to replace.
 */
#include "platform/dos/internal/replaced_file.h"

#include <limits.h>
#include <unistd.h>

namespace dos::replaced {
namespace {

// Links followed before giving up, as the kernel does for a loop.
constexpr int MaxLinks = 40;

std::string DirectoryPart(const std::string& path) {
    std::size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

// A missing end is returned too, so a dangling link yields the name it points to; a loop yields
// the link reached after 40 hops.
std::string FileBehind(const std::string& hostPath) {
    std::string path = hostPath;
    for (int hop = 0; hop < MaxLinks; ++hop) {
        struct stat st {};
        if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
        char target[PATH_MAX];
        ssize_t length = readlink(path.c_str(), target, sizeof target - 1);
        if (length <= 0) return path;
        std::string next(target, static_cast<std::size_t>(length));
        path = next.front() == '/' ? next : DirectoryPart(path) + "/" + next;
    }
    return path;
}

// A set-id bit goes when the identity it lends has changed: 06755 becomes 0755 under another
// owner, 04755 under another group alone.
mode_t ModeInPlaceOf(mode_t oldMode, bool sameOwner, bool sameGroup) {
    mode_t mode = oldMode & 07777;
    if (!sameOwner) mode &= ~static_cast<mode_t>(S_ISUID | S_ISGID);
    if (!sameGroup) mode &= ~static_cast<mode_t>(S_ISGID);
    return mode;
}

void TakeOver(int fd, const struct stat& old) {
    if (fchown(fd, old.st_uid, old.st_gid) != 0) {
        // Without privilege the owner stays ours; a member may still keep the group.
        [[maybe_unused]] int groupKept = fchown(fd, static_cast<uid_t>(-1), old.st_gid);
    }
    struct stat now {};
    if (fstat(fd, &now) != 0) now = old;
    // The mode is set last because fchown may clear the set-id bits.
    fchmod(fd, ModeInPlaceOf(old.st_mode, now.st_uid == old.st_uid, now.st_gid == old.st_gid));
}

}  // namespace dos::replaced
