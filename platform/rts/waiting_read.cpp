#include "platform/rts/waiting_read.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace rts {
namespace {

// The read function of a waiting input stream, whose cookie is its descriptor.
ssize_t ReadForWaitingStream(void* cookie, char* bytes, std::size_t size) {
    const int fd = static_cast<int>(reinterpret_cast<std::intptr_t>(cookie));
    for (;;) {
        const ssize_t n = ReadWaiting(fd, bytes, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

}  // namespace

ssize_t ReadWaiting(int fd, void* bytes, std::size_t size) {
    for (;;) {
        const ssize_t n = read(fd, bytes, size);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
        // The end of input, a hang-up or an error shows in the next read.
        pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
        if (poll(&readable, 1, -1) < 0) return -1;
    }
}

std::FILE* OpenWaitingInputStream(int fd) {
    const cookie_io_functions_t functions{
        .read = ReadForWaitingStream, .write = nullptr, .seek = nullptr, .close = nullptr};
    return fopencookie(reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)), "r", functions);
}

}  // namespace rts
