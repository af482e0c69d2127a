#include "testing/child_process.h"

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

namespace testing_support {

ChildResult RunInChild(const std::function<int()>& body) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        std::exit(body());
    }
    close(fds[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

namespace {

// Where every allocation is put, so that none can be left out as unused.
void* volatile lastAllocation = nullptr;

}  // namespace

void AllocateMoreThanAnyMemory() { lastAllocation = ::operator new(std::numeric_limits<std::size_t>::max() / 4); }

void AllocateUntilMemoryRunsOut() {
    for (;;) lastAllocation = new char[1000];
}

bool LeaveNoDescriptorFree() {
    int lowestFree = dup(STDOUT_FILENO);  // open in every child: its output
    if (lowestFree < 0) return false;
    close(lowestFree);
    rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

}  // namespace testing_support
