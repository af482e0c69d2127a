#pragma once
// Helpers for tests that look at and patch machine code of the test program.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hookdemo_test {

std::vector<std::uint8_t> CodeAt(std::uintptr_t at, std::size_t count);

// The protection of the mapping holding the address, as /proc/self/maps shows
// it ("r-xp"), or empty when no mapping holds it.
std::string ProtectionOf(std::uintptr_t at);

// A read-and-execute page holding the given code, more than 4 GiB away from
// `near`, so that no near jump from there reaches it; 0 when none could be mapped.
std::uintptr_t FarCodePage(std::uintptr_t near, const std::vector<std::uint8_t>& code);

template <typename Function>
std::uintptr_t AddressOf(Function* function) {
    return reinterpret_cast<std::uintptr_t>(function);
}

}  // namespace hookdemo_test
