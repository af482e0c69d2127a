#pragma once
// Holds a library exclusively while a run changes it: from before it is
// found and loaded until its new file is in place, so a second run that
// changes it waits and then loads what the first one wrote.
#include <string_view>

namespace kestral {

class LibraryLock {
public:
    LibraryLock() = default;
    ~LibraryLock();
    LibraryLock(const LibraryLock&) = delete;
    LibraryLock& operator=(const LibraryLock&) = delete;

    // Waits until no other run holds the library of the DOS name libraryName
    // (its .TPL), or of unitFileName (its .TPU) where there is no .TPL, then
    // holds it until the end of this object. What is held is the directory
    // the library's file lies in, a symbolic link followed, so the lock needs
    // no file of its own and outlives the library file being replaced.
    void Hold(std::string_view libraryName, std::string_view unitFileName);

private:
    int fd_ = -1;
};

}  // namespace kestral
