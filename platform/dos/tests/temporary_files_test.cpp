// A run ended by a signal, or through its exit actions, while it writes a
// temporary file leaves none behind.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "platform/dos/dos.h"
#include "platform/dos/tests/host_directory.h"
#include "platform/rts/exit.h"
#include "testing/child_process.h"
#include "testing/program_run.h"

namespace {

using dos_test::HostDirectory;

// Whether a temporary file for LIB.TPL is in the current directory.
bool TemporaryLeft() {
    DIR* dir = opendir(".");
    bool found = false;
    while (dirent* entry = readdir(dir)) found = found || std::string_view(entry->d_name).starts_with(".LIB.TPL.");
    closedir(dir);
    return found;
}

// A temporary file for LIB.TPL, half written; false when it cannot be made.
bool StartTemporary(dos::RecordFile& f) {
    return dos::RewriteTemporary(f, "LIB.TPL", 1) == dos::DosError::None &&
           dos::BlockWrite(f, "half", 4) == dos::DosError::None;
}

// In a child: a temporary file for LIB.TPL half written, then the signal.
// Returns how the child ended.
testing_support::ChildResult SignalWhileWriting(
    int signal, void (*before)() = [] {}) {
    return testing_support::RunInChild([signal, before] {
        before();
        dos::RecordFile f;
        if (!StartTemporary(f)) return 2;
        std::raise(signal);
        std::printf("went on\n");
        return 0;
    });
}

TEST_F(HostDirectory, ASignalThatEndsTheRunRemovesItsTemporaryFiles) {
    for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) {
        testing_support::ChildResult child = SignalWhileWriting(signal);
        EXPECT_EQ(child.exitCode, 128 + signal) << strsignal(signal);
        EXPECT_EQ(scratch_.Names(), (std::vector<std::string>{"long directory name", "readme", "units"}))
            << strsignal(signal);
    }
}

TEST_F(HostDirectory, ASignalKeepsWhatTheRunHadMadeOfIt) {
    // Ignored before: still ignored, and the file is the run's to finish.
    testing_support::ChildResult ignored = SignalWhileWriting(SIGHUP, [] { std::signal(SIGHUP, SIG_IGN); });
    EXPECT_EQ(ignored.exitCode, 0);
    EXPECT_EQ(ignored.output, "went on\n");

    // A handler of the program's own runs after the files are gone.
    testing_support::ChildResult handled =
        SignalWhileWriting(SIGTERM, [] { std::signal(SIGTERM, [](int) { _exit(TemporaryLeft() ? 41 : 40); }); });
    EXPECT_EQ(handled.exitCode, 40);
    EXPECT_EQ(scratch_.Names(), (std::vector<std::string>{"long directory name", "readme", "units"}));
}

// An end that unwinds nothing (a stop with an exit code, a run-time stop, an
// allocation that fails) removes the files through the exit actions.
TEST_F(HostDirectory, AnEndThroughTheExitActionsRemovesItsTemporaryFiles) {
    struct Case {
        const char* what;
        void (*end)();
        int exitCode;
    };
    const Case cases[] = {
        {"Halt", [] { rts::Halt(3); }, 3},
        {"a run-time stop", [] { rts::RunError(rts::DiskWriteError); }, 101},
        {"an allocation that fails", testing_support::AllocateMoreThanAnyMemory, 203},
    };
    for (const Case& c : cases) {
        if (c.exitCode == 203 && testing_support::AddressSanitizerBuild) continue;  // it reports the failure itself
        testing_support::ChildResult child = testing_support::RunInChild([&] {
            dos::RecordFile f;
            if (!StartTemporary(f)) return 2;
            c.end();
            return 0;
        });
        EXPECT_EQ(child.exitCode, c.exitCode) << c.what;
        EXPECT_EQ(scratch_.Names(), (std::vector<std::string>{"long directory name", "readme", "units"})) << c.what;
    }
}

}  // namespace
