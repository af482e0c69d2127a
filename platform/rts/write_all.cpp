#include "platform/rts/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rts/internal/descriptor_cookie.h"

namespace rts {
namespace {

std::size_t WriteAllOf(int fd, std::string_view bytes, bool waitWhenFull) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && waitWhenFull && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // A reader that has gone, or another failure, shows in the next write.
            pollfd writable{.fd = fd, .events = POLLOUT, .revents = 0};
            if (poll(&writable, 1, -1) < 0 && errno != EINTR) break;
            continue;
        }
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

// The write function of a waiting output stream.
ssize_t WriteToWaitingStream(void* cookie, const char* bytes, std::size_t size) {
    const std::size_t done = WriteAllOf(internal::DescriptorOf(cookie), std::string_view(bytes, size), true);
    return done == 0 && size > 0 ? -1 : static_cast<ssize_t>(done);
}

}  // namespace

std::size_t WriteAll(int fd, std::string_view bytes) { return WriteAllOf(fd, bytes, true); }

std::size_t WriteWithoutWaiting(int fd, std::string_view bytes) { return WriteAllOf(fd, bytes, false); }

std::FILE* OpenWaitingOutputStream(int fd) {
    const cookie_io_functions_t functions{
        .read = nullptr, .write = WriteToWaitingStream, .seek = nullptr, .close = nullptr};
    std::FILE* stream = fopencookie(internal::CookieOf(fd), "w", functions);
    // Buffered as the C library buffers its standard output: by lines for a
    // terminal, else in blocks.
    if (stream != nullptr && isatty(fd)) std::setvbuf(stream, nullptr, _IOLBF, BUFSIZ);
    return stream;
}

}  // namespace rts
