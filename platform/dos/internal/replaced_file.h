#pragma once
// What a file written anew in place of another (RewriteTemporary) takes over
// from it: where it goes, and its owner, group and permissions.
#include <sys/stat.h>

#include <string>

namespace dos::replaced {

// The file a host path stands for: a symbolic link followed (link by link,
// a relative link from its own directory) to what it points at, even when
// that does not exist yet; any other path as it is.
std::string FileBehind(const std::string& hostPath);

// The permission bits a new file gets in place of one with mode oldMode when
// it keeps, or does not keep, the old owner and group: set-user-ID and
// set-group-ID never survive a change of owner, set-group-ID neither a
// change of group.
mode_t ModeInPlaceOf(mode_t oldMode, bool sameOwner, bool sameGroup);

// Gives the new file fd the owner and group of old where the system allows,
// and old's permissions as ModeInPlaceOf has them.
void TakeOver(int fd, const struct stat& old);

}  // namespace dos::replaced
