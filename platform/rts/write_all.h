#pragma once
// Writing a whole buffer to a file descriptor.
#include <cstddef>
#include <string_view>

namespace rts {

// Writes every byte, again where a write was cut short or interrupted by a
// signal. Returns how many bytes were written: fewer than given when a write
// failed (errno tells why) or wrote nothing.
[[nodiscard]] std::size_t WriteAll(int fd, std::string_view bytes);

}  // namespace rts
