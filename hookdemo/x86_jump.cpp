/*
 * Encodes a jump between two addresses and decodes branches back from bytes, sharing opcode
 * constants and the little-endian layout. JumpTo prefers the five-byte relative form and falls
 * back to a jump through a stored address; DecodeBranch accepts those two forms and the near call.
 * Nothing here touches the memory at the addresses: they are only numbers to calculate with.
 */
#include "hookdemo/x86_jump.h"

#include <limits>

namespace hookdemo {
namespace {

constexpr std::uint8_t OpCall = 0xE8;
constexpr std::uint8_t OpJump = 0xE9;
constexpr std::uint8_t OpIndirect = 0xFF;
constexpr std::uint8_t ModRmJumpRipRelative = 0x25;  // jmp [rip + disp32]

void PutLittleEndian(std::uint8_t* out, std::uint64_t value, std::size_t bytes) {
    for (std::size_t i = 0; i < bytes; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// The cast comes before the shift because a byte promoted to int could not be shifted by 32 or
// more.
std::uint64_t GetLittleEndian(const std::uint8_t* in, std::size_t bytes) {
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < bytes; ++i) value |= static_cast<std::uint64_t>(in[i]) << (8 * i);
    return value;
}

// Target of a rel32 branch of `length` bytes at `at` whose displacement is at in[1].
std::uintptr_t Rel32Target(const std::uint8_t* in, std::uintptr_t at, std::size_t length) {
    // Passing through int32_t extends the sign, so 0xFFFFEFFB becomes -0x1005 and the sum moves
    // backward.
    auto displacement = static_cast<std::int32_t>(static_cast<std::uint32_t>(GetLittleEndian(in + 1, 4)));
    return at + length + static_cast<std::uintptr_t>(static_cast<std::intptr_t>(displacement));
}

}  // namespace

JumpCode JumpTo(std::uintptr_t at, std::uintptr_t target) {
    JumpCode code;
    // Wrapping arithmetic, read as signed: the distance from the end of a near jump.
    auto displacement = static_cast<std::intptr_t>(target - (at + NearJumpBytes));
    if (displacement >= std::numeric_limits<std::int32_t>::min() &&
        displacement <= std::numeric_limits<std::int32_t>::max()) {
        code.bytes[0] = OpJump;
        PutLittleEndian(&code.bytes[1], static_cast<std::uint64_t>(displacement), 4);
        code.length = NearJumpBytes;
        return code;
    }
    code.bytes[0] = OpIndirect;
    code.bytes[1] = ModRmJumpRipRelative;
    // A zero displacement means the address is read right after these six bytes, so it must start
    // at bytes[6].
    PutLittleEndian(&code.bytes[2], 0, 4);
    PutLittleEndian(&code.bytes[6], target, 8);
    code.length = AbsoluteJumpBytes;
    return code;
}

Branch DecodeBranch(std::span<const std::uint8_t> code, std::uintptr_t at) {
    Branch branch;
    // Size is tested before the bytes are indexed, so an empty or short span falls through to
    // None.
    if (code.size() >= NearJumpBytes && (code[0] == OpCall || code[0] == OpJump)) {
        branch.kind = code[0] == OpCall ? BranchKind::Call : BranchKind::Jump;
        branch.length = NearJumpBytes;
        branch.target = Rel32Target(code.data(), at, NearJumpBytes);
    } else if (code.size() >= AbsoluteJumpBytes && code[0] == OpIndirect &&
               code[1] == ModRmJumpRipRelative && GetLittleEndian(&code[2], 4) == 0) {
        branch.kind = BranchKind::Jump;
        branch.length = AbsoluteJumpBytes;
        branch.target = static_cast<std::uintptr_t>(GetLittleEndian(&code[6], 8));
    }
    return branch;
}

}  // namespace hookdemo
