/*
 * Checks on the test program's own GetMem and FreeMem that the routines are found, diverted and
 * put back byte for byte. The patch state is shared by the whole process, so the fixture locates
 * the routines before a test and removes any jumps after it. Tests that call through the jumps, or
 * that restrict what the process may do, run in a child; its exit code tells which check failed,
 * and its output is compared with the expected announcements.
 */
#include "hookdemo/heap_patch.h"

#include <gtest/gtest.h>

#include <string>

#include "hookdemo/tests/code_fixtures.h"
#include "platform/rts/heap.h"
#include "testing/child_process.h"

namespace {

using hookdemo::BranchKind;
using hookdemo::HeapPatch;
using hookdemo::HeapRoutine;
using hookdemo::PatchStatus;
using hookdemo::RoutineCode;
using hookdemo_test::AddressOf;
using hookdemo_test::CodeAt;
using hookdemo_test::FileBytesAt;
using testing_support::RunInChild;

// Only the first room bytes are code; anything after them in the array is zero fill.
std::vector<std::uint8_t> Saved(const RoutineCode& routine) {
    return {routine.saved.begin(), routine.saved.begin() + routine.room};
}

// Decodes what is in memory now, not the saved copy. The entry goes along because a near jump
// holds its target relative to its own address.
hookdemo::Branch BranchAtEntry(const RoutineCode& routine) {
    std::vector<std::uint8_t> code = CodeAt(routine.entry, routine.room);
    return hookdemo::DecodeBranch(code, routine.entry);
}

// Each test starts with the routines located and leaves them unpatched.
class HeapPatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        PatchStatus status = hookdemo::LocateHeapRoutines();
        if (status == PatchStatus::NoJumpWriter) GTEST_SKIP() << "no jump writer on this architecture";
        ASSERT_EQ(status, PatchStatus::Done);
    }
    void TearDown() override {
        // A test that stops at a failed ASSERT, or ends while patched as the last one does, would
        // otherwise hand its jumps on to the next test.
        if (HeapPatch().patched) {
            ASSERT_EQ(hookdemo::UnpatchHeapRoutines(), PatchStatus::Done);
        }
    }
};

// SetUp has already located the routines; they are unpatched here, so this second call really
// allocates and releases again between the two readings of the free memory.
TEST_F(HeapPatchTest, LocatingFindsTheEntriesFromTheCallsAndLeavesTheHeapAsFound) {
    std::size_t free = rts::MemAvail();
    std::size_t largest = rts::MaxAvail();
    ASSERT_EQ(hookdemo::LocateHeapRoutines(), PatchStatus::Done);
    EXPECT_EQ(rts::MemAvail(), free);
    EXPECT_EQ(rts::MaxAvail(), largest);
    EXPECT_EQ(HeapPatch().scratch, nullptr);

    EXPECT_EQ(HeapPatch().alloc.entry, AddressOf(rts::GetMem));
    EXPECT_EQ(HeapPatch().release.entry, AddressOf(rts::FreeMem));
    for (const RoutineCode* routine : {&HeapPatch().alloc, &HeapPatch().release}) {
        EXPECT_EQ(routine->room, hookdemo::MaxJumpBytes);
        EXPECT_EQ(Saved(*routine), CodeAt(routine->entry, routine->room));
        // Memory and the saved copy would also agree if both held a jump, so the executable file
        // serves as the independent reference.
        EXPECT_EQ(Saved(*routine), FileBytesAt(routine->entry, routine->room)) << "not the code as built";
    }
}

TEST_F(HeapPatchTest, PatchingJumpsToTheReplacementsAndUnpatchingRestoresTheSavedBytes) {
    ASSERT_EQ(hookdemo::PatchHeapRoutines(hookdemo::MyGetMem, hookdemo::MyFreeMem), PatchStatus::Done);
    struct Expected {
        const RoutineCode& routine;
        HeapRoutine replacement;
    };
    for (const Expected& e : {Expected{HeapPatch().alloc, hookdemo::MyGetMem},
                              Expected{HeapPatch().release, hookdemo::MyFreeMem}}) {
        hookdemo::Branch jump = BranchAtEntry(e.routine);
        EXPECT_EQ(jump.kind, BranchKind::Jump);
        EXPECT_EQ(jump.target, AddressOf(e.replacement));
        EXPECT_EQ(hookdemo_test::ProtectionOf(e.routine.entry), "r-xp");
    }

    ASSERT_EQ(hookdemo::UnpatchHeapRoutines(), PatchStatus::Done);
    for (const RoutineCode* routine : {&HeapPatch().alloc, &HeapPatch().release}) {
        EXPECT_EQ(CodeAt(routine->entry, routine->room), Saved(*routine));
        EXPECT_EQ(CodeAt(routine->entry, routine->room), FileBytesAt(routine->entry, routine->room));
        EXPECT_EQ(hookdemo_test::ProtectionOf(routine->entry), "r-xp");
    }
}

// Codes the child ends with when a check inside it fails.
enum ChildFailure {
    // Starts at 2 because the children return 1 when the patching itself goes wrong, and 0 is
    // success.
    NoBlock = 2,
    AllocationNotMade,
    NotPatchedAgain,
    PointerNotCleared,
    ReleaseNotMade,
    ProtectionNotRestored,
};

// In a child: one allocation and one release through the patched routines,
// checking that the real routines did the work and the jumps came back.
int AllocateAndReleaseThroughJumps(std::uintptr_t allocTarget) {
    std::size_t free = rts::MemAvail();
    void* block = nullptr;
    rts::GetMem(block, 8);
    if (block == nullptr) return NoBlock;
    // An 8-byte request must lower the free memory by exactly 8, which shows that the real GetMem
    // ran and not just the announcement.
    if (rts::MemAvail() != free - 8) return AllocationNotMade;
    // MyGetMem took the jumps out to reach the real routine, so finding the target here again
    // shows that it wrote them back before returning.
    if (BranchAtEntry(HeapPatch().alloc).target != allocTarget) return NotPatchedAgain;
    rts::FreeMem(block, 8);
    if (block != nullptr) return PointerNotCleared;
    if (rts::MemAvail() != free) return ReleaseNotMade;
    // Each replacement wrote the code four times; the pages are as they were.
    for (const RoutineCode* routine : {&HeapPatch().alloc, &HeapPatch().release}) {
        if (hookdemo_test::ProtectionOf(routine->entry) != "r-xp") return ProtectionNotRestored;
    }
    return 0;
}

TEST_F(HeapPatchTest, EachCallAnnouncesItselfOnceAndTheRealRoutineDoesTheWork) {
    // The child has its own copy of the code, so its jumps never reach the parent, whose routines
    // stay unpatched.
    auto result = RunInChild([] {
        if (hookdemo::PatchHeapRoutines(hookdemo::MyGetMem, hookdemo::MyFreeMem) != PatchStatus::Done) return 1;
        return AllocateAndReleaseThroughJumps(AddressOf(hookdemo::MyGetMem));
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "got to my getmem\r\ngot to my freemem\r\n");
}

TEST_F(HeapPatchTest, ReplacementOutOfNearReachIsReachedThroughTheAbsoluteJump) {
    // A far page holding an absolute jump on to MyGetMem stands in for a far replacement.
    hookdemo::JumpCode onward = hookdemo::JumpTo(0, AddressOf(hookdemo::MyGetMem));
    std::vector<std::uint8_t> stub(onward.bytes.begin(), onward.bytes.begin() + onward.length);
    std::uintptr_t far = hookdemo_test::FarCodePage(HeapPatch().alloc.entry, stub);
    if (far == 0) GTEST_SKIP() << "no page could be mapped out of near reach";

    auto result = RunInChild([far] {
        auto farAlloc = reinterpret_cast<HeapRoutine>(far);
        if (hookdemo::PatchHeapRoutines(farAlloc, hookdemo::MyFreeMem) != PatchStatus::Done) return 1;
        // Makes sure the long form was chosen; the allocation alone would not tell which jump led
        // to the stub.
        if (BranchAtEntry(HeapPatch().alloc).length != hookdemo::AbsoluteJumpBytes) return 1;
        // The expected target is the far page, not MyGetMem, because a replacement writes back the
        // targets given to the last patch.
        return AllocateAndReleaseThroughJumps(far);
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "got to my getmem\r\ngot to my freemem\r\n");
}

// The filter lets the jump be written but refuses the second mprotect, so WriteCode reports
// failure with the jump already in memory. PatchHeapRoutines must then put the saved bytes back,
// which works because making the pages writable is still allowed.
TEST_F(HeapPatchTest, JumpWrittenButCodeNotSetBackLeavesBothRoutinesUnpatched) {
    // Kept apart from the child's failure codes 1 and 2, so that a missing filter skips the test
    // instead of failing it.
    constexpr int NoFilter = 77;
    auto result = RunInChild([] {
        if (!hookdemo_test::RefuseSettingCodeBack()) return NoFilter;
        if (hookdemo::PatchHeapRoutines(hookdemo::MyGetMem, hookdemo::MyFreeMem) != PatchStatus::CodeNotWritable) {
            return 1;
        }
        for (const RoutineCode* routine : {&HeapPatch().alloc, &HeapPatch().release}) {
            if (CodeAt(routine->entry, routine->room) != Saved(*routine)) return 2;
        }
        return 0;
    });
    if (result.exitCode == NoFilter) GTEST_SKIP() << "no seccomp filter could be installed";
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "");
}

// Capturing again now would save the jump as if it were the routine's own code, and unpatching
// could no longer bring the real routine back. The copy taken before patching is what the saved
// bytes are held against.
TEST_F(HeapPatchTest, LocatingWhilePatchedKeepsTheSavedBytes) {
    std::vector<std::uint8_t> saved = Saved(HeapPatch().alloc);
    ASSERT_EQ(hookdemo::PatchHeapRoutines(hookdemo::MyGetMem, hookdemo::MyFreeMem), PatchStatus::Done);
    ASSERT_EQ(hookdemo::LocateHeapRoutines(), PatchStatus::Done);
    EXPECT_EQ(Saved(HeapPatch().alloc), saved);
}

}  // namespace
