#pragma once
// Figures of the benchmarks held to goals: a figure is reported as the
// counter NAME beside NAME_goal, the most it may be, and the run ends with a
// table of every figure, its goal and whether it met it.
#include <benchmark/benchmark.h>

#include <string>

namespace testing_support {

// Reports value as the counter figure, and goal as figure_goal.
void ReportFigure(benchmark::State& state, const std::string& figure, double value, double goal);

// The main of a benchmark program: runs the benchmarks chosen on the command
// line, then prints the table of figures beside their goals.
int RunBenchmarksWithGoals(int argc, char** argv);

}  // namespace testing_support
