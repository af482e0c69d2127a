#include "platform/rts/write_all.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>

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

}  // namespace

std::size_t WriteAll(int fd, std::string_view bytes) { return WriteAllOf(fd, bytes, true); }

std::size_t WriteWithoutWaiting(int fd, std::string_view bytes) { return WriteAllOf(fd, bytes, false); }

}  // namespace rts
