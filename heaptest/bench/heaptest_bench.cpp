// heaptest on the EMS heap beside the same run on the run-time heap, and the
// cost of a dereference of a page that is already mapped.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "heaptest/emsheap/ems_heap.h"
#include "platform/ems/ems.h"
#include "testing/side_by_side.h"

namespace {

// One whole run of the program with its output thrown away.
void RunProgram(const char* useEms) {
    std::string program = std::string(SUITE_BIN_DIR) + "/heaptest";
    const char* argv[] = {program.c_str(), "7000", "2000", useEms, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::abort();
    }
    int status = 0;
    waitpid(pid, &status, 0);
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
}

// The run on the EMS heap side by side with the same run on the run-time heap.
void BM_HeaptestEmsBesideNormal(benchmark::State& state) {
    testing_support::SideBySide(
        state, [] { RunProgram("y"); }, [] { RunProgram("n"); });
}
BENCHMARK(BM_HeaptestEmsBesideNormal)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);

void BM_DerefOfMappedPage(benchmark::State& state) {
    ems::InstallDriver(ems::SettingsFromEnvironment());
    emsheap::EmsHeapStart();
    emsheap::EmsHeapOpen(10000000, 16384);
    emsheap::BlockPtr block = 0;
    emsheap::EmsGetBlock(block, 100);
    auto p = static_cast<emsheap::EmsPtr>(block);
    benchmark::DoNotOptimize(emsheap::EmsDeref(p));
    std::uint64_t driverCalls = ems::DriverCalls();
    std::uint64_t systemCalls = ems::SystemCalls();
    for (auto _ : state) benchmark::DoNotOptimize(emsheap::EmsDeref(p));
    auto perDeref = [&](std::uint64_t calls) {
        return benchmark::Counter(static_cast<double>(calls), benchmark::Counter::kAvgIterations);
    };
    state.counters["driver_calls"] = perDeref(ems::DriverCalls() - driverCalls);
    state.counters["system_calls"] = perDeref(ems::SystemCalls() - systemCalls);
    emsheap::EmsHeapClose();
}
BENCHMARK(BM_DerefOfMappedPage);

}  // namespace

BENCHMARK_MAIN();
