#pragma once
// Helpers for tests that look at and patch machine code of the test program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hookdemo_test {

std::vector<std::uint8_t> CodeAt(std::uintptr_t at, std::size_t count);

// The count bytes at `at` as the executable file of this program holds them,
// whatever was written over them in memory; empty when `at` does not lie in
// a segment that the program loaded from its file.
std::vector<std::uint8_t> FileBytesAt(std::uintptr_t at, std::size_t count);

// The protection of the mapping holding the address, as /proc/self/maps shows
// it ("r-xp"), or empty when no mapping holds it.
std::string ProtectionOf(std::uintptr_t at);

// A read-and-execute page holding the given code, more than 4 GiB away from
// `near`, so that no near jump from there reaches it; 0 when none could be mapped.
std::uintptr_t FarCodePage(std::uintptr_t near, const std::vector<std::uint8_t>& code);

// From now on in this process, every request to set memory to read and
// execute fails (a seccomp filter): code can still be made writable and
// written, but not set back. For a child process; false when refused.
bool RefuseSettingCodeBack();

template <typename Function>
std::uintptr_t AddressOf(Function* function) {
    return reinterpret_cast<std::uintptr_t>(function);
}

}  // namespace hookdemo_test
