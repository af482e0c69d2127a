// The program run through its command line and standard input.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

#include "platform/rts/heap.h"
#include "platform/rts/numbers.h"
#include "testing/late_reader.h"
#include "testing/program_run.h"
#include "testing/scratch_dir.h"
#include "testing/shell_command.h"

namespace {

using ProgramRun = testing_support::ProgramResult;

// The limits a run of heaptest is given (0: none).
struct Limits {
    long fileSize = 0;
    long addressSpace = 0;
};

// heaptest with its arguments, standard input and settings; the driver's
// settings of the surrounding environment do not reach it.
ProgramRun Heaptest(const std::vector<std::string>& args, const std::string& input = "",
                    const std::vector<std::string>& env = {}, const Limits& limits = {}) {
    std::vector<std::string> environment{"EMS_PAGES", "EMS_ABSENT"};
    environment.insert(environment.end(), env.begin(), env.end());
    testing_support::ProgramRun run{"heaptest", args, ".", input, limits.fileSize, environment};
    run.addressSpaceLimit = limits.addressSpace;
    return testing_support::RunProgram(run);
}

// A statistics line with its Delay column blanked, and its FreCnt column.
struct StatsLine {
    std::string text;
    std::string freeCount;
    bool operator==(const StatsLine&) const = default;
};

// The statistics lines of the output, without the progress counters before them.
std::vector<StatsLine> StatsLines(const std::string& output) {
    std::vector<StatsLine> lines;
    static const std::regex stats(R"(\r( *[0-9]+  +[0-9]+  +([0-9]+)  )[ 0-9]{5,}(  [^\r]*)\r\n)");
    for (auto it = std::sregex_iterator(output.begin(), output.end(), stats); it != std::sregex_iterator(); ++it) {
        lines.push_back({(*it)[1].str() + "#####" + (*it)[3].str(), (*it)[2].str()});
    }
    return lines;
}

// The output with the figures of every Delay column blanked.
std::string WithoutDelays(const std::string& output) {
    static const std::regex delay(R"((\r *[0-9]+  +[0-9]+  +[0-9]+  )[ 0-9]{5,}(  [^\r]*\r\n))");
    return std::regex_replace(output, delay, "$1#####$2");
}

const std::string Header = " MemAvl  MaxAvl  FreCnt  Delay\r\n";
// The columns of a statistics line for the whole run-time heap free, before the label.
const std::string WholeHeap =
    rts::PaddedText(rts::HeapArenaBytes, 7) + "  " + rts::PaddedText(rts::HeapArenaBytes, 6) + "       0  #####  ";

// The exit code of a run through the shell, with the given redirections.
int ExitCodeWith(const std::string& args, const std::string& redirections) {
    std::string command = "env -u EMS_PAGES -u EMS_ABSENT " + std::string(SUITE_BIN_DIR) +
                          "/heaptest " + args + " " + redirections;
    int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(HeaptestProgram, ParametersOnTheCommandLineNeedNoPrompt) {
    ProgramRun run = Heaptest({"100", "512", "n"});
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.substr(0, Header.size()), Header);
    std::vector<StatsLine> lines = StatsLines(run.output);
    ASSERT_EQ(lines.size(), 6u) << run.output;
    // The whole run-time heap is free at first and again at the end.
    EXPECT_EQ(lines[0].text, WholeHeap + "initially");
    EXPECT_NE(lines[1].text.find("after 100 items allocated ("), std::string::npos);
    EXPECT_EQ(lines[5].text.substr(0, WholeHeap.size()), WholeHeap);
    EXPECT_NE(lines[4].text.find("after data checking, finding 0 errors"), std::string::npos);
    for (const StatsLine& line : lines) EXPECT_EQ(line.freeCount, "0") << line.text;
    EXPECT_NE(run.output.find("\r64\r"), std::string::npos);  // progress of phase 1
    EXPECT_EQ(run.output.find("Error in item"), std::string::npos);
}

TEST(HeaptestProgram, EmsRunStartsWithTheFreshHeapAndRepeatsExactly) {
    ProgramRun first = Heaptest({"7000", "2000", "y"});
    ProgramRun second = Heaptest({"7000", "2000", "Y"});
    EXPECT_EQ(first.exitCode, 0);
    std::vector<StatsLine> lines = StatsLines(first.output);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_EQ(lines[0].text, "9994240   16384       0  #####  initially");
    EXPECT_NE(lines[1].text.find("after 7000 items allocated ("), std::string::npos);
    EXPECT_EQ(lines[5].text.substr(0, 15), "9994240   16384");  // everything given back
    EXPECT_EQ(StatsLines(second.output), lines);
    EXPECT_NE(first.output.find("Checking data contents... \r"), std::string::npos);
    EXPECT_EQ(first.output.find("Error in item"), std::string::npos);
}

TEST(HeaptestProgram, SingleItemShowsNoProgress) {
    ProgramRun run = Heaptest({"1", "100", "y"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_FALSE(std::regex_search(run.output, std::regex("\r[0-9]+\r")));
    std::vector<StatsLine> lines = StatsLines(run.output);
    ASSERT_EQ(lines.size(), 6u);
    EXPECT_NE(lines[1].text.find("after 1 items allocated ("), std::string::npos);
}

TEST(HeaptestProgram, PromptsTakeTheRepliesOfAPipe) {
    ProgramRun run = Heaptest({}, "  12 more\napples 30\nyes\nn\n");
    EXPECT_EQ(run.exitCode, 0);
    const std::string prompts =
        "Number of pointers generated for test [min:1, max:7000] "
        "Maximum number of bytes per test array [min:1, max:16384] "
        "illegal Word. try again...\r\n"
        "Maximum number of bytes per test array [min:1, max:16384] "
        "Use EMS? Acceptable responses are Y and N. try again...\r\n"
        "Use EMS? ";
    ASSERT_EQ(run.output.substr(0, prompts.size()), prompts);
    EXPECT_EQ(run.output.substr(prompts.size(), Header.size()), Header);
    EXPECT_NE(run.output.find("after 12 items allocated ("), std::string::npos);
}

// Replies in a file that the commands after heaptest read on (a script fed
// to a shell, a group of commands given one file): whatever heaptest read
// ahead of its last reply is left for them, however the run ends.
TEST(HeaptestProgram, InputAfterTheLastReplyIsLeftForTheNextCommand) {
    const testing_support::ScratchDir dir;
    struct Case {
        std::string replies;
        std::string emsPages;
        int exitCode;
    };
    const Case cases[] = {
        {"10\n20\ny\n", "2048", 0},
        {"apples 10\r20\ryes\rn\r", "2048", 0},
        {"1000\n16384\ny\n", "2", 1},  // ends with "EMS heap error 3"
    };
    for (const Case& c : cases) {
        const std::string rest = "the next command's input\n";
        dir.WriteText("input", c.replies + rest);
        const testing_support::ShellResult run = testing_support::RunShell(
            "{ env -u EMS_ABSENT EMS_PAGES=" + c.emsPages + " " + std::string(SUITE_BIN_DIR) +
            "/heaptest >/dev/null; echo \"status=$?\"; cat; } < " + testing_support::ShellQuoted(dir / "input"));
        EXPECT_EQ(run.output, "status=" + std::to_string(c.exitCode) + "\n" + rest) << c.replies;
    }
}

TEST(HeaptestProgram, RepliesEndedByCrOrCrLfOrComingLateToANonBlockingInputReadAsLfOnes) {
    const std::vector<std::string> replies{"  12 more", "apples 30", "yes", "n"};
    auto Input = [&](const std::string& lineEnd) {
        std::string input;
        for (const std::string& reply : replies) input += reply + lineEnd;
        return input;
    };
    const ProgramRun byLf = Heaptest({}, Input("\n"));
    ASSERT_EQ(byLf.exitCode, 0);
    struct Case {
        std::string lineEnd;
        bool comesLate;
    };
    for (const Case& c :
         {Case{"\r\n", false}, Case{"\r", false}, Case{"\n", true}, Case{"\r\n", true}, Case{"\r", true}}) {
        testing_support::ProgramRun run{"heaptest", {}, ".", Input(c.lineEnd), 0, {"EMS_PAGES", "EMS_ABSENT"}};
        run.inputComesLate = c.comesLate;
        const ProgramRun result = testing_support::RunProgram(run);
        const std::string shown = testing::PrintToString(c.lineEnd) + (c.comesLate ? ", late" : "");
        EXPECT_EQ(result.exitCode, 0) << shown;
        EXPECT_EQ(WithoutDelays(result.output), WithoutDelays(byLf.output)) << shown;
    }
}

TEST(HeaptestProgram, EndOfInputAtAPromptEndsWithExitCode1) {
    for (std::string input : {"", "0\n", "5\n6\n"}) {
        ProgramRun run = Heaptest({}, input);
        EXPECT_EQ(run.exitCode, 1) << input;
        EXPECT_NE(run.output.find("\r\nEnd of input: no reply to the prompt.\r\n"), std::string::npos) << input;
    }
}

TEST(HeaptestProgram, BadCommandLineValuesEndSilentlyWithExitCode1) {
    const std::vector<std::vector<std::string>> cases = {
        {"0", "512", "n"}, {"7001", "512", "n"}, {"100", "16385", "y"},
        {"100", "0", "y"}, {"x", "512", "n"},   {"100", "512", "yes"},
    };
    for (const auto& args : cases) {
        ProgramRun run = Heaptest(args);
        EXPECT_EQ(run.exitCode, 1) << args[0] << " " << args[1] << " " << args[2];
        EXPECT_EQ(run.output, "");
    }
}

TEST(HeaptestProgram, RunTimeHeapRunningOutIsTheRunTimeStop) {
    // 7000 blocks of up to a page need far more than the run-time heap holds.
    ProgramRun run = Heaptest({"7000", "16384", "n"});
    EXPECT_EQ(run.exitCode, 203);
    EXPECT_TRUE(std::regex_search(run.output, std::regex("\r[0-9]+Runtime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$")))
        << run.output;
}

TEST(HeaptestProgram, OutputOrInputThatFailsIsTheRunTimeStop) {
    struct Case {
        std::string args;
        std::string redirections;
        int exitCode;
    };
    const Case cases[] = {
        {"100 512 y", ">/dev/full", 101},
        {"100 512 n", ">/dev/full", 101},
        {"", "</dev/null >/dev/full", 101},  // the first prompt
        {"", "</ >/dev/null", 100},          // a directory cannot be read
        // A closed stream fails like any other; no file of the run takes its place.
        {"7000 2000 y", ">&-", 101},
        {"7000 2000 n", ">&-", 101},
        {"", "<&- >/dev/null", 100},
        {"", "<&- >&-", 101},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ExitCodeWith(c.args, c.redirections), c.exitCode) << c.args << " " << c.redirections;
    }
}

TEST(HeaptestProgram, AHugeReplyLineNeedsNoMoreMemoryThanAShortOne) {
    if (testing_support::AddressSanitizerBuild) {
        GTEST_SKIP() << "AddressSanitizer's shadow memory does not fit in a limit of address space";
    }
    // 300 MB replies under a limit of 128 MiB of address space.
    const std::string huge = "head -c 300000000 /dev/zero | tr '\\0' ";
    const std::string heaptest =
        " | (ulimit -v 131072; env -u EMS_PAGES -u EMS_ABSENT " + std::string(SUITE_BIN_DIR) + "/heaptest >/dev/null)";
    for (const std::string& input : {huge + "1", "(printf '10\\n10\\n'; " + huge + "y)"}) {
        std::string command = "bash -c \"" + input + heaptest + "\"";
        int status = std::system(command.c_str());
        // Refused, then the end of the input: exit code 1, not an abort.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << input << ": " << status;
    }
}

// heaptest writing its output and errors to a pipe that another program set
// non-blocking and filled, read only after a while: how it ended and
// everything it wrote after the fill.
ProgramRun HeaptestIntoAFullNonBlockingPipe(const std::vector<std::string>& args, const std::string& emsPages) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    EXPECT_EQ(fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    const std::string filler(4096, '.');
    std::size_t filled = 0;
    for (ssize_t n; (n = write(ends[1], filler.data(), filler.size())) > 0;) filled += static_cast<std::size_t>(n);

    std::vector<std::string> words{"env", "-u", "EMS_ABSENT", "EMS_PAGES=" + emsPages,
                                   std::string(SUITE_BIN_DIR) + "/heaptest"};
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDERR_FILENO);
    posix_spawn_file_actions_addclose(&actions, ends[0]);
    posix_spawn_file_actions_addclose(&actions, ends[1]);
    pid_t pid = -1;
    EXPECT_EQ(posix_spawnp(&pid, "env", &actions, nullptr, argv.data(), environ), 0);
    posix_spawn_file_actions_destroy(&actions);
    close(ends[1]);

    testing_support::LateReader reader(ends[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    const std::string received = reader.Received();
    close(ends[0]);
    ProgramRun run;
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    EXPECT_EQ(received.substr(0, filled), std::string(filled, '.'));
    run.output = received.substr(std::min(filled, received.size()));
    return run;
}

TEST(HeaptestProgram, AFullNonBlockingOutputIsWaitedOnAndGetsEveryLine) {
    struct Case {
        std::vector<std::string> args;
        std::string emsPages;
        int exitCode;
    };
    const Case cases[] = {
        {{"7000", "2000", "y"}, "2048", 0},
        {{"7000", "16384", "y"}, "3", 1},       // ends with "EMS heap error 3"
        {{"7000", "16384", "n"}, "2048", 203},  // ends with the run-time stop's line
        {{"100", "512", "y"}, "abc", 0},        // begins with the word on the error stream
    };
    for (const Case& c : cases) {
        ProgramRun expected = Heaptest(c.args, "", {"EMS_PAGES=" + c.emsPages});
        ProgramRun run = HeaptestIntoAFullNonBlockingPipe(c.args, c.emsPages);
        EXPECT_EQ(run.exitCode, c.exitCode) << c.args[1] << c.args[2] << " EMS_PAGES=" << c.emsPages;
        EXPECT_EQ(expected.exitCode, c.exitCode) << c.args[1] << c.args[2] << " EMS_PAGES=" << c.emsPages;
        EXPECT_EQ(WithoutDelays(run.output), WithoutDelays(expected.errors + expected.output));
    }
}

// A file size limit on the output ends the run as a full disk would.
TEST(HeaptestProgram, OutputPastTheFileSizeLimitIsTheWriteErrorStop) {
    ProgramRun run = Heaptest({"100", "512", "n"}, "", {}, {.fileSize = 100});
    EXPECT_EQ(run.exitCode, 101);
    EXPECT_EQ(run.output.size(), 100u);
    EXPECT_EQ(run.output.substr(0, Header.size()), Header);
}

// An address space too small for the run-time heap: that heap is full from
// the start, as on EMS without a driver.
TEST(HeaptestProgram, AnAddressSpaceWithoutRoomForTheHeapIsTheHeapOverflowStop) {
    if (testing_support::AddressSanitizerBuild) GTEST_SKIP() << "its shadow memory needs more address space";
    for (const char* useEms : {"n", "y"}) {
        ProgramRun run = Heaptest({"100", "512", useEms}, "", {}, {.addressSpace = 10 << 20});
        EXPECT_EQ(run.exitCode, 203) << useEms;
        EXPECT_TRUE(std::regex_search(run.output,
                                      std::regex("initially\r\nRuntime error 203 at [0-9A-F]{4}:[0-9A-F]{4}\\.\r\n$")))
            << useEms << ": " << run.output;
    }
}

// An address space without room for the pool: the run goes on the run-time
// heap, as without a driver, and says why once.
TEST(HeaptestProgram, APoolThatCannotBeReservedIsSaidAndTheRunUsesTheRunTimeHeap) {
    if (testing_support::AddressSanitizerBuild) GTEST_SKIP() << "its shadow memory needs more address space";
    ProgramRun run = Heaptest({"200", "300", "y"}, "", {"EMS_PAGES=32768"}, {.addressSpace = 256 << 20});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.errors, "No EMS: the pool of 32768 pages cannot be reserved (Cannot allocate memory)\r\n");
    std::vector<StatsLine> lines = StatsLines(run.output);
    ASSERT_EQ(lines.size(), 6u) << run.output;
    EXPECT_EQ(lines[0].text, WholeHeap + "initially");
    for (const StatsLine& line : lines) EXPECT_EQ(line.freeCount, "0") << line.text;
}

TEST(HeaptestProgram, AnEmsPagesValueOutOfRangeIsSaidOnceOnTheErrorStream) {
    for (const char* value : {"abc", "32769", "-1", "2048x"}) {
        ProgramRun run = Heaptest({"100", "512", "y"}, "", {std::string("EMS_PAGES=") + value});
        EXPECT_EQ(run.exitCode, 0) << value;
        EXPECT_EQ(run.errors,
                  "EMS_PAGES=" + std::string(value) + " is not a number in 0..32768; 2048 pages are used\r\n");
    }
    for (const char* value : {"", "0", "32768"}) {
        ProgramRun run = Heaptest({"100", "512", "y"}, "", {std::string("EMS_PAGES=") + value});
        EXPECT_EQ(run.errors, "") << value;
    }
}

TEST(HeaptestProgram, WithoutDriverTheEmsRunUsesTheRunTimeHeap) {
    ProgramRun run = Heaptest({"200", "300", "y"}, "", {"EMS_ABSENT=1"});
    EXPECT_EQ(run.exitCode, 0);
    std::vector<StatsLine> lines = StatsLines(run.output);
    ASSERT_EQ(lines.size(), 6u) << run.output;
    for (const StatsLine& line : lines) EXPECT_EQ(line.freeCount, "0") << line.text;
    EXPECT_NE(lines[0].text, "9994240   16384       0  #####  initially");
}

TEST(HeaptestProgram, EmsErrorsEndTheRunWhereTheOutputStands) {
    // Three pages: page 0 holds the list, so a few blocks of up to a page use the rest.
    ProgramRun few = Heaptest({"7000", "16384", "y"}, "", {"EMS_PAGES=3"});
    EXPECT_EQ(few.exitCode, 1);
    // The fresh heap of three pages has two pages free.
    EXPECT_EQ(few.output, Header + "\r  32768   16384       0      0  initially\r\nEMS heap error 3\r\n");

    ProgramRun none = Heaptest({"100", "100", "y"}, "", {"EMS_PAGES=0"});
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_EQ(none.output, "EMS heap error 1\r\n");

    // Enough pages for the first items only: the error follows a progress counter.
    ProgramRun later = Heaptest({"7000", "16384", "y"}, "", {"EMS_PAGES=100"});
    EXPECT_EQ(later.exitCode, 1);
    EXPECT_TRUE(std::regex_search(later.output, std::regex("\r64\r128EMS heap error 3\r\n$"))) << later.output;
}

}  // namespace
