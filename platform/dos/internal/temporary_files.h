#pragma once
// Temporary files that a run is writing: removed should the run end before
// they are committed or discarded, by SIGINT, SIGTERM, SIGHUP or SIGQUIT or
// through its exit actions (Halt, a run-time stop).
#include <string>

namespace dos::temporary {

// Creates a new file from a mkostemp pattern (its last six characters
// "XXXXXX") and records it for removal on those signals, whose handlers it
// puts in front of the program's own. Returns the descriptor, or -1 with
// errno set.
int Create(std::string& pattern);

// The file is no longer the run's to remove (renamed into place or removed).
void Forget(const std::string& path);

}  // namespace dos::temporary
