// A run ended by a signal, or through its exit actions, while it writes a
// temporary file leaves none behind: the file has no name while it is written
// where the host allows, and is named and removed at the end where not.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <strings.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/dos/internal/temporary_files.h"
#include "platform/dos/tests/host_directory.h"
#include "platform/rts/exit.h"
#include "testing/child_process.h"
#include "testing/program_run.h"

namespace {

using dos_test::HostDirectory;

const std::vector<std::string> NamesBefore = {"long directory name", "readme", "units"};

// Whether a temporary file for LIB.TPL (lib.tpl once that exists) is in the
// current directory.
bool TemporaryLeft() {
    DIR* dir = opendir(".");
    bool found = false;
    while (dirent* entry = readdir(dir)) found = found || strncasecmp(entry->d_name, ".lib.tpl.", 9) == 0;
    closedir(dir);
    return found;
}

// A temporary file for LIB.TPL, half written; false when it cannot be made.
bool StartTemporary(dos::RecordFile& f) {
    return dos::RewriteTemporary(f, "LIB.TPL", 1) == dos::DosError::None &&
           dos::BlockWrite(f, "half", 4) == dos::DosError::None;
}

// Whether the current directory's file system has files without a name (a
// network file system or an older overlay has none).
bool NamelessFilesHere() {
    const int fd = dos::temporary::CreateNameless(".");
    if (fd >= 0) close(fd);
    return fd >= 0;
}

// For a child: every request for a file without a name fails with errnoValue.
bool RefuseNamelessFiles(int errnoValue) {
    constexpr std::uint32_t Nameless = O_TMPFILE & ~O_DIRECTORY;
    return testing_support::RefuseSystemCalls(SYS_openat, 2, Nameless, Nameless, errnoValue);
}

// For a child: /proc is an empty directory, so no file without a name could
// ever be named.
bool HideProc() {
    return unshare(CLONE_NEWNS) == 0 && mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
           mount("tmpfs", "/proc", "tmpfs", 0, nullptr) == 0;
}

// What the host offers a temporary file, set up in a child; false when it
// cannot be set up here.
struct HostKind {
    const char* what;
    bool (*setUp)();
};

const HostKind HostKinds[] = {
    {"files without a name", [] { return true; }},
    {"a file system without them", [] { return RefuseNamelessFiles(EOPNOTSUPP); }},
    {"a kernel without them", [] { return RefuseNamelessFiles(EISDIR); }},
    {"a file system refusing them as invalid", [] { return RefuseNamelessFiles(EINVAL); }},
    // LeakSanitizer reads /proc as the run ends.
    {"no /proc to name them through", [] { return !testing_support::AddressSanitizerBuild && HideProc(); }},
};

// A child's exit code when its host kind cannot be set up.
constexpr int NotSetUp = 77;

// In a child on a host of the kind: a temporary file for LIB.TPL half
// written, then the signal. Returns how the child ended.
testing_support::ChildResult SignalWhileWriting(
    const HostKind& kind, int signal, void (*before)() = [] {}) {
    return testing_support::RunInChild([&kind, signal, before] {
        if (!kind.setUp()) return NotSetUp;
        before();
        dos::RecordFile f;
        if (!StartTemporary(f)) return 2;
        std::raise(signal);
        std::printf("went on\n");
        return 0;
    });
}

TEST_F(HostDirectory, ARunKilledOutrightLeavesNoTemporaryFile) {
    if (!NamelessFilesHere()) GTEST_SKIP() << "no files without a name here";
    Make("lib.tpl", "old");
    testing_support::ChildResult child = testing_support::RunInChild([] {
        dos::RecordFile f;
        if (!StartTemporary(f)) return 2;
        if (TemporaryLeft()) std::printf("named while written\n");
        std::fflush(stdout);
        std::raise(SIGKILL);
        return 0;
    });
    EXPECT_EQ(child.exitCode, 128 + SIGKILL);
    EXPECT_EQ(child.output, "");
    EXPECT_EQ(scratch_.Names(), (std::vector<std::string>{"lib.tpl", "long directory name", "readme", "units"}));
    EXPECT_EQ(scratch_.Read("lib.tpl"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

// A file without a name that cannot be named at its commit (here because
// /proc went away) is not put in place: the commit fails, the target stays
// as it was and nothing is left beside it.
TEST_F(HostDirectory, ACommitThatCannotNameItsFileLeavesTheTargetWhole) {
    if (!NamelessFilesHere()) GTEST_SKIP() << "no files without a name here";
    Make("lib.tpl", "old");
    testing_support::ChildResult child = testing_support::RunInChild([] {
        dos::RecordFile f;
        if (!StartTemporary(f)) return 2;
        if (!HideProc()) return NotSetUp;
        const bool committed = dos::CommitReplace(f) == dos::DosError::None;
        umount("/proc");  // for LeakSanitizer, which reads it as the run ends
        return committed ? 0 : 1;
    });
    if (child.exitCode == NotSetUp) GTEST_SKIP() << "/proc cannot be hidden here";
    EXPECT_EQ(child.exitCode, 1);
    EXPECT_EQ(scratch_.Names(), (std::vector<std::string>{"lib.tpl", "long directory name", "readme", "units"}));
    EXPECT_EQ(scratch_.Read("lib.tpl"), (std::vector<std::uint8_t>{'o', 'l', 'd'}));
}

// Where no file without a name can be had, the temporary file has a name of
// its own beside its target while it is written, and is put in place as well.
TEST_F(HostDirectory, WithoutFilesWithoutANameTheTemporaryFileIsNamedWhileWritten) {
    Make("lib.tpl", "old");
    ASSERT_EQ(chmod(Host("lib.tpl").c_str(), 0640), 0);
    const bool namelessHere = NamelessFilesHere();
    for (const HostKind& kind : HostKinds) {
        testing_support::ChildResult child = testing_support::RunInChild([&kind] {
            if (!kind.setUp()) return NotSetUp;
            dos::RecordFile f;
            if (!StartTemporary(f)) return 2;
            std::printf(TemporaryLeft() ? "named" : "nameless");
            return static_cast<int>(dos::CommitReplace(f));
        });
        if (child.exitCode == NotSetUp) continue;
        EXPECT_EQ(child.exitCode, 0) << kind.what;
        EXPECT_EQ(child.output, &kind == HostKinds && namelessHere ? "nameless" : "named") << kind.what;
        EXPECT_EQ(scratch_.Names(), (std::vector<std::string>{"lib.tpl", "long directory name", "readme", "units"}))
            << kind.what;
        EXPECT_EQ(scratch_.Read("lib.tpl"), (std::vector<std::uint8_t>{'h', 'a', 'l', 'f'})) << kind.what;
        struct stat st {};
        ASSERT_EQ(stat(Host("lib.tpl").c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0640u) << kind.what;
        scratch_.WriteText("lib.tpl", "old");
    }
}

TEST_F(HostDirectory, ASignalThatEndsTheRunRemovesItsTemporaryFiles) {
    for (const HostKind& kind : HostKinds) {
        for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGUSR1, SIGALRM, SIGXCPU}) {
            testing_support::ChildResult child = SignalWhileWriting(kind, signal);
            if (child.exitCode == NotSetUp) break;
            EXPECT_EQ(child.exitCode, 128 + signal) << kind.what << ": " << strsignal(signal);
            EXPECT_EQ(scratch_.Names(), NamesBefore) << kind.what << ": " << strsignal(signal);
        }
    }
}

TEST_F(HostDirectory, ASignalKeepsWhatTheRunHadMadeOfIt) {
    for (const HostKind& kind : HostKinds) {
        // Ignored before: still ignored, and the file is the run's to finish.
        testing_support::ChildResult ignored = SignalWhileWriting(kind, SIGHUP, [] { std::signal(SIGHUP, SIG_IGN); });
        if (ignored.exitCode == NotSetUp) continue;
        EXPECT_EQ(ignored.exitCode, 0) << kind.what;
        EXPECT_EQ(ignored.output, "went on\n") << kind.what;

        // A handler of the program's own runs after the files are gone.
        testing_support::ChildResult handled = SignalWhileWriting(
            kind, SIGTERM, [] { std::signal(SIGTERM, [](int) { _exit(TemporaryLeft() ? 41 : 40); }); });
        EXPECT_EQ(handled.exitCode, 40) << kind.what;
        EXPECT_EQ(scratch_.Names(), NamesBefore) << kind.what;
    }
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
    for (const HostKind& kind : HostKinds) {
        for (const Case& c : cases) {
            if (c.exitCode == 203 && testing_support::AddressSanitizerBuild) continue;  // it reports the failure itself
            testing_support::ChildResult child = testing_support::RunInChild([&] {
                if (!kind.setUp()) return NotSetUp;
                dos::RecordFile f;
                if (!StartTemporary(f)) return 2;
                c.end();
                return 0;
            });
            if (child.exitCode == NotSetUp) break;
            EXPECT_EQ(child.exitCode, c.exitCode) << kind.what << ": " << c.what;
            EXPECT_EQ(scratch_.Names(), NamesBefore) << kind.what << ": " << c.what;
        }
    }
}

}  // namespace
