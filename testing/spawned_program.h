#pragma once
// One whole run of a program as a process, as a user pays for it: exec,
// start-up, the work and the exit, with its output thrown away.
#include <string>
#include <vector>

namespace testing_support {

struct Spawned {
    std::vector<std::string> argv;    // argv[0] is the program's path
    std::string input = "/dev/null";  // the file its standard input reads
    bool outputClosed = false;        // standard output closed rather than on /dev/null
};

// Runs the program and waits for it; its standard output (unless closed)
// and error go to /dev/null. The exit status, or 128 + the number of the signal that ended it.
int RunSpawned(const Spawned& run);

// The path of one of the suite's programs in the build.
std::string SuiteProgram(const std::string& name);

}  // namespace testing_support
