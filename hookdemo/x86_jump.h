#pragma once
// x86-64 machine code for the jumps written over a routine's entry, and the
// decoding of the direct branches this unit reads back.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace hookdemo {

// E9 and a 32-bit displacement from the end of the instruction.
inline constexpr std::size_t NearJumpBytes = 5;
// FF 25 00000000: jump through the 8-byte address that follows the instruction.
inline constexpr std::size_t AbsoluteJumpBytes = 14;
inline constexpr std::size_t MaxJumpBytes = AbsoluteJumpBytes;

struct JumpCode {
    std::array<std::uint8_t, MaxJumpBytes> bytes{};
    std::size_t length = 0;
};

// The jump to place at address `at` that goes to `target`: the near form when
// the displacement fits in 32 bits, the absolute form otherwise.
JumpCode JumpTo(std::uintptr_t at, std::uintptr_t target);

enum class BranchKind { None, Call, Jump };

struct Branch {
    BranchKind kind = BranchKind::None;
    std::uintptr_t target = 0;
    std::size_t length = 0;  // bytes of the instruction
};

// The direct branch at the start of code, which stands at address `at`:
// E8 rel32 (call), E9 rel32 (jump) or FF 25 00000000 abs64 (jump).
// Anything else, or too few bytes, is BranchKind::None.
Branch DecodeBranch(std::span<const std::uint8_t> code, std::uintptr_t at);

}  // namespace hookdemo
