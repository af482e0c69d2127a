// Each operation on a library of about 64 MiB side by side with the least
// program that does its work, and a lookup in a directory of 20,000 long
// names side by side with the same run in a directory holding only the
// library. See testing/side_by_side.h for the counters reported.
#include <fcntl.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "kestral/library.h"
#include "kestral/tests/unit_image.h"
#include "testing/side_by_side.h"

namespace {
namespace fs = std::filesystem;
using kestral_test::Bytes;

constexpr std::size_t LibraryBytes = 64u << 20;
constexpr std::size_t LongNames = 20000;
constexpr std::size_t PieceBytes = 1u << 20;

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

struct Workplace {
    fs::path dir;
    int devNull = open("/dev/null", O_WRONLY);
    std::size_t units = 0;

    Workplace() {
        std::string d = (fs::temp_directory_path() / "kestral-bench-XXXXXX").string();
        if (mkdtemp(d.data()) == nullptr) std::abort();
        dir = d;
        std::ofstream lib(dir / "MASTER.TPL", std::ios::binary);
        for (std::size_t written = 0; written < LibraryBytes; ++units) {
            Bytes unit = kestral_test::BuildUnit({.name = UnitNameFor(units),
                                                  .uses = {"SYSTEM", "DOS"},
                                                  .codeSize = static_cast<std::uint16_t>(4000 + units * 7919 % 20000),
                                                  .sect3Size = static_cast<std::uint16_t>(units % 300),
                                                  .initDataSize = static_cast<std::uint16_t>(units * 31 % 2000),
                                                  .extraSymBytes = static_cast<std::uint16_t>(units * 13 % 3000),
                                                  .content = static_cast<std::uint8_t>(units)});
            lib.write(reinterpret_cast<const char*>(unit.data()), static_cast<std::streamsize>(unit.size()));
            written += unit.size();
        }
        lib.close();
        WriteFile(dir / "NEW.TPU", kestral_test::BuildUnit({.name = "NEW", .codeSize = 30000}));

        // The directories of the lookup: the library, beside 20,000 long names or alone.
        Bytes small =
            kestral_test::Join({kestral_test::BuildUnit({.name = "A"}), kestral_test::BuildUnit({.name = "B"})});
        for (const char* sub : {"many", "alone"}) {
            fs::create_directory(dir / sub);
            WriteFile(dir / sub / "lib.tpl", small);
        }
        for (std::size_t i = 0; i < LongNames; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "longfilename_%05zu.txt", i);
            std::ofstream(dir / "many" / name);
        }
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
        SyncFile(dir / "LIB.TPL");
    }
    std::string MiddleUnit() const { return UnitNameFor(units / 2); }
    void Kestral(benchmark::State& state, const std::vector<std::string>& params, int wantedExit = 0) const {
        if (kestral::Run(params, {devNull}).exitCode != wantedExit) state.SkipWithError("kestral failed");
    }
};

Workplace& Place() {
    static Workplace place;
    return place;
}

// ---- The least each operation needs, in plain system calls ----------------

std::uint16_t Word(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }

struct UnitOnDisk {
    off_t offset = 0;
    std::uint32_t span = 0;
    std::string name;
};

// Reads each unit's header and symbol section with pread, most often in one;
// visit gets the unit and its symbols and returns false to stop.
template <class Visit>
void WalkUnits(int fd, Visit visit) {
    constexpr std::size_t FirstRead = 8192;
    std::vector<std::uint8_t> symbols(0x10000);
    off_t size = lseek(fd, 0, SEEK_END);
    for (off_t at = 0; at + 0x40 <= size;) {
        ssize_t got = pread(fd, symbols.data(), FirstRead, at);
        if (got < 0x40 || std::memcmp(symbols.data(), "TPU5", 4) != 0) return;
        std::uint16_t symSize = Word(&symbols[0x18]);
        if (symSize > got && pread(fd, symbols.data() + got, symSize - got, at + got) != symSize - got) std::abort();
        std::uint32_t span = 0;
        for (std::size_t field : {0x18, 0x1A, 0x1C, 0x1E}) span += 16 * ((Word(&symbols[field]) + 15u) / 16);
        std::uint16_t own = Word(&symbols[0x08]);
        UnitOnDisk unit{at, span, std::string(reinterpret_cast<const char*>(&symbols[own + 3]), symbols[own + 2])};
        if (!visit(unit, symbols.data())) return;
        at += span;
    }
}

void CopyRange(int from, off_t offset, off_t bytes, int to, std::vector<char>& piece) {
    while (bytes > 0) {
        ssize_t n = pread(from, piece.data(), static_cast<std::size_t>(std::min<off_t>(bytes, PieceBytes)), offset);
        if (n <= 0 || write(to, piece.data(), static_cast<std::size_t>(n)) != n) std::abort();
        offset += n;
        bytes -= n;
    }
}

// Writes a file beside target with write, flushes it, renames it over
// target and flushes the directory.
template <class Fill>
void ReplaceFile(const char* target, Fill fill) {
    std::string temp = std::string(".") + target + ".least";
    int fd = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<char> piece(PieceBytes);
    fill(fd, piece);
    if (fsync(fd) != 0 || close(fd) != 0 || rename(temp.c_str(), target) != 0) std::abort();
    int dirFd = open(".", O_RDONLY | O_DIRECTORY);
    fsync(dirFd);
    close(dirFd);
}

void LeastList() {
    int fd = open("LIB.TPL", O_RDONLY);
    WalkUnits(fd, [](const UnitOnDisk& unit, const std::uint8_t* symbols) {
        char row[400];
        int n = std::snprintf(row, sizeof row, "%-15s%6u%6u%6u", unit.name.c_str(), Word(symbols + 0x1A),
                              static_cast<unsigned>((Word(symbols + 0x1E) + Word(symbols + 0x20)) & 0xFFFF),
                              Word(symbols + 0x18));
        std::string line(row, static_cast<std::size_t>(n));
        std::uint16_t entry = Word(symbols + 0x08);
        for (char sep = ' '; (entry = Word(symbols + entry + 8 + symbols[entry + 2])) != 0; sep = ',') {
            line += sep == ' ' ? "   " : ",";
            line.append(reinterpret_cast<const char*>(symbols + entry + 3), symbols[entry + 2]);
        }
        line += "\r\n";
        if (write(Place().devNull, line.data(), line.size()) < 0) std::abort();
        return true;
    });
    close(fd);
}

UnitOnDisk FindOnDisk(int fd, const std::string& name) {
    UnitOnDisk found;
    WalkUnits(fd, [&](const UnitOnDisk& unit, const std::uint8_t*) {
        if (unit.name == name) found = unit;
        return unit.name != name;
    });
    return found;
}

void LeastExtract() {
    int fd = open("LIB.TPL", O_RDONLY);
    UnitOnDisk unit = FindOnDisk(fd, Place().MiddleUnit());
    std::string target = unit.name + ".TPU";
    ReplaceFile(target.c_str(),
                [&](int out, std::vector<char>& piece) { CopyRange(fd, unit.offset, unit.span, out, piece); });
    close(fd);
}

void LeastDelete() {
    int fd = open("LIB.TPL", O_RDONLY);
    UnitOnDisk unit = FindOnDisk(fd, Place().MiddleUnit());
    off_t size = lseek(fd, 0, SEEK_END);
    ReplaceFile("LIB.TPL", [&](int out, std::vector<char>& piece) {
        CopyRange(fd, 0, unit.offset, out, piece);
        CopyRange(fd, unit.offset + unit.span, size - unit.offset - unit.span, out, piece);
    });
    close(fd);
}

void LeastAdd() {
    int fd = open("LIB.TPL", O_RDONLY);
    int added = open("NEW.TPU", O_RDONLY);
    off_t end = 0;
    WalkUnits(fd, [&](const UnitOnDisk& unit, const std::uint8_t*) {
        end = unit.offset + unit.span;
        return true;
    });
    ReplaceFile("LIB.TPL", [&](int out, std::vector<char>& piece) {
        CopyRange(fd, 0, end, out, piece);
        CopyRange(added, 0, lseek(added, 0, SEEK_END), out, piece);
    });
    close(added);
    close(fd);
}

// ---- The benchmarks ---------------------------------------------------------

void List(benchmark::State& state) {
    testing_support::SideBySide(
        state, [&] { Place().Kestral(state, {"LIB"}); }, LeastList);
}

void Extract(benchmark::State& state) {
    testing_support::SideBySide(
        state,
        [&] {
            Place().Kestral(state, {"LIB", "/*", Place().MiddleUnit()});
        },
        LeastExtract);
}

void Delete(benchmark::State& state) {
    testing_support::SideBySide(
        state,
        [&] {
            Place().Kestral(state, {"LIB", "/-", Place().MiddleUnit()});
        },
        LeastDelete, [] { Place().Restore(); });
}

void Add(benchmark::State& state) {
    testing_support::SideBySide(
        state,
        [&] {
            Place().Kestral(state, {"LIB", "/+", "NEW"});
        },
        LeastAdd, [] { Place().Restore(); });
}

void LookupAmongLongNames(benchmark::State& state) {
    auto listIn = [&](const char* sub) {
        if (chdir(sub) != 0) std::abort();
        Place().Kestral(state, {"lib"});
        if (chdir("..") != 0) std::abort();
    };
    testing_support::SideBySide(
        state, [&] { listIn("many"); }, [&] { listIn("alone"); });
}

BENCHMARK(List)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);
BENCHMARK(Extract)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);
BENCHMARK(Delete)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);
BENCHMARK(Add)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(41);
BENCHMARK(LookupAmongLongNames)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(21);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    Place();
    std::printf("library: %zu units, %zu bytes\n", Place().units,
                static_cast<std::size_t>(fs::file_size(Place().dir / "LIB.TPL")));
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
}
