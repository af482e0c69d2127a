#pragma once
// Writing a whole buffer to a file descriptor.
#include <cstddef>
#include <cstdio>
#include <string_view>

namespace rts {

// Writes every byte, again where a write was cut short or interrupted by a
// signal, and waits where a descriptor set non-blocking is full, as a
// blocking one would: a pipe or terminal shared with a program that set it
// non-blocking takes every byte once its reader catches up. Returns how many
// bytes were written: fewer than given when a write failed (errno tells why)
// or wrote nothing.
[[nodiscard]] std::size_t WriteAll(int fd, std::string_view bytes);

// As WriteAll, but stops where a descriptor set non-blocking is full (errno
// EAGAIN): for a writer that has other work while its reader catches up.
[[nodiscard]] std::size_t WriteWithoutWaiting(int fd, std::string_view bytes);

// A stream for writing to fd whose every write goes through WriteAll, for a
// program that writes through the C library. It is buffered as standard
// output is (by lines for a terminal, else in blocks), so what else writes
// on fd flushes the C library's streams first (fflush(nullptr)), as the
// run-time's last line does. A failed write sets the stream's error
// indicator. nullptr when the stream cannot be made (memory ran out).
[[nodiscard]] std::FILE* OpenWaitingOutputStream(int fd);

}  // namespace rts
