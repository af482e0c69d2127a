/*
 * Patches real machine code inside the test process and calls it to see which body runs. Assembly
 * fixtures give routines of known length; CaptureRoutine records their first bytes, JumpFor picks
 * a jump that fits, WriteJump places it and RestoreRoutine puts the recorded bytes back. The
 * fixtures are shared by the tests, so a test that patches one must restore it before it ends, or
 * later captures would save the jump instead of the original code.
 */
#include "hookdemo/routine_patch.h"

#include <gtest/gtest.h>

#include "hookdemo/tests/code_fixtures.h"

#if defined(__x86_64__)

// Routines of exact lengths, with the symbol sizes the patcher reads.
asm(R"(
    .pushsection .text
    .globl hookdemo_fixture_one_byte
    .type hookdemo_fixture_one_byte, @function
hookdemo_fixture_one_byte:
    ret
    .size hookdemo_fixture_one_byte, . - hookdemo_fixture_one_byte

    .globl hookdemo_fixture_eight_bytes
    .type hookdemo_fixture_eight_bytes, @function
hookdemo_fixture_eight_bytes:
    mov $7, %eax
    nop
    nop
    ret
    .size hookdemo_fixture_eight_bytes, . - hookdemo_fixture_eight_bytes

    .globl hookdemo_fixture_sixteen_bytes
    .type hookdemo_fixture_sixteen_bytes, @function
hookdemo_fixture_sixteen_bytes:
    mov $16, %eax
    .fill 10, 1, 0x90
    ret
    .size hookdemo_fixture_sixteen_bytes, . - hookdemo_fixture_sixteen_bytes
    .popsection
)");

// The return value tells which body ran: 7 and 16 are the fixtures' own, 42 and 99 the
// replacements'. The one-byte routine sets no result and is only captured, not called.
extern "C" int hookdemo_fixture_one_byte();
extern "C" int hookdemo_fixture_eight_bytes();
extern "C" int hookdemo_fixture_sixteen_bytes();

namespace {

using hookdemo::CaptureRoutine;
using hookdemo::JumpCode;
using hookdemo::PatchStatus;
using hookdemo::RoutineCode;
using hookdemo_test::AddressOf;
using hookdemo_test::CodeAt;

int ReturnsFortyTwo() { return 42; }

// The code of a routine that returns 99: mov eax, 99; ret.
const std::vector<std::uint8_t> ReturnNinetyNine = {0xB8, 99, 0, 0, 0, 0xC3};

int Call(int (*routine)()) {
    // Through a volatile pointer, so the compiler cannot know what is called.
    int (*volatile through)() = routine;
    return through();
}

TEST(RoutinePatch, CaptureSavesTheFirstBytesWithinTheRoutine) {
    RoutineCode eight;
    ASSERT_EQ(CaptureRoutine(AddressOf(hookdemo_fixture_eight_bytes), eight), PatchStatus::Done);
    // The mov takes 5 bytes, the two nops 2 and the ret 1, which makes 8, below the limit of 14,
    // so room is the whole routine.
    EXPECT_EQ(eight.room, 8u);
    EXPECT_EQ(CodeAt(AddressOf(hookdemo_fixture_eight_bytes), 8),
              std::vector<std::uint8_t>(eight.saved.begin(), eight.saved.begin() + 8));

    RoutineCode sixteen;
    ASSERT_EQ(CaptureRoutine(AddressOf(hookdemo_fixture_sixteen_bytes), sixteen), PatchStatus::Done);
    // 5 + 10 + 1 bytes make 16, but no jump needs more than 14, so room stops there.
    EXPECT_EQ(sixteen.room, hookdemo::MaxJumpBytes);

    RoutineCode tooShort;
    // One byte cannot hold even the 5-byte near jump.
    EXPECT_EQ(CaptureRoutine(AddressOf(hookdemo_fixture_one_byte), tooShort), PatchStatus::RoutineTooShort);
    // A data object has no function symbol to take a length from.
    static int notCode = 0;
    EXPECT_EQ(CaptureRoutine(reinterpret_cast<std::uintptr_t>(&notCode), tooShort), PatchStatus::LengthUnknown);
}

TEST(RoutinePatch, NearJumpRunsTheReplacementAndRestoringBringsTheRoutineBack) {
    RoutineCode routine;
    ASSERT_EQ(CaptureRoutine(AddressOf(hookdemo_fixture_eight_bytes), routine), PatchStatus::Done);
    JumpCode jump;
    ASSERT_EQ(hookdemo::JumpFor(routine, AddressOf(ReturnsFortyTwo), jump), PatchStatus::Done);
    ASSERT_EQ(jump.length, hookdemo::NearJumpBytes);

    ASSERT_EQ(hookdemo::WriteJump(routine, jump), PatchStatus::Done);
    // The page must be written to place the jump; afterwards it is executable and no longer
    // writable.
    EXPECT_EQ(hookdemo_test::ProtectionOf(routine.entry), "r-xp");
    EXPECT_EQ(Call(hookdemo_fixture_eight_bytes), 42);

    ASSERT_EQ(hookdemo::RestoreRoutine(routine), PatchStatus::Done);
    EXPECT_EQ(hookdemo_test::ProtectionOf(routine.entry), "r-xp");
    EXPECT_EQ(Call(hookdemo_fixture_eight_bytes), 7);
}

TEST(RoutinePatch, TargetOutOfReachTakesTheAbsoluteJumpWhereItFits) {
    std::uintptr_t far = hookdemo_test::FarCodePage(AddressOf(hookdemo_fixture_sixteen_bytes), ReturnNinetyNine);
    if (far == 0) GTEST_SKIP() << "no page could be mapped out of near reach";

    RoutineCode shortRoutine;
    ASSERT_EQ(CaptureRoutine(AddressOf(hookdemo_fixture_eight_bytes), shortRoutine), PatchStatus::Done);
    JumpCode jump;
    // Capture accepted these 8 bytes because a near jump fits; the 14-byte absolute form does not,
    // so the refusal comes only once the target is known.
    EXPECT_EQ(hookdemo::JumpFor(shortRoutine, far, jump), PatchStatus::RoutineTooShort);

    RoutineCode routine;
    ASSERT_EQ(CaptureRoutine(AddressOf(hookdemo_fixture_sixteen_bytes), routine), PatchStatus::Done);
    ASSERT_EQ(hookdemo::JumpFor(routine, far, jump), PatchStatus::Done);
    ASSERT_EQ(jump.length, hookdemo::AbsoluteJumpBytes);
    ASSERT_EQ(hookdemo::WriteJump(routine, jump), PatchStatus::Done);
    EXPECT_EQ(Call(hookdemo_fixture_sixteen_bytes), 99);
    ASSERT_EQ(hookdemo::RestoreRoutine(routine), PatchStatus::Done);
    EXPECT_EQ(Call(hookdemo_fixture_sixteen_bytes), 16);
}

}  // namespace

#endif
