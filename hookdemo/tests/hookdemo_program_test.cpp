#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace {

struct ProgramRun {
    std::string output;
    int exitCode = -1;
};

// Runs hookdemo through the shell with the given redirection of its output.
ProgramRun RunHookdemo(const std::string& redirection) {
    std::string command = "'" SUITE_BIN_DIR "/hookdemo' " + redirection;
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

TEST(HookdemoProgram, PrintsExactlyTheTwoAnnouncementsAndEndsWithZero) {
    ProgramRun run = RunHookdemo("");
#if defined(__x86_64__)
    EXPECT_EQ(run.output, "got to my getmem\r\ngot to my freemem\r\n");
    EXPECT_EQ(run.exitCode, 0);
#else
    EXPECT_EQ(run.output.rfind("hookdemo: cannot take over the heap routines: ", 0), 0u) << run.output;
    EXPECT_EQ(run.exitCode, 1);
#endif
}

#if defined(__x86_64__)
TEST(HookdemoProgram, OutputThatCannotBeWrittenIsTheWriteErrorStop) {
    EXPECT_EQ(RunHookdemo(">/dev/full").exitCode, 101);
}
#endif

}  // namespace
