// heaptest as a whole process on the EMS heap beside the same run on the
// run-time heap, from the smallest run up to the largest table, and the cost
// of a dereference of a page that is already mapped.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string>

#include "heaptest/emsheap/ems_heap.h"
#include "platform/ems/ems.h"
#include "testing/goals.h"
#include "testing/side_by_side.h"
#include "testing/spawned_program.h"

namespace {

// The EMS heap may cost a tenth more where a run is too short for anything
// but its set-up to show, and no more than the run-time heap from 1,000
// items up.
constexpr long ItemsForEvenRuns = 1000;

void RunHeaptest(const benchmark::State& state, const char* useEms) {
    testing_support::Spawned run{{testing_support::SuiteProgram("heaptest"), std::to_string(state.range(0)),
                                  std::to_string(state.range(1)), useEms}};
    if (testing_support::RunSpawned(run) != 0) std::abort();
}

void BM_HeaptestEmsBesideNormal(benchmark::State& state) {
    testing_support::SideBySide(
        state, [&] { RunHeaptest(state, "y"); }, [&] { RunHeaptest(state, "n"); },
        state.range(0) < ItemsForEvenRuns ? 1.1 : 1.0);
}
BENCHMARK(BM_HeaptestEmsBesideNormal)
    ->ArgNames({"items", "bytes"})
    ->Args({1, 1})
    ->Args({1000, 500})
    ->Args({7000, 1000})
    ->Args({7000, 2000})
    ->Args({3000, 4000})
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(61);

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

int main(int argc, char** argv) { return testing_support::RunBenchmarksWithGoals(argc, argv); }
