/*
 * Checks the jump encoder and the branch decoder against one table of addresses and fixed bytes.
 * The encoder must produce the bytes, and the decoder is fed the table's bytes rather than the
 * encoder's output, so an error made alike in both cannot cancel out. A further test covers a near
 * call and byte sequences that must be refused.
 */
#include "hookdemo/x86_jump.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <vector>

namespace {

using hookdemo::Branch;
using hookdemo::BranchKind;
using hookdemo::DecodeBranch;
using hookdemo::JumpTo;

using Bytes = std::vector<std::uint8_t>;

struct JumpCase {
    const char* name;
    std::uintptr_t at;
    std::uintptr_t target;
    Bytes expected;
};

constexpr std::uintptr_t High = 0x7f0000000000;
// Held in 64 bits so that MaxReach + 1 and MinReach - 1 step past the 32-bit range without
// overflowing.
constexpr std::int64_t MaxReach = std::numeric_limits<std::int32_t>::max();
constexpr std::int64_t MinReach = std::numeric_limits<std::int32_t>::min();

// The 5 is the near jump's length, as displacements count from its end. A negative one wraps as
// unsigned and still lands right: From(0x2000, -0x1005) gives 0x2005 - 0x1005 = 0x1000.
std::uintptr_t From(std::uintptr_t at, std::int64_t displacement) {
    return at + 5 + static_cast<std::uintptr_t>(displacement);
}

// The near rows hold target - (at + 5): for "forward", 0x2000 - 0x1005 = 0xFFB, stored low byte
// first as FB 0F 00 00. The rows one past either end differ from the farthest ones by a single
// byte of distance and must switch to the 14-byte form.
const std::vector<JumpCase>& JumpCases() {
    static const std::vector<JumpCase> cases = {
        {"forward", 0x1000, 0x2000, {0xE9, 0xFB, 0x0F, 0x00, 0x00}},
        {"backward", 0x2000, 0x1000, {0xE9, 0xFB, 0xEF, 0xFF, 0xFF}},
        {"to itself", 0x1000, 0x1000, {0xE9, 0xFB, 0xFF, 0xFF, 0xFF}},
        {"farthest forward", High, From(High, MaxReach), {0xE9, 0xFF, 0xFF, 0xFF, 0x7F}},
        {"farthest backward", High, From(High, MinReach), {0xE9, 0x00, 0x00, 0x00, 0x80}},
        {"one past forward", High, From(High, MaxReach + 1),
         {0xFF, 0x25, 0, 0, 0, 0, 0x05, 0x00, 0x00, 0x80, 0x00, 0x7F, 0x00, 0x00}},
        {"one past backward", High, From(High, MinReach - 1),
         {0xFF, 0x25, 0, 0, 0, 0, 0x04, 0x00, 0x00, 0x80, 0xFF, 0x7E, 0x00, 0x00}},
        {"far up", 0x1000, 0x7fff12345678,
         {0xFF, 0x25, 0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0xFF, 0x7F, 0x00, 0x00}},
    };
    return cases;
}

TEST(X86Jump, NearFormWithinReachAbsoluteFormBeyond) {
    for (const JumpCase& c : JumpCases()) {
        SCOPED_TRACE(c.name);
        hookdemo::JumpCode code = JumpTo(c.at, c.target);
        EXPECT_EQ(Bytes(code.bytes.begin(), code.bytes.begin() + code.length), c.expected);
    }
}

TEST(X86Jump, EveryJumpWrittenDecodesToItsTarget) {
    for (const JumpCase& c : JumpCases()) {
        SCOPED_TRACE(c.name);
        Branch branch = DecodeBranch(c.expected, c.at);
        EXPECT_EQ(branch.kind, BranchKind::Jump);
        EXPECT_EQ(branch.target, c.target);
        EXPECT_EQ(branch.length, c.expected.size());
    }
}

TEST(X86Jump, DecodesNearCallsAndRefusesEverythingElse) {
    // The displacement bytes read 0xFFFFEFFB, which is -0x1005 from the end at 0x2005.
    Branch call = DecodeBranch(Bytes{0xE8, 0xFB, 0xEF, 0xFF, 0xFF}, 0x2000);
    EXPECT_EQ(call.kind, BranchKind::Call);
    EXPECT_EQ(call.target, 0x1000u);
    EXPECT_EQ(call.length, 5u);

    const std::vector<Bytes> notBranches = {
        {},
        {0x55, 0x48, 0x89, 0xE5, 0xC3},                                // push rbp; mov rbp, rsp; ret
        {0xF3, 0x0F, 0x1E, 0xFA, 0x55},                                // endbr64; push rbp
        {0xE9, 0x00, 0x00, 0x00},                                      // near jump cut short
        {0xFF, 0x25, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7},                 // absolute jump cut short
        {0xFF, 0x25, 8, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8},              // address not right after
        {0xFF, 0x15, 0, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8},              // indirect call
    };
    for (const Bytes& bytes : notBranches) {
        EXPECT_EQ(DecodeBranch(bytes, 0x1000).kind, BranchKind::None) << bytes.size() << " bytes";
    }
}

}  // namespace
