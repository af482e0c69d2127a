/*
 * Runs command lines through popen and collects the pipe's text until its end, before pclose reaps
 * the shell.
 */
#include "testing/shell_command.h"

#include <sys/wait.h>

#include <cstdio>

namespace testing_support {

ShellResult RunShell(const std::string& command) {
    ShellResult result;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
    const int status = pclose(pipe);
    // A shell that a signal ended gives -1, as does a popen that failed.
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

std::string ShellOutput(const std::string& command) { return RunShell("{ " + command + "; } 2>/dev/null").output; }

std::string ShellQuoted(std::string_view word) {
    std::string quoted = "'";
    // A quote closes the word, adds an escaped quote and reopens it: it's becomes 'it'\''s'.
    for (char c : word) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace testing_support
