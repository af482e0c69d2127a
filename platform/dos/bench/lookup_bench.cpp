// DOS names looked up in a directory of 20,000 long names that nobody has
// changed for a while: the first lookup, of a fitted form, lists the
// directory and fits all its names; every later one, of a name found in
// another letter case or of a fitted form, is held to a goal.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "testing/goals.h"
#include "testing/side_by_side.h"

namespace {
namespace fs = std::filesystem;

constexpr std::size_t LongNames = 20000;
constexpr double MostMsPerLookup = 1.0;

struct Workplace {
    fs::path dir;

    Workplace() {
        std::string d = (fs::temp_directory_path() / "lookup-bench-XXXXXX").string();
        if (mkdtemp(d.data()) == nullptr) std::abort();
        dir = d;
        fs::create_directory(dir / "many");
        std::ofstream(dir / "many" / "lib.tpl") << "library";
        for (std::size_t i = 0; i < LongNames; ++i) {
            char name[40];
            std::snprintf(name, sizeof name, "longfilename_%05zu.txt", i);
            std::ofstream(dir / "many" / name);
        }
        // Its times an hour back, as those of a directory left unchanged.
        struct stat st {};
        if (stat((dir / "many").c_str(), &st) != 0) std::abort();
        timespec times[2] = {{st.st_atim.tv_sec - 3600, 0}, {st.st_mtim.tv_sec - 3600, 0}};
        if (utimensat(AT_FDCWD, (dir / "many").c_str(), times, 0) != 0) std::abort();
        if (chdir(dir.c_str()) != 0) std::abort();
    }
    ~Workplace() {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }
};

// The seconds one lookup of a DOS name takes.
double TimedLookup(const std::string& dosName) {
    auto start = std::chrono::steady_clock::now();
    std::string hostPath;
    if (dos::ResolveHostPath(dosName, hostPath) != dos::DosError::None || !fs::exists(hostPath)) std::abort();
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_LookupAmongLongNames(benchmark::State& state) {
    static Workplace place;
    static const double firstMs = TimedLookup("MANY\\LON~9999.TXT") * 1000;
    const std::vector<std::string> names{"MANY\\LIB.TPL", "MANY\\LONGFILE.TXT", "MANY\\LONGFI~2.TXT",
                                         "MANY\\LONG~123.TXT", "MANY\\LON~9999.TXT"};
    std::vector<double> times;
    for (auto _ : state) {
        double t = TimedLookup(names[times.size() % names.size()]);
        times.push_back(t);
        state.SetIterationTime(t);
    }
    state.counters["first_ms"] = firstMs;
    testing_support::ReportFigure(state, "ms_per_lookup", testing_support::Median(times) * 1000, MostMsPerLookup);
}
BENCHMARK(BM_LookupAmongLongNames)->UseManualTime()->Unit(benchmark::kMicrosecond)->Iterations(1000);

}  // namespace

int main(int argc, char** argv) { return testing_support::RunBenchmarksWithGoals(argc, argv); }
