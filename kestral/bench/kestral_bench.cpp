// List, extract, delete and add on a library of about 64 MiB, side by side
// with the least a safe rewrite must do: one read and one flushed write of
// the file (dd with conv=fsync). Prints each operation's time over the copy's.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "kestral/library.h"
#include "kestral/tests/unit_image.h"

namespace {
namespace fs = std::filesystem;
using kestral_test::Bytes;

constexpr std::size_t LibraryBytes = 64u << 20;

std::string UnitNameFor(std::size_t i) {
    std::string digits = std::to_string(i);
    return "U" + std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

struct Workplace {
    fs::path dir;
    int devNull = open("/dev/null", O_WRONLY);
    std::size_t units = 0;

    Workplace() {
        std::string d = (fs::temp_directory_path() / "kestral-bench-XXXXXX").string();
        if (mkdtemp(d.data()) == nullptr) std::abort();
        dir = d;
        std::ofstream lib(dir / "MASTER.TPL", std::ios::binary);
        std::size_t written = 0;
        for (; written < LibraryBytes; ++units) {
            Bytes unit = kestral_test::BuildUnit({.name = UnitNameFor(units), .uses = {"SYSTEM", "DOS"},
                                                  .codeSize = static_cast<std::uint16_t>(4000 + units * 7919 % 20000),
                                                  .sect3Size = static_cast<std::uint16_t>(units % 300),
                                                  .initDataSize = static_cast<std::uint16_t>(units * 31 % 2000),
                                                  .extraSymBytes = static_cast<std::uint16_t>(units * 13 % 3000),
                                                  .content = static_cast<std::uint8_t>(units)});
            lib.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
            written += unit.size();
        }
        Bytes added = kestral_test::BuildUnit({.name = "NEW", .codeSize = 30000});
        std::ofstream(dir / "NEW.TPU", std::ios::binary)
            .write(reinterpret_cast<const char*>(added.data()), static_cast<std::streamsize>(added.size()));
        if (chdir(dir.c_str()) != 0) std::abort();
        Restore();
    }
    ~Workplace() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // LIB.TPL as built, on disk.
    void Restore() const {
        fs::copy_file(dir / "MASTER.TPL", dir / "LIB.TPL", fs::copy_options::overwrite_existing);
        int fd = open((dir / "LIB.TPL").c_str(), O_RDONLY);
        fsync(fd);
        close(fd);
    }
    std::string MiddleUnit() const { return UnitNameFor(units / 2); }
    void Kestral(benchmark::State& state, const std::vector<std::string>& params) const {
        if (kestral::Run(params, {devNull}).exitCode != 0) state.SkipWithError("kestral failed");
    }
};

Workplace& Place() {
    static Workplace place;
    return place;
}

void CopyWithDd(benchmark::State& state) {
    for (auto _ : state) {
        if (std::system("dd if=LIB.TPL of=COPY.TPL bs=64k conv=fsync status=none") != 0) {
            state.SkipWithError("dd failed");
        }
    }
}

void List(benchmark::State& state) {
    for (auto _ : state) Place().Kestral(state, {"LIB"});
}

void Extract(benchmark::State& state) {
    for (auto _ : state) Place().Kestral(state, {"LIB", "/*", Place().MiddleUnit()});
}

void Delete(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Place().Restore();
        state.ResumeTiming();
        Place().Kestral(state, {"LIB", "/-", Place().MiddleUnit()});
    }
}

void Add(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        Place().Restore();
        state.ResumeTiming();
        Place().Kestral(state, {"LIB", "/+", "NEW"});
    }
}

BENCHMARK(CopyWithDd)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(List)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Extract)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Delete)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(Add)->UseRealTime()->Unit(benchmark::kMillisecond);

// Keeps each benchmark's mean time so the ratios can be printed at the end.
class RatioReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            if (run.iterations > 0) seconds[run.benchmark_name()] = run.real_accumulated_time / run.iterations;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> seconds;
};

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Place();
    std::printf("library: %zu units, %zu bytes\n", Place().units,
                static_cast<std::size_t>(fs::file_size(Place().dir / "LIB.TPL")));
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto copy = reporter.seconds.find("CopyWithDd/real_time");
    if (copy != reporter.seconds.end()) {
        for (const char* name : {"List", "Extract", "Delete", "Add"}) {
            auto it = reporter.seconds.find(std::string(name) + "/real_time");
            if (it != reporter.seconds.end()) std::printf("%-8s %.2f x copy\n", name, it->second / copy->second);
        }
    }
    benchmark::Shutdown();
}
