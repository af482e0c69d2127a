#pragma once
// Reading and overwriting this program's own machine code.
#include <cstddef>
#include <cstdint>

namespace hookdemo {

// Bytes of code from `entry` to the end of the function that contains it, as
// the dynamic symbol table gives them (the program must export its symbols,
// e.g. be linked with -rdynamic); 0 when the function is not found there.
std::size_t CodeBytesFrom(std::uintptr_t entry);

// Overwrites count bytes of code at `at`. The page or pages are made writable
// for the write only and then set to read and execute, and the instruction
// cache is flushed for the range. False when the pages cannot be made
// writable (nothing is written then) or set back afterwards.
bool WriteCode(std::uintptr_t at, const std::uint8_t* bytes, std::size_t count);

}  // namespace hookdemo
