#pragma once
// Writing a whole buffer to a file descriptor.
#include <cstddef>
#include <string_view>

namespace rts {

// Writes every byte, again where a write was cut short or interrupted by a
// signal. Returns how many bytes were written: fewer than given when a write
// failed (errno tells why) or wrote nothing. A descriptor set non-blocking
// stops the writing where it is full (errno EAGAIN).
[[nodiscard]] std::size_t WriteAll(int fd, std::string_view bytes);

// As WriteAll, but waits where a descriptor set non-blocking is full, as a
// blocking one would: a pipe or terminal shared with a program that set it
// non-blocking takes every line once its reader catches up.
[[nodiscard]] std::size_t WriteAllWaiting(int fd, std::string_view bytes);

}  // namespace rts
