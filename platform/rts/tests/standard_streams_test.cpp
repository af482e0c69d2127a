// A program started with standard streams closed: this test program itself,
// run again with some of them closed, probes what it finds.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr const char* ProbeVariable = "RTS_STREAMS_PROBE";

// What the probe finds, as its exit code: 0 when all is well, else the
// number of the first check that failed.
[[noreturn]] void Probe() {
    int file = open("/dev/null", O_RDWR | O_CLOEXEC);
    if (file <= 2) _exit(1);  // a file of ours took a standard stream's number
    char byte = 'x';
    errno = 0;
    if (write(STDOUT_FILENO, &byte, 1) != -1 || errno != EBADF) _exit(2);
    errno = 0;
    if (write(STDERR_FILENO, &byte, 1) != -1 || errno != EBADF) _exit(3);
    errno = 0;
    if (read(STDIN_FILENO, &byte, 1) != -1 || errno != EBADF) _exit(4);
    _exit(0);
}

TEST(StandardStreams, Probe) {
    if (std::getenv(ProbeVariable) == nullptr) GTEST_SKIP() << "run only by the other tests, with streams closed";
    Probe();
}

// Runs the probe in a new run of this program with the given streams closed.
int ProbeWithClosed(const std::vector<int>& closed) {
    pid_t pid = fork();
    if (pid == 0) {
        // The streams left open are made to fail too, as the probe expects of all three.
        for (int fd = 0; fd <= 2; ++fd) {
            int placeholder = open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
            dup2(placeholder, fd);
            if (placeholder > 2) close(placeholder);
        }
        for (int fd : closed) close(fd);
        setenv(ProbeVariable, "1", 1);
        execl("/proc/self/exe", "rts_tests", "--gtest_filter=StandardStreams.Probe", static_cast<char*>(nullptr));
        _exit(126);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

TEST(StandardStreams, ClosedOnesAreTakenByPlaceholdersThatFailLikeAClosedStream) {
    const std::vector<std::vector<int>> cases = {{0}, {1}, {2}, {0, 1}, {1, 2}, {0, 2}, {0, 1, 2}};
    for (const std::vector<int>& closed : cases) {
        EXPECT_EQ(ProbeWithClosed(closed), 0) << "closed: " << ::testing::PrintToString(closed);
    }
}

}  // namespace
