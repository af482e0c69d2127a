// demoshell in a terminal of 80 by 25 (a pseudo-terminal), driven through
// its menus one key at a time: the most write calls any key's screen update
// took, as the kernel counts them for the process, and the longest time from
// a key to the last of its update's output.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "testing/goals.h"
#include "testing/spawned_program.h"

namespace {

// The output of an update is over once the terminal stays quiet this long.
constexpr int QuietMs = 150;
constexpr double MostWritesPerUpdate = 1;

struct Shell {
    pid_t pid = -1;
    int terminal = -1;

    Shell() {
        winsize size{.ws_row = 25, .ws_col = 80, .ws_xpixel = 0, .ws_ypixel = 0};
        pid = forkpty(&terminal, nullptr, nullptr, &size);
        if (pid < 0) std::abort();
        if (pid == 0) {
            setenv("TERM", "xterm-256color", 1);
            std::string program = testing_support::SuiteProgram("demoshell");
            execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    ~Shell() {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        close(terminal);
    }

    // Takes the terminal's output until it has been quiet for QuietMs;
    // returns when the last of it came.
    std::chrono::steady_clock::time_point DrainUntilQuiet() const {
        char buffer[65536];
        pollfd fd{terminal, POLLIN, 0};
        auto last = std::chrono::steady_clock::now();
        while (poll(&fd, 1, QuietMs) > 0 && read(terminal, buffer, sizeof buffer) > 0) {
            last = std::chrono::steady_clock::now();
        }
        return last;
    }

    // The write calls the process has made so far.
    long Writes() const {
        std::ifstream io("/proc/" + std::to_string(pid) + "/io");
        for (std::string field; io >> field;) {
            long value = 0;
            io >> value;
            if (field == "syscw:") return value;
        }
        return -1;
    }
};

// Leaves the welcome box, then moves along the menu bar, opens a pull-down,
// moves in it and between pull-downs.
const std::vector<std::string> Keys = {"\r",     "\033[C", "\033[C", "\033[D", "\r",    "\033[B",
                                       "\033[B", "\033[A", "\033[C", "\033[D", "\033[B"};

void BM_WritesPerScreenUpdate(benchmark::State& state) {
    std::vector<long> writes;
    std::vector<double> ms;
    for (auto _ : state) {
        Shell shell;
        shell.DrainUntilQuiet();  // the start-up report and the welcome box
        for (const std::string& key : Keys) {
            long before = shell.Writes();
            auto start = std::chrono::steady_clock::now();
            if (write(shell.terminal, key.data(), key.size()) != static_cast<ssize_t>(key.size())) std::abort();
            auto done = shell.DrainUntilQuiet();
            writes.push_back(shell.Writes() - before);
            ms.push_back(std::chrono::duration<double, std::milli>(done - start).count());
        }
    }
    if (std::find(writes.begin(), writes.end(), -1) != writes.end()) state.SkipWithError("no write count");
    state.counters["keys"] = static_cast<double>(writes.size());
    state.counters["slowest_key_ms"] = *std::max_element(ms.begin(), ms.end());
    testing_support::ReportFigure(state, "writes_per_update",
                                  static_cast<double>(*std::max_element(writes.begin(), writes.end())),
                                  MostWritesPerUpdate);
}
BENCHMARK(BM_WritesPerScreenUpdate)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return testing_support::RunBenchmarksWithGoals(argc, argv); }
