/*
 * Runs the finished hookdemo program as a child process and checks its output and exit code from
 * outside. The local runner goes through the shell, which does the redirections, while
 * testing_support's runner sets limits on file size and address space. Which expectations are
 * compiled in depends on HOOKDEMO_JUMP_WRITER.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

#include "hookdemo/heap_patch.h"
#include "testing/program_run.h"

namespace {

struct ProgramRun {
    std::string output;
    // Stays -1 when no shell could be started or the shell did not exit normally, so it matches no
    // expected code.
    int exitCode = -1;
};

// Runs a program through the shell with the given redirection of its output.
ProgramRun RunProgram(const std::string& program, const std::string& redirection) {
    std::string command = "'" + program + "' " + redirection;
    ProgramRun run;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return run;
    char buffer[256];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) run.output.append(buffer, n);
    int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

const std::string Hookdemo = SUITE_BIN_DIR "/hookdemo";
const std::string NoJumpWriterLine =
    "hookdemo: cannot take over the heap routines: no jump is written for this processor architecture\r\n";

// Both streams are read: the whole output is the two lines and nothing else.
TEST(HookdemoProgram, PrintsExactlyTheTwoAnnouncementsAndEndsWithZero) {
    ProgramRun run = RunProgram(Hookdemo, "2>&1");
#if HOOKDEMO_JUMP_WRITER
    EXPECT_EQ(run.output, "got to my getmem\r\ngot to my freemem\r\n");
    EXPECT_EQ(run.exitCode, 0);
#else
    EXPECT_EQ(run.output, NoJumpWriterLine);
    EXPECT_EQ(run.exitCode, 1);
#endif
}

TEST(HookdemoProgram, WithoutAJumpWriterSaysSoAndEndsWithOne) {
    ProgramRun run = RunProgram(HOOKDEMO_WITHOUT_JUMPS, "2>&1");
    EXPECT_EQ(run.output, NoJumpWriterLine);
    EXPECT_EQ(run.exitCode, 1);
}

#if HOOKDEMO_JUMP_WRITER
TEST(HookdemoProgram, OutputThatCannotBeWrittenIsTheWriteErrorStop) {
    // Every write to /dev/full fails with a no-space error; nothing reaches the pipe from standard
    // output, so only the code is compared.
    EXPECT_EQ(RunProgram(Hookdemo, ">/dev/full").exitCode, 101);
    // Output to a file that may not grow past 10 bytes fails as on a full disk.
    testing_support::ProgramRun limited;
    limited.program = "hookdemo";
    // The first announcement is 18 bytes with its line end, so the limit falls inside it.
    limited.fileSizeLimit = 10;
    EXPECT_EQ(testing_support::RunProgram(limited).exitCode, 101);
}

TEST(HookdemoProgram, AnAddressSpaceWithoutRoomForTheHeapIsTheHeapOverflowStop) {
    if (testing_support::AddressSanitizerBuild) GTEST_SKIP() << "its shadow memory needs more address space";
    testing_support::ProgramRun limited;
    limited.program = "hookdemo";
    limited.addressSpaceLimit = 10 << 20;
    testing_support::ProgramResult run = testing_support::RunProgram(limited);
    EXPECT_EQ(run.exitCode, 203);
    // rfind from position 0 finds the text only at the very start; the address after it is left
    // unchecked.
    EXPECT_EQ(run.output.rfind("Runtime error 203 at ", 0), 0u) << run.output;
}
#endif

}  // namespace
