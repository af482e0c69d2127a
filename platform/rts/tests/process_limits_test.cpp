// The limits a process is given end a program with its own messages: each
// case runs in a child, as the program it stands for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <string>

#include "platform/rts/exit.h"
#include "testing/child_process.h"
#include "testing/program_run.h"
#include "testing/scratch_dir.h"

namespace {

using testing_support::RunInChild;

TEST(ProcessLimits, AWritePastTheFileSizeLimitFailsAndTheProgramGoesOn) {
    testing_support::ScratchDir dir;
    testing_support::ChildResult child = RunInChild([&] {
        rlimit limit{10, 10};
        int fd = open((dir / "file").c_str(), O_WRONLY | O_CREAT, 0644);
        if (fd < 0 || setrlimit(RLIMIT_FSIZE, &limit) != 0) return 126;
        char bytes[100] = {};
        ssize_t first = write(fd, bytes, sizeof bytes);
        ssize_t second = write(fd, bytes, sizeof bytes);
        std::printf("%zd %zd %s\n", first, second, second < 0 && errno == EFBIG ? "EFBIG" : "?");
        return 0;
    });
    EXPECT_EQ(child.exitCode, 0);
    EXPECT_EQ(child.output, "10 -1 EFBIG\n");
}

// The address space the process holds now, in bytes.
long AddressSpaceInUse() {
    long pages = 0;
    std::ifstream("/proc/self/statm") >> pages;
    return pages * sysconf(_SC_PAGESIZE);
}

TEST(ProcessLimits, AnAllocationThatCannotBeMetIsTheHeapOverflowStopAfterTheExitActions) {
    if (testing_support::AddressSanitizerBuild)
        GTEST_SKIP() << "the address sanitizer reports a failed allocation itself";
    struct Case {
        const char* what;
        void (*allocate)();
    };
    const Case cases[] = {
        {"a block larger than any memory", testing_support::AllocateMoreThanAnyMemory},
        // Small blocks until the address space is used up: the exit actions
        // and the stop's line still run.
        {"the address space used up",
         [] {
             const long room = AddressSpaceInUse() + (16L << 20);
             rlimit limit{static_cast<rlim_t>(room), static_cast<rlim_t>(room)};
             if (setrlimit(RLIMIT_AS, &limit) != 0) std::_Exit(126);
             testing_support::AllocateUntilMemoryRunsOut();
         }},
    };
    for (const Case& c : cases) {
        testing_support::ChildResult child = RunInChild([&] {
            rts::AddExitAction([] { std::printf("exit action%s\n", rts::EndingWithRunError() ? " at a stop" : ""); });
            c.allocate();
            return 0;
        });
        EXPECT_EQ(child.exitCode, 203) << c.what;
        EXPECT_EQ(child.output.rfind("exit action at a stop\nRuntime error 203 at ", 0), 0u)
            << c.what << ": " << child.output;
    }
}

}  // namespace
