/*
 * Carries goals through the benchmark library as ordinary counters. ReportFigure stores a value
 * and its goal under paired names, GoalReporter picks the pairs out of each batch of runs while
 * the console report goes on as usual, and Finalize prints the rows gathered.
 */
#include "testing/goals.h"

#include <unistd.h>

#include <cstdio>
#include <vector>

namespace testing_support {
namespace {

constexpr std::string_view GoalSuffix = "_goal";

struct Figure {
    std::string benchmark;
    std::string name;
    double value = 0;
    double goal = 0;
};

// The console's report, and then the table of figures.
class GoalReporter : public benchmark::ConsoleReporter {
public:
    GoalReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) {
            for (const auto& [name, counter] : run.counters) {
                if (!name.ends_with(GoalSuffix)) continue;
                // A counter "ratio_goal" is cut to "ratio" and paired with the counter of that
                // name; a goal without its figure gets no row.
                std::string figure = name.substr(0, name.size() - GoalSuffix.size());
                if (auto value = run.counters.find(figure); value != run.counters.end()) {
                    figures_.push_back({run.benchmark_name(), figure, value->second.value, counter.value});
                }
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }

    void Finalize() override {
        ConsoleReporter::Finalize();
        if (figures_.empty()) return;
        std::FILE* out = stdout;
        std::fprintf(out, "\n%-56s %-18s %10s %10s  %s\n", "benchmark", "figure", "value", "goal", "met");
        for (const Figure& f : figures_) {
            // Goals are upper limits and meeting one exactly counts: 1.5 against 1.5 is "yes".
            std::fprintf(out, "%-56s %-18s %10.3f %10.3f  %s\n", f.benchmark.c_str(), f.name.c_str(), f.value, f.goal,
                         f.value <= f.goal ? "yes" : "NO");
        }
        std::fflush(out);
    }

private:
    std::vector<Figure> figures_;
};

}  // namespace

void ReportFigure(benchmark::State& state, const std::string& figure, double value, double goal) {
    state.counters[figure] = value;
    state.counters[figure + std::string(GoalSuffix)] = goal;
}

int RunBenchmarksWithGoals(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    // Initialize has taken out the flags it knows, so what is left is an error.
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    GoalReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    // A missed goal shows as NO in the table and does not change the exit code.
    return 0;
}

}  // namespace testing_support
