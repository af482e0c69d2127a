/*
 * Starts a program with posix_spawn, waits for it and turns the kernel's usage record into seconds
 * and MiB. The plain form is the costed one with all but the status dropped. A spawn or wait that
 * fails aborts the process, so no cost is returned for a run that did not happen.
 */
#include "testing/spawned_program.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace testing_support {

int RunSpawned(const Spawned& run) { return RunSpawnedCosted(run).status; }

SpawnedCost RunSpawnedCosted(const Spawned& run) {
    std::vector<char*> argv;
    // The pointers borrow from run, which outlives the call.
    for (const std::string& arg : run.argv) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, run.input.c_str(), O_RDONLY, 0);
    if (run.outputClosed) {
        posix_spawn_file_actions_addclose(&actions, STDOUT_FILENO);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // File actions run in the order added, so a relative input path is opened from the caller's
    // directory, before the change.
    if (!run.directory.empty()) posix_spawn_file_actions_addchdir_np(&actions, run.directory.c_str());
    pid_t pid = 0;
    // The error comes back as the return value, not in errno.
    int failed = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0) std::abort();
    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) std::abort();
    }
    auto seconds = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6;
    };
    // Linux gives ru_maxrss in KiB, hence the division by 1024.
    return {.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            .cpuSeconds = seconds(usage.ru_utime) + seconds(usage.ru_stime),
            .peakMiB = static_cast<double>(usage.ru_maxrss) / 1024};
}

std::string SuiteProgram(const std::string& name) { return std::string(SUITE_BIN_DIR) + "/" + name; }

}  // namespace testing_support
