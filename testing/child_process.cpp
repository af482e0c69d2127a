/*
 * Forks a test's body with its standard output on a pipe, and gives that body ways to make memory,
 * descriptors or a chosen system call run out or fail. RunInChild reads the output to its end
 * before it collects the exit status. The descriptor limit and the filter act on the calling
 * process and nothing here lifts them, so they are set inside the body.
 */
#include "testing/child_process.h"

#include <linux/audit.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <new>

namespace testing_support {

ChildResult RunInChild(const std::function<int()>& body) {
    int fds[2];
    if (pipe(fds) != 0) std::abort();
    // Text still buffered here would be copied by the fork and written again, into the pipe, when
    // the child's exit() flushes.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        dup2(fds[1], STDOUT_FILENO);
        close(fds[1]);
        std::exit(body());
    }
    // The read below sees the end of input only once every write end is closed, this one included.
    // Waiting for the child before reading could hang, as a child that fills the pipe blocks until
    // it is drained.
    close(fds[1]);
    ChildResult result;
    char buffer[4096];
    ssize_t n;
    while ((n = read(fds[0], buffer, sizeof buffer)) > 0) result.output.append(buffer, n);
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    // A child ended by SIGABRT (6) gives 134.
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
    // With 0 to 4 open, dup gives 5 and the limit becomes 5: descriptors already open keep
    // working.
    rlimit limit{static_cast<rlim_t>(lowestFree), static_cast<rlim_t>(lowestFree)};
    return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

bool RefuseSystemCalls(long call, unsigned argument, std::uint32_t mask, std::uint32_t value, int errnoValue) {
#if defined(__x86_64__)
    if (argument >= 6) return false;
    // Jump operands count instructions to skip: another call number skips 4, to the final allow,
    // so an added instruction means recounting them.
    sock_filter program[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, arch)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, AUDIT_ARCH_X86_64, 1, 0),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, static_cast<std::uint32_t>(call), 0, 4),
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS,
                 static_cast<std::uint32_t>(offsetof(seccomp_data, args) + argument * sizeof(std::uint64_t))),
        BPF_STMT(BPF_ALU | BPF_AND | BPF_K, mask),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, value, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | (static_cast<std::uint32_t>(errnoValue) & SECCOMP_RET_DATA)),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    sock_fprog filter{static_cast<unsigned short>(std::size(program)), program};
    // Without no_new_privs the kernel refuses a filter from an unprivileged process, so it is set
    // first.
    return prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           syscall(SYS_seccomp, SECCOMP_SET_MODE_FILTER, 0, &filter) == 0;
#else
    static_cast<void>(call);
    static_cast<void>(argument);
    static_cast<void>(mask);
    static_cast<void>(value);
    static_cast<void>(errnoValue);
    return false;
#endif
}

}  // namespace testing_support
