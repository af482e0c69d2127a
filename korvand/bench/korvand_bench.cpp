// Printing through the spooler on the simulated PC: 2 MiB sent by a
// foreground program through DOS to PRN with spooling on, in pieces of 512
// bytes as COPY sends them, and the printer hook's cost for one byte.
// The counters show the allocations made per byte printed.
#include <benchmark/benchmark.h>

#include "korvand/tests/allocation_count.h"
#include "korvand/tests/korvand_pc.h"

namespace {

using korvand_test::KorvandPc;

constexpr std::size_t PrintedBytes = 2u << 20;
constexpr std::uint16_t PieceBytes = 512;

void BM_Print2MiBToPrnWithSpoolingOn(benchmark::State& state) {
    const std::string data = korvand_test::RandomBytes(PrintedBytes, 20);
    std::uint64_t allocations = 0;
    for (auto _ : state) {
        KorvandPc k;
        k.Install();
        k.Foreground([&](pc::Process& p) {
            k.AltTab();
            std::uint16_t handle = 0;
            p.OpenFile("PRN", handle);
            const pc::FarPtr piece = p.GetMem(PieceBytes);
            const std::uint64_t before = korvand_test::AllocationCount();
            for (std::size_t at = 0; at < data.size(); at += PieceBytes) {
                for (std::uint16_t i = 0; i < PieceBytes; ++i) {
                    k.s.m.memory.SetByte(pc::FarAdd(piece, i), static_cast<std::uint8_t>(data[at + i]));
                }
                p.WriteFile(handle, piece, PieceBytes);
                k.s.m.Work(k.s.m.timer.Period());  // the copy's own work between pieces
            }
            allocations += korvand_test::AllocationCount() - before;
            p.CloseFile(handle);
            k.AltTab();
        });
        if (k.SpoolFile().size() != data.size()) state.SkipWithError("the spool file does not hold what was printed");
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * PrintedBytes));
    state.counters["allocs_per_byte"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations() * PrintedBytes));
}
BENCHMARK(BM_Print2MiBToPrnWithSpoolingOn)->Unit(benchmark::kMillisecond);

// One BIOS printer call with spooling on, below the flush threshold: the
// capture path alone.
void BM_CaptureOneByte(benchmark::State& state) {
    KorvandPc k;
    k.Install();
    korvand::SpoolerState& sp = k.Spooler();
    std::uint64_t allocations = 0;
    k.Foreground([&](pc::Process&) {
        k.AltTab();
        const std::uint64_t before = korvand_test::AllocationCount();
        for (auto _ : state) {
            pc::CallService(k.s.m, 0x17, {.ax = pc::WithAh(0x00, 'x')});
            if (sp.NextSlot > sp.FlushThreshold) sp.NextSlot = 1;  // emptied as a flush would, so no flush runs
        }
        allocations = korvand_test::AllocationCount() - before;
    });
    state.counters["allocs_per_byte"] =
        benchmark::Counter(static_cast<double>(allocations) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_CaptureOneByte);

}  // namespace

BENCHMARK_MAIN();
