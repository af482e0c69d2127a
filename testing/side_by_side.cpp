/*
 * Measures two operations in pairs and reports medians to the benchmark library. The timed form
 * wraps each operation in a clock and hands it to the cost form, which holds the only measuring
 * loop. Preparation runs outside the wrapped call, so it never enters a cost.
 */
#include "testing/side_by_side.h"

#include <algorithm>
#include <chrono>
#include <vector>

#include "testing/goals.h"

namespace testing_support {
namespace {

std::function<double()> Timed(const std::function<void()>& run) {
    // The wrapper holds a reference, so the function given must outlive it.
    return [&run] {
        auto start = std::chrono::steady_clock::now();
        run();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
}

double Costed(const std::function<void()>& prepare, const std::function<double()>& run) {
    if (prepare) prepare();
    return run();
}

}  // namespace

double Median(std::vector<double> values) {
    // An even count averages the middle two: 4, 1, 3, 2 sorts to 1, 2, 3, 4 and gives 2.5.
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

void SideBySide(benchmark::State& state, const std::function<void()>& subject, const std::function<void()>& least,
                double goal, const std::function<void()>& prepare) {
    SideBySideCosts(state, Timed(subject), Timed(least), goal, prepare);
}

void SideBySideCosts(benchmark::State& state, const std::function<double()>& subject,
                     const std::function<double()>& least, double goal, const std::function<void()>& prepare) {
    std::vector<double> subjectTimes;
    std::vector<double> leastTimes;
    std::vector<double> ratios;
    bool subjectFirst = true;
    for (auto _ : state) {
        // Which of the two goes first alternates, so that neither always
        // meets what the other leaves behind (caches, the kernel's pages).
        double s = 0;
        double l = 0;
        if (subjectFirst) {
            s = Costed(prepare, subject);
            l = Costed(prepare, least);
        } else {
            l = Costed(prepare, least);
            s = Costed(prepare, subject);
        }
        subjectFirst = !subjectFirst;
        subjectTimes.push_back(s);
        leastTimes.push_back(l);
        // Dividing within the pair cancels load that slowed both runs, which dividing the two
        // medians would not.
        ratios.push_back(s / l);
        // The library uses this time only for a benchmark registered with UseManualTime.
        state.SetIterationTime(s + l);
    }
    state.counters["ms"] = Median(subjectTimes) * 1000;
    state.counters["least_ms"] = Median(leastTimes) * 1000;
    // max_element on an empty range returns its end, which must not be dereferenced.
    state.counters["slowest"] = ratios.empty() ? 0 : *std::max_element(ratios.begin(), ratios.end());
    ReportFigure(state, "ratio", Median(ratios), goal);
}

}  // namespace testing_support
