#pragma once
// The cookie of a stream made with fopencookie over a file descriptor: the
// descriptor itself, so the stream needs nothing allocated beside it.
#include <cstdint>

namespace rts::internal {

inline void* CookieOf(int fd) { return reinterpret_cast<void*>(static_cast<std::intptr_t>(fd)); }

inline int DescriptorOf(void* cookie) { return static_cast<int>(reinterpret_cast<std::intptr_t>(cookie)); }

}  // namespace rts::internal
