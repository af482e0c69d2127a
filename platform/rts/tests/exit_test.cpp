/*
 * Checks how a program ends: the order of its exit actions, its exit code and the line a run-time
 * stop writes. Cases that end the process run their body in a child and compare its exit code and
 * captured output; the last one only formats lines in the test process itself.
 */
#include "platform/rts/exit.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

#include "testing/child_process.h"

namespace {

using testing_support::RunInChild;

TEST(ExitActions, RunInReverseOrderOnNormalEnd) {
    auto result = RunInChild([] {
        rts::AddExitAction([] { std::printf("first\n"); });
        rts::AddExitAction([] { std::printf("second\n"); });
        return 0;  // a normal end: return from the child's body through exit()
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "second\nfirst\n");
}

TEST(ExitActions, RunOnHaltWithTheExitCodeVisible) {
    auto result = RunInChild([] {
        rts::AddExitAction([] { std::printf("code %d\n", rts::ExitCode()); });
        rts::Halt(7);
        return 0;
    });
    EXPECT_EQ(result.exitCode, 7);
    EXPECT_EQ(result.output, "code 7\n");
}

TEST(ExitActions, ActionRegisteredDuringTheEndStillRuns) {
    auto result = RunInChild([] {
        rts::AddExitAction([] {
            std::printf("outer\n");
            // The outer action is popped before it runs, so this one becomes the back of the list
            // and the loop takes it next.
            rts::AddExitAction([] { std::printf("inner\n"); });
        });
        rts::Halt(0);
        return 0;
    });
    EXPECT_EQ(result.output, "outer\ninner\n");
}

TEST(RunError, RunsActionsFirstThenReportsWithTheErrorAsExitCode) {
    auto result = RunInChild([] {
        rts::AddExitAction([] { std::printf("restored%s\n", rts::EndingWithRunError() ? " after error" : ""); });
        rts::RunError(rts::DiskReadError);
        return 0;
    });
    EXPECT_EQ(result.exitCode, 100);
    // Searching backwards from position 0 can match only at the start, so this tests a prefix; the
    // address after it varies.
    ASSERT_EQ(result.output.rfind("restored after error\nRuntime error 100 at ", 0), 0u) << result.output;
    std::string tail = result.output.substr(result.output.find(" at ") + 4);
    // 4 hex digits, a colon, 4 more, a full stop and CR LF make 12.
    ASSERT_EQ(tail.size(), 12u) << tail;  // SSSS:OOOO.\r\n
    EXPECT_EQ(tail[4], ':');
    EXPECT_EQ(tail.substr(9), ".\r\n");
}

TEST(RunError, ALineTheOutputCannotTakeGoesToStandardError) {
    auto result = RunInChild([] {
        // Standard error is what the test reads; the output is a full device.
        if (dup2(STDOUT_FILENO, STDERR_FILENO) < 0 || !std::freopen("/dev/full", "w", stdout)) return 126;
        // Writes to /dev/full fail, so the stop turns to standard error, which dup2 has pointed at
        // the captured output.
        rts::RunError(rts::DiskWriteError);
        return 0;
    });
    EXPECT_EQ(result.exitCode, 101);
    EXPECT_EQ(result.output.rfind("Runtime error 101 at ", 0), 0u) << result.output;
}

TEST(RunError, PlaceIsTheSameForTheSameCallSite) {
    const void* place = reinterpret_cast<const void*>(&rts::Halt);
    EXPECT_EQ(rts::RunErrorLine(5, place), rts::RunErrorLine(5, place));
    // Both halves are masked to 16 bits and zero-padded, so the length is the same for every
    // address.
    EXPECT_EQ(rts::RunErrorLine(5, place).size(), std::string("Runtime error 5 at SSSS:OOOO.").size());
}

}  // namespace
