/*
 * Forks a child that takes on the requested descriptors, limits and environment and then becomes
 * the program, while the parent keeps the temporary files that hold its input and output. Finish
 * reaps the child first and only then reads the files, so the output is complete. The process id
 * doubles as state: it is positive while there is a child to reap and -1 once Finish has done so,
 * which tells the destructor to leave it alone.
 */
#include "testing/program_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <thread>
#include <utility>

#include "platform/rts/ending_signals.h"
#include "testing/late_writer.h"

namespace testing_support {
namespace {

std::string Slurp(std::FILE* file) {
    std::string text;
    // The child shared this file's offset and left it where its writing ended, so reading has to
    // go back to the start.
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

[[noreturn]] void RunInChild(const ProgramRun& run, int input, std::FILE* out, std::FILE* err) {
    if (dup2(input, STDIN_FILENO) < 0 || dup2(fileno(out), STDOUT_FILENO) < 0 || dup2(fileno(err), STDERR_FILENO) < 0 ||
        chdir(run.directory.c_str()) != 0) {
        // Each stage that fails before the program starts has its own exit code: 127 for
        // descriptors and directory, 126 for limits, 125 for the exec itself.
        _exit(127);
    }
    // With its read end closed the pipe has no reader, so what the program writes fails with EPIPE
    // or raises SIGPIPE.
    int closed[2];
    if (run.outputClosed && (pipe(closed) != 0 || dup2(closed[1], STDOUT_FILENO) < 0 || close(closed[0]) != 0)) {
        _exit(127);
    }
    // As from a terminal: no ending signal ignored, whatever the test's own
    // parent ignores (SIGHUP under nohup).
    for (const int signal : rts::EndingSignals) std::signal(signal, SIG_DFL);
    // The test's own descriptors would hold numbers a limit counts.
    close_range(3, ~0u, 0);
    std::signal(SIGXFSZ, SIG_DFL);
    for (auto [resource, value] :
         {std::pair{RLIMIT_FSIZE, run.fileSizeLimit}, std::pair{RLIMIT_AS, run.addressSpaceLimit},
          std::pair{RLIMIT_NOFILE, run.openFileLimit}}) {
        // Soft and hard limit are the same, so an unprivileged program cannot raise its own.
        rlimit limit{static_cast<rlim_t>(value), static_cast<rlim_t>(value)};
        if (value > 0 && setrlimit(resource, &limit) != 0) _exit(126);
    }
    for (const std::string& setting : run.environment) {
        // The first '=' divides name from value: "A=b=c" sets A to "b=c", and "A=" sets it to
        // nothing.
        std::size_t equals = setting.find('=');
        if (equals == std::string::npos) {
            unsetenv(setting.c_str());
        } else {
            setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
        }
    }
    std::string path =
        run.program.find('/') == std::string::npos ? std::string(SUITE_BIN_DIR) + "/" + run.program : run.program;
    // execv wants mutable strings; words must not change once argv points into it.
    std::vector<std::string> words = run.args;
    std::vector<char*> argv{path.data()};
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    execv(path.c_str(), argv.data());
    _exit(125);
}

}  // namespace

StartedProgram::StartedProgram(const ProgramRun& run)
    : timeLimit_(run.timeLimit), in_(std::tmpfile()), out_(std::tmpfile()), err_(std::tmpfile()) {
    // Temporary files rather than pipes, so a program that writes much while
    // the test waits can never block.
    if (in_ == nullptr || out_ == nullptr || err_ == nullptr) std::abort();
    int lateInput[2] = {-1, -1};
    if (run.inputComesLate) {
        // The flag belongs to the open read end, so it survives dup2 and exec; the write end stays
        // blocking.
        if (pipe(lateInput) != 0 || fcntl(lateInput[0], F_SETFL, fcntl(lateInput[0], F_GETFL) | O_NONBLOCK) != 0) {
            std::abort();
        }
    } else {
        std::fwrite(run.input.data(), 1, run.input.size(), in_);
        std::fflush(in_);
        std::rewind(in_);
    }
    std::fflush(stdout);
    std::fflush(stderr);
    pid_ = fork();
    if (pid_ == 0) RunInChild(run, run.inputComesLate ? lateInput[0] : fileno(in_), out_, err_);
    if (run.inputComesLate) {
        // Only the child may hold the read end, or the late writer would never see that the
        // program has gone.
        close(lateInput[0]);
        lateInput_ = std::make_unique<LateWriter>(lateInput[1], run.input);
    }
}

StartedProgram::~StartedProgram() {
    if (pid_ > 0) {
        // Killing comes before the members are destroyed: a late writer stuck on a full pipe then
        // fails, and its join can end.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    std::fclose(in_);
    std::fclose(out_);
    std::fclose(err_);
}

void StartedProgram::Signal(int signal) const { kill(pid_, signal); }

ProgramResult StartedProgram::Finish() {
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::duration<double>(timeLimit_);
    int status = 0;
    rusage usage{};
    for (pid_t ended = 0; ended != pid_;) {
        // A time limit means polling every 5 ms; without one the call blocks. After a kill the
        // loop goes on until the child is reaped, giving 128 + 9 = 137.
        ended = wait4(pid_, &status, timeLimit_ > 0 ? WNOHANG : 0, &usage);
        if (ended < 0 && errno != EINTR) std::abort();
        if (ended == 0 && Clock::now() > deadline) kill(pid_, SIGKILL);
        if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    pid_ = -1;
    ProgramResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = Slurp(out_);
    result.errors = Slurp(err_);
    result.peakMemoryKiB = usage.ru_maxrss;
    return result;
}

ProgramResult RunProgram(const ProgramRun& run) { return StartedProgram(run).Finish(); }

}  // namespace testing_support
