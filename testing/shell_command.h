#pragma once
// Shell commands run by tests, and what they write.
#include <string>
#include <string_view>

namespace testing_support {

struct ShellResult {
    int status = -1;     // as the shell ended: 0 for success
    std::string output;  // standard output and standard error together
};

ShellResult RunShell(const std::string& command);
// What a shell command writes on standard output (its errors are dropped).
std::string ShellOutput(const std::string& command);
// A word the shell takes as it is, whatever characters it holds.
std::string ShellQuoted(std::string_view word);

}  // namespace testing_support
