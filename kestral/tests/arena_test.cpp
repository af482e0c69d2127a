/*
 * Tests the arena from two sides: a whole add run in a child process under an address space limit,
 * and the room count by direct calls of ArenaAlloc and ArenaFree.
 */
#include "kestral/arena.h"

#include <sys/resource.h>

#include <gtest/gtest.h>

#include "kestral/library.h"
#include "kestral/tests/unit_image.h"
#include "testing/child_process.h"
#include "testing/program_run.h"
#include "testing/scratch_dir.h"

namespace kestral_test {
namespace {

// The arena takes only the memory of what it loads: under a limit of the
// address space far below the arena's capacity, a small library still loads.
TEST(Arena, ALibraryLoadsUnderAnAddressSpaceLimit) {
    if (testing_support::AddressSanitizerBuild) {
        GTEST_SKIP() << "the address sanitizer's shadow memory needs more address space";
    }
    testing_support::ScratchDir dir;
    dir.Write("LIB.TPL", Join({BuildUnit({.name = "A"}), BuildUnit({.name = "B", .codeSize = 100})}));
    dir.Write("C.TPU", BuildUnit({.name = "C", .codeSize = 50}));
    testing_support::ChildResult child = testing_support::RunInChild([&] {
        rlimit limit{2000000 * 1024L, 2000000 * 1024L};
        // Exit code 126 tells a limit that could not be set from a run that ended through Fatal,
        // which gives 1.
        if (setrlimit(RLIMIT_AS, &limit) != 0) return 126;
        return kestral::Run({dir / "LIB.TPL", "/+", dir / "C.TPU"}, {.outputFd = 1}).exitCode;
    });
    EXPECT_EQ(child.exitCode, 0) << child.output;
    EXPECT_EQ(child.output.find("Insufficient memory"), std::string::npos) << child.output;
    EXPECT_EQ(dir.Read("LIB.TPL"), Join({BuildUnit({.name = "A"}), BuildUnit({.name = "B", .codeSize = 100}),
                                         BuildUnit({.name = "C", .codeSize = 50})}));
}

TEST(Arena, RoomIsCountedInWholeParagraphsAndGivenBack) {
    kestral::UnitArena arena;
    arena.SetCapacity(100);  // 96 usable
    kestral::Output out{-1};
    // 81 bytes round up to six paragraphs of 16, which is all the usable room.
    kestral::ArenaAlloc(out, arena, 81);  // 96
    EXPECT_EQ(arena.FreeBytes, 0);
    kestral::ArenaFree(arena, 32);
    kestral::ArenaAlloc(out, arena, 32);
    EXPECT_EQ(arena.FreeBytes, 0);
    // Even one byte needs a whole paragraph, and none is left. A line that cannot be written to
    // descriptor -1 also ends in a RunStop.
    EXPECT_THROW(kestral::ArenaAlloc(out, arena, 1), kestral::RunStop);
}

}  // namespace
}  // namespace kestral_test
