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
    std::string directory = {};       // where it runs; empty: where the benchmark runs
};

// What a whole run cost: its exit status as RunSpawned gives it, the
// processor time it used (user and system) and its peak resident memory.
// The kernel carries the spawning process's peak across exec, so the peak is
// at least the caller's own: an upper bound when the caller stays small.
struct SpawnedCost {
    int status = 0;
    double cpuSeconds = 0;
    double peakMiB = 0;
};

// Runs the program and waits for it; its standard output (unless closed)
// and error go to /dev/null. The exit status, or 128 + the number of the signal that ended it.
int RunSpawned(const Spawned& run);
SpawnedCost RunSpawnedCosted(const Spawned& run);

// The path of one of the suite's programs in the build.
std::string SuiteProgram(const std::string& name);

}  // namespace testing_support
