// The limits a process is given end a program with its own messages: each
// case runs in a child, as the program it stands for.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "testing/child_process.h"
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

}  // namespace
