// kestral as a whole process, each operation on a library of 64 MiB side by
// side with the least program doing the work that operation must do (see
// least_librarian.c): on a library of units with small symbol sections, and
// on one whose symbol sections are large. See testing/side_by_side.h for the
// counters reported.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kestral/tests/unit_image.h"
#include "testing/goals.h"
#include "testing/side_by_side.h"
#include "testing/spawned_program.h"

namespace {
namespace fs = std::filesystem;
using kestral_test::Bytes;

constexpr std::size_t LibraryBytes = 64u << 20;
std::string UnitNameFor(std::size_t i) {
    std::string digits = std::to_string(i);
    return "U" + std::string(digits.size() < 5 ? 5 - digits.size() : 0, '0') + digits;
}

void WriteFile(const fs::path& path, const Bytes& bytes) {
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void SyncFile(const fs::path& path) {
    int fd = open(path.c_str(), O_RDONLY);
    fsync(fd);
    close(fd);
}

// The shape of the i-th unit of a library.
using UnitShape = kestral_test::UnitSpec (*)(std::size_t i);

// Symbol sections of up to 1.5 KB beside code of 4 to 28 KB.
kestral_test::UnitSpec SmallSymbols(std::size_t i) {
    return {.name = UnitNameFor(i),
            .uses = {"SYSTEM", "DOS"},
            .codeSize = static_cast<std::uint16_t>(4000 + i * 7919 % 24000),
            .sect3Size = static_cast<std::uint16_t>(i % 300),
            .initDataSize = static_cast<std::uint16_t>(i * 31 % 2000),
            .extraSymBytes = static_cast<std::uint16_t>(i * 13 % 1500),
            .content = static_cast<std::uint8_t>(i)};
}

// Symbol sections of 6 to 26 KB beside code of 1 to 3 KB.
kestral_test::UnitSpec LargeSymbols(std::size_t i) {
    return {.name = UnitNameFor(i),
            .uses = {"SYSTEM", "DOS", "CRT", "PRINTER"},
            .codeSize = static_cast<std::uint16_t>(1000 + i * 7919 % 2000),
            .sect3Size = static_cast<std::uint16_t>(i % 300),
            .initDataSize = static_cast<std::uint16_t>(i * 31 % 1000),
            .extraSymBytes = static_cast<std::uint16_t>(6000 + i * 13 % 20000),
            .content = static_cast<std::uint8_t>(i)};
}

// A directory with the library as built (MASTER.TPL), the library the runs
// work on (LIB.TPL) and a unit to add (NEW.TPU).
struct LibraryPlace {
    fs::path dir;
    std::size_t units = 0;

    LibraryPlace(const fs::path& at, UnitShape shape) : dir(at) {
        fs::create_directory(dir);
        std::ofstream lib(dir / "MASTER.TPL", std::ios::binary);
        for (std::size_t written = 0; written < LibraryBytes; ++units) {
            Bytes unit = kestral_test::BuildUnit(shape(units));
            lib.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
            written += unit.size();
        }
        lib.close();
        WriteFile(dir / "NEW.TPU", kestral_test::BuildUnit({.name = "NEW", .codeSize = 30000}));
        Restore();
    }

    // LIB.TPL as built, on disk.
    void Restore() const {
        fs::copy_file(dir / "MASTER.TPL", dir / "LIB.TPL", fs::copy_options::overwrite_existing);
        SyncFile(dir / "LIB.TPL");
    }
    std::string MiddleUnit() const { return UnitNameFor(units / 2); }
};

struct Workplace {
    fs::path dir;
    LibraryPlace small;
    LibraryPlace large;

    static fs::path NewDirectory() {
        std::string d = (fs::temp_directory_path() / "kestral-bench-XXXXXX").string();
        if (mkdtemp(d.data()) == nullptr) std::abort();
        return d;
    }
    Workplace() : dir(NewDirectory()), small(dir / "small", SmallSymbols), large(dir / "large", LargeSymbols) {
        // Extracted units land in the current directory.
        if (chdir(dir.c_str()) != 0) std::abort();
    }
    ~Workplace() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

Workplace& Place() {
    static Workplace place;
    return place;
}

void Run(benchmark::State& state, std::vector<std::string> argv) {
    if (testing_support::RunSpawned({std::move(argv)}) != 0) state.SkipWithError("a run failed");
}

// An operation of kestral and the least program's run of the same work.
struct Operation {
    const char* name;
    const char* option;   // kestral's option, none for a listing
    const char* leastOp;  // the least program's operation
    bool changes;         // writes the library, which is put back as it was before each run
    bool onAddedFile;     // the option's argument: the unit to add, else the middle unit
    int iterations;
};

const Operation Operations[] = {
    {"List", nullptr, "list", false, false, 41},
    {"Extract", "/*", "extract", false, false, 41},
    {"Delete", "/-", "delete", true, false, 21},
    {"Add", "/+", "add", true, true, 21},
};

// Listing and extracting read every unit's header and symbols, where a
// process's start-up shows; a delete or an add is mostly the copy and its
// flush to disk.
constexpr double ReadingGoal = 1.25;
constexpr double WritingGoal = 1.05;

// kestral running the operation beside the least program, on the library of
// the benchmark's argument: 0 for small symbol sections, 1 for large ones.
void KestralBesideLeast(benchmark::State& state, const Operation& op) {
    const LibraryPlace& place = state.range(0) == 0 ? Place().small : Place().large;
    std::string lib = place.dir.filename().string() + "/LIB";
    std::vector<std::string> kestral{testing_support::SuiteProgram("kestral"), lib};
    std::vector<std::string> least{std::string(SUITE_LEAST_DIR) + "/least_librarian", op.leastOp, lib + ".TPL"};
    if (op.option != nullptr) {
        std::string arg = op.onAddedFile ? place.dir.filename().string() + "/NEW.TPU" : place.MiddleUnit();
        kestral.insert(kestral.end(), {op.option, arg});
        least.push_back(arg);
    }
    testing_support::SideBySide(
        state, [&] { Run(state, kestral); }, [&] { Run(state, least); }, op.changes ? WritingGoal : ReadingGoal,
        op.changes ? std::function<void()>([&] { place.Restore(); }) : std::function<void()>());
}

}  // namespace

int main(int argc, char** argv) {
    for (const LibraryPlace* place : {&Place().small, &Place().large}) {
        std::printf("library %s: %zu units, %zu bytes\n", place->dir.filename().c_str(), place->units,
                    static_cast<std::size_t>(fs::file_size(place->dir / "LIB.TPL")));
    }
    for (const Operation& op : Operations) {
        benchmark::RegisterBenchmark(op.name, KestralBesideLeast, op)
            ->ArgName("large_symbols")
            ->DenseRange(0, 1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond)
            ->Iterations(op.iterations);
    }
    return testing_support::RunBenchmarksWithGoals(argc, argv);
}
