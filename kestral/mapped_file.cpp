#include "kestral/mapped_file.h"

#include <setjmp.h>
#include <signal.h>
#include <sys/mman.h>

#include <algorithm>
#include <cstring>

namespace kestral {
namespace {

// Where a bus error during a guarded copy returns to; null outside one.
// Volatile, so that setting it around the copy is never optimized away.
sigjmp_buf* volatile copyInProgress = nullptr;
struct sigaction previousAction {};

void OnBusError(int, siginfo_t*, void*) {
    if (copyInProgress != nullptr) siglongjmp(*copyInProgress, 1);
    // Not a copy of ours: the fault happens again under the previous action.
    sigaction(SIGBUS, &previousAction, nullptr);
}

void HandleBusErrors() {
    static const bool installed = [] {
        struct sigaction action {};
        action.sa_sigaction = OnBusError;
        // Without SA_NODEFER the jump out of the handler would leave SIGBUS blocked.
        action.sa_flags = SA_SIGINFO | SA_NODEFER;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGBUS, &action, &previousAction) == 0;
    }();
    static_cast<void>(installed);
}

// memcpy that returns false on a bus error. Nothing with a destructor lives
// between the jump and its target.
bool GuardedCopy(void* to, const void* from, std::size_t count) {
    sigjmp_buf target;
    if (sigsetjmp(target, 0) != 0) {
        copyInProgress = nullptr;
        return false;
    }
    copyInProgress = &target;
    std::memcpy(to, from, count);
    copyInProgress = nullptr;
    return true;
}

}  // namespace

MappedFile::~MappedFile() {
    if (data_ != nullptr) munmap(const_cast<std::uint8_t*>(data_), bytes_);
}

bool MappedFile::Map(int fd, std::size_t bytes) {
    HandleBusErrors();
    if (bytes == 0) return true;
    void* p = mmap(nullptr, bytes, PROT_READ, MAP_PRIVATE, fd, 0);
    if (p == MAP_FAILED) return false;
    data_ = static_cast<const std::uint8_t*>(p);
    bytes_ = bytes;
    return true;
}

bool MappedFile::Read(std::size_t offset, void* to, std::size_t count) const {
    std::size_t mapped = offset < bytes_ ? std::min(count, bytes_ - offset) : 0;
    std::memset(static_cast<std::uint8_t*>(to) + mapped, 0, count - mapped);
    return mapped == 0 || GuardedCopy(to, data_ + offset, mapped);
}

}  // namespace kestral
