#pragma once
// Runs one of the suite's programs as a user would, for end-to-end tests.
#include <string>
#include <vector>

namespace testing_support {

struct ProgramRun {
    std::string program;             // name in the build's bin directory, e.g. "helpgen"
    std::vector<std::string> args;
    std::string directory = ".";     // where it runs
    std::string input;               // its standard input, then end of input
    long fileSizeLimit = 0;          // bytes a file may grow to (0: no limit); SIGXFSZ is ignored
    std::vector<std::string> environment;  // "NAME=VALUE" is set, a bare "NAME" removed, in order
};

struct ProgramResult {
    int exitCode = -1;  // the exit status, or 128 + signal number
    std::string output;  // standard output
    std::string errors;  // standard error
};

// A program named with a "/" is run from that path instead of the build's bin directory.
ProgramResult RunProgram(const ProgramRun& run);

}  // namespace testing_support
