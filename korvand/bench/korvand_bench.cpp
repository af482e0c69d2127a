// Printing through korvand as a user pays for it: a whole session from a
// pipe that prints a file with spooling off and another with spooling on,
// its processor time beside that of a checksum reading the same bytes, and
// its peak memory. Then, inside one process, 2 MiB sent by a foreground
// program through DOS to PRN with spooling on, in pieces of 512 bytes as
// COPY sends them, and the printer hook's cost for one byte, with the
// allocations made per byte printed.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "korvand/tests/allocation_count.h"
#include "korvand/tests/korvand_pc.h"
#include "testing/goals.h"
#include "testing/side_by_side.h"
#include "testing/spawned_program.h"

namespace {

namespace fs = std::filesystem;

// The session may take this many times the checksum's processor time, and
// stay under this much memory whatever it prints.
constexpr double MostOverChecksum = 8;
constexpr double MostPeakMiB = 16;

void WriteFile(const fs::path& path, const std::string& bytes) { std::ofstream(path, std::ios::binary) << bytes; }

// Random bytes written a mebibyte at a time: the benchmark's own peak stays
// small, and a spawned program's peak as the kernel counts it includes the
// peak of the process that spawned it.
void WriteRandomFile(const fs::path& path, std::size_t mebibytes, unsigned seed) {
    std::ofstream file(path, std::ios::binary);
    for (std::size_t i = 0; i < mebibytes; ++i) file << korvand_test::RandomBytes(std::size_t{1} << 20, seed + i);
}

std::string InPath(const std::string& program) {
    for (const char* dirs = std::getenv("PATH"); dirs != nullptr && *dirs != 0;) {
        const char* end = std::strchr(dirs, ':');
        const std::string dir(dirs, end != nullptr ? end : dirs + std::strlen(dirs));
        if (const std::string path = dir + "/" + program; access(path.c_str(), X_OK) == 0) return path;
        dirs = end != nullptr ? end + 1 : "";
    }
    return {};
}

// korvand from a pipe: COPY A.BIN PRN with spooling off, Alt+Tab, COPY B.BIN
// PRN into the spool buffer, Alt+Tab, EXIT. A.BIN reaches PRINTER.OUT and
// B.BIN SPOOL01.TMP. Beside it sha256sum reads A.BIN and B.BIN.
void BM_PrintOffThenOnBesideChecksum(benchmark::State& state) {
    const auto mebibytes = static_cast<std::size_t>(state.range(0));
    const std::size_t bytes = mebibytes << 20;
    const std::string checksum = InPath("sha256sum");
    if (checksum.empty()) {
        state.SkipWithError("sha256sum is not in PATH");
        return;
    }
    unsetenv("KORVAND_PRINTER");
    unsetenv("KORVAND_PRINTER_IDLE");
    const fs::path dir = fs::temp_directory_path() / ("korvand_bench." + std::to_string(getpid()));
    fs::create_directories(dir);
    WriteRandomFile(dir / "A.BIN", mebibytes, 1);
    WriteRandomFile(dir / "B.BIN", mebibytes, 1000);
    WriteFile(dir / "SESSION.TXT", "COPY A.BIN PRN\n\033\tCOPY B.BIN PRN\n\033\tEXIT\n");
    const testing_support::Spawned session{
        .argv = {testing_support::SuiteProgram("korvand")}, .input = dir / "SESSION.TXT", .directory = dir};
    const testing_support::Spawned sum{.argv = {checksum, "A.BIN", "B.BIN"}, .directory = dir};
    double peakMiB = 0;
    testing_support::SideBySideCosts(
        state,
        [&] {
            const testing_support::SpawnedCost cost = testing_support::RunSpawnedCosted(session);
            if (cost.status != 0 || fs::file_size(dir / "PRINTER.OUT") != bytes ||
                fs::file_size(dir / "SPOOL01.TMP") != bytes) {
                state.SkipWithError("the session did not print both files");
            }
            peakMiB = std::max(peakMiB, cost.peakMiB);
            return cost.cpuSeconds;
        },
        [&] { return testing_support::RunSpawnedCosted(sum).cpuSeconds; }, MostOverChecksum,
        [&] {
            fs::remove(dir / "PRINTER.OUT");
            fs::remove(dir / "SPOOL01.TMP");
        });
    testing_support::ReportFigure(state, "peak_mib", peakMiB, MostPeakMiB);
    fs::remove_all(dir);
}
BENCHMARK(BM_PrintOffThenOnBesideChecksum)
    ->ArgName("mib")
    ->Arg(10)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(15);
BENCHMARK(BM_PrintOffThenOnBesideChecksum)
    ->ArgName("mib")
    ->Arg(40)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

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

int main(int argc, char** argv) { return testing_support::RunBenchmarksWithGoals(argc, argv); }
