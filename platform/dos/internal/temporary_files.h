#pragma once
// Temporary files that a run is writing. Where the host's file system has
// files without a name, a temporary file has none until its commit, so that
// no end of the run leaves it behind, not even SIGKILL or a power cut. A file
// with a name is removed should the run end before it is committed or
// discarded, by an ending signal (rts::EndingSignals) or through its exit
// actions (Halt, a run-time stop).
#include <string>

namespace dos::temporary {

// Creates a new file without a name in the host directory. Returns the
// descriptor, or -1 with errno set: one NamelessRefused takes (EOPNOTSUPP,
// EISDIR or EINVAL) when the host or the directory's file system has no such
// files, or no way to name one later.
int CreateNameless(const std::string& directory);

// Whether an errno of CreateNameless says that no such file can be had
// there, rather than that no file at all can be made (a full disk, a
// directory the user may not write).
bool NamelessRefused(int errnoValue);

// Creates a new file from a mkostemp pattern (its last six characters
// "XXXXXX") and records it for removal on those signals, whose handlers it
// puts in front of the program's own. Returns the descriptor, or -1 with
// errno set.
int Create(std::string& pattern);

// Gives the file without a name open at fd a new name from a mkostemp
// pattern, recorded for removal as Create's is. Returns false with errno set
// when it cannot be named.
bool Name(int fd, std::string& pattern);

// The file is no longer the run's to remove (renamed into place or removed).
void Forget(const std::string& path);

}  // namespace dos::temporary
