#include "platform/rts/waiting_read.h"

#include <poll.h>
#include <pthread.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rts/internal/descriptor_cookie.h"

namespace rts {
namespace {

// The read function of a waiting input stream, which reads on after a signal.
ssize_t ReadForWaitingStream(void* cookie, char* bytes, std::size_t size) {
    for (;;) {
        const ssize_t n = ReadWaiting(internal::DescriptorOf(cookie), bytes, size);
        if (n >= 0 || errno != EINTR) return n;
    }
}

// The seek function of a waiting input stream. With it the C library gives
// back what it read ahead of a file that others read on (a script and the
// commands after this program) when the program ends, as for standard input.
int SeekForWaitingStream(void* cookie, off64_t* position, int whence) {
    const off64_t reached = lseek64(internal::DescriptorOf(cookie), *position, whence);
    if (reached < 0) return -1;
    *position = reached;
    return 0;
}

// read(2) with mask, where one is given, as the signal mask: another reader
// of a shared pipe may have taken what a wait found, and a blocking read then
// waits as the wait did.
ssize_t ReadUnder(const sigset_t* mask, int fd, void* bytes, std::size_t size) {
    if (mask == nullptr) return read(fd, bytes, size);
    sigset_t callers;
    pthread_sigmask(SIG_SETMASK, mask, &callers);
    const ssize_t n = read(fd, bytes, size);
    const int readError = errno;
    pthread_sigmask(SIG_SETMASK, &callers, nullptr);
    errno = readError;
    return n;
}

}  // namespace

ssize_t ReadWaiting(int fd, void* bytes, std::size_t size, const sigset_t* waitMask) {
    // With a mask the wait comes first, so that no read waits with the
    // caller's signals held off.
    for (bool wait = waitMask != nullptr;; wait = true) {
        // The end of input, a hang-up or an error shows in the read after it.
        pollfd readable{.fd = fd, .events = POLLIN, .revents = 0};
        if (wait && ppoll(&readable, 1, nullptr, waitMask) < 0) return -1;
        const ssize_t n = ReadUnder(waitMask, fd, bytes, size);
        if (n >= 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return n;
    }
}

std::FILE* OpenWaitingInputStream(int fd) {
    const cookie_io_functions_t functions{
        .read = ReadForWaitingStream, .write = nullptr, .seek = SeekForWaitingStream, .close = nullptr};
    return fopencookie(internal::CookieOf(fd), "r", functions);
}

}  // namespace rts
