// The start of every program beside an empty C program: each program's
// shortest run as a whole process, which is mostly exec, loading and its own
// start-up before and after main.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "testing/goals.h"
#include "testing/side_by_side.h"
#include "testing/spawned_program.h"

namespace {

constexpr double MostOverEmpty = 1.5;

// A program's shortest run and the exit code it ends with.
struct ShortestRun {
    const char* program;
    std::vector<std::string> args;
    int exitCode;
    bool outputClosed = false;
};

const ShortestRun Runs[] = {
    {"kestral", {}, 0},                // the usage
    {"heaptest", {"x", "x", "x"}, 1},  // refused parameters
    {"helpgen", {}, 101, true},        // its first line cannot be written
    {"hookdemo", {}, 0},               // its whole run
    {"demoshell", {}, 1},              // no terminal to run in
    {"korvand", {}, 0},                // installed, then the end of input at its prompt
};

void BM_StartBesideEmptyProgram(benchmark::State& state, const ShortestRun& run) {
    testing_support::Spawned program{{testing_support::SuiteProgram(run.program)}};
    program.argv.insert(program.argv.end(), run.args.begin(), run.args.end());
    program.outputClosed = run.outputClosed;
    testing_support::Spawned empty{{std::string(SUITE_LEAST_DIR) + "/empty_program"}};
    testing_support::SideBySide(
        state,
        [&] {
            if (testing_support::RunSpawned(program) != run.exitCode) state.SkipWithError("unexpected exit code");
        },
        [&] { testing_support::RunSpawned(empty); }, MostOverEmpty);
}

}  // namespace

int main(int argc, char** argv) {
    for (const ShortestRun& run : Runs) {
        benchmark::RegisterBenchmark((std::string("BM_StartBesideEmptyProgram/") + run.program).c_str(),
                                     BM_StartBesideEmptyProgram, run)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(201);
    }
    return testing_support::RunBenchmarksWithGoals(argc, argv);
}
