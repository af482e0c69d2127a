#pragma once
// A benchmark of an operation side by side with the least program that does
// its work: the two run in turn, so that both meet the same load of a shared
// machine, and what counts is the median of the ratios of each pair.
#include <benchmark/benchmark.h>

#include <functional>
#include <vector>

namespace testing_support {

// Runs subject (the operation measured) and least (the least program doing
// the same work) once each per iteration, the subject first in every other
// pair, prepare untimed before each of the two when given, and reports the
// counters ms (the subject's median time), least_ms (the least program's),
// ratio (the median of subject over least, pair by pair), ratio_goal (the
// most ratio may be) and slowest (the highest ratio of any one pair).
void SideBySide(benchmark::State& state, const std::function<void()>& subject, const std::function<void()>& least,
                double goal, const std::function<void()>& prepare = {});
// The same where each run gives its own cost in seconds, such as the
// processor time a process used, rather than being timed on the clock.
void SideBySideCosts(benchmark::State& state, const std::function<double()>& subject,
                     const std::function<double()>& least, double goal, const std::function<void()>& prepare = {});

// The median of values; 0 for none.
double Median(std::vector<double> values);

}  // namespace testing_support
