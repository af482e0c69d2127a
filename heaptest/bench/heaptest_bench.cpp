// heaptest on the EMS heap beside the same run on the run-time heap, and the
// cost of a dereference of a page that is already mapped.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "heaptest/emsheap/ems_heap.h"
#include "platform/ems/ems.h"

namespace {

// One whole run of the program with its output thrown away; the seconds it took.
double RunProgram(const char* useEms) {
    std::string program = std::string(SUITE_BIN_DIR) + "/heaptest";
    const char* argv[] = {program.c_str(), "7000", "2000", useEms, nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), &actions, nullptr, const_cast<char**>(argv), environ) != 0) {
        std::abort();
    }
    int status = 0;
    waitpid(pid, &status, 0);
    auto end = std::chrono::steady_clock::now();
    posix_spawn_file_actions_destroy(&actions);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) std::abort();
    return std::chrono::duration<double>(end - start).count();
}

void BM_Heaptest7000x2000(benchmark::State& state, const char* useEms) {
    for (auto _ : state) state.SetIterationTime(RunProgram(useEms));
}
BENCHMARK_CAPTURE(BM_Heaptest7000x2000, ems, "y")->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Heaptest7000x2000, normal, "n")->UseManualTime()->Unit(benchmark::kMillisecond);

// Both runs in turn in every iteration, so that both meet the same load.
void BM_HeaptestEmsOverNormal(benchmark::State& state) {
    double ems = 0;
    double normal = 0;
    for (auto _ : state) {
        double e = RunProgram("y");
        double n = RunProgram("n");
        ems += e;
        normal += n;
        state.SetIterationTime(e + n);
    }
    state.counters["ems_ms"] = benchmark::Counter(ems * 1000, benchmark::Counter::kAvgIterations);
    state.counters["normal_ms"] = benchmark::Counter(normal * 1000, benchmark::Counter::kAvgIterations);
    state.counters["ratio"] = ems / normal;
}
BENCHMARK(BM_HeaptestEmsOverNormal)->UseManualTime()->Unit(benchmark::kMillisecond);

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
