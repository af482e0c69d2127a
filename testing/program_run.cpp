#include "testing/program_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace testing_support {
namespace {

std::string Slurp(std::FILE* file) {
    std::string text;
    std::rewind(file);
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    return text;
}

}  // namespace

ProgramResult RunProgram(const ProgramRun& run) {
    // Temporary files rather than pipes, so a program that writes much while
    // the test waits can never block.
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (in == nullptr || out == nullptr || err == nullptr) std::abort();
    std::fwrite(run.input.data(), 1, run.input.size(), in);
    std::fflush(in);
    std::rewind(in);
    std::fflush(stdout);
    std::fflush(stderr);

    pid_t pid = fork();
    if (pid == 0) {
        if (dup2(fileno(in), STDIN_FILENO) < 0 || dup2(fileno(out), STDOUT_FILENO) < 0 ||
            dup2(fileno(err), STDERR_FILENO) < 0 || chdir(run.directory.c_str()) != 0) {
            _exit(127);
        }
        if (run.fileSizeLimit > 0) {
            std::signal(SIGXFSZ, SIG_IGN);
            rlimit limit{static_cast<rlim_t>(run.fileSizeLimit), static_cast<rlim_t>(run.fileSizeLimit)};
            if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
        }
        for (const std::string& setting : run.environment) {
            std::size_t equals = setting.find('=');
            if (equals == std::string::npos) {
                unsetenv(setting.c_str());
            } else {
                setenv(setting.substr(0, equals).c_str(), setting.substr(equals + 1).c_str(), 1);
            }
        }
        std::string path =
            run.program.find('/') == std::string::npos ? std::string(SUITE_BIN_DIR) + "/" + run.program : run.program;
        std::vector<std::string> words = run.args;
        std::vector<char*> argv{path.data()};
        for (std::string& word : words) argv.push_back(word.data());
        argv.push_back(nullptr);
        execv(path.c_str(), argv.data());
        _exit(125);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    ProgramResult result;
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.output = Slurp(out);
    result.errors = Slurp(err);
    std::fclose(in);
    std::fclose(out);
    std::fclose(err);
    return result;
}

}  // namespace testing_support
