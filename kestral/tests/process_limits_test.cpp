// The program under the limits of its process, as prlimit and ulimit set
// them: whatever does not fit ends the run with the program's own message,
// the library as it was and no temporary file left.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kestral/tests/kestral_run.h"

namespace kestral_test {
namespace {

using testing_support::ProgramRun;
using testing_support::RunProgram;

// The last line the run wrote, without its line end.
std::string LastLine(const std::string& errors) {
    const std::string text = errors.ends_with("\r\n") ? errors.substr(0, errors.size() - 2) : errors;
    const std::size_t start = text.rfind("\r\n");
    return start == std::string::npos ? text : text.substr(start + 2);
}

// How a run under a limit may end: its work done, shown by a line it writes,
// or refused with an exit code and a last line beginning with a text.
struct Outcomes {
    std::string doneLine;
    int refusedCode;
    std::string refusedLine;
};

// Runs over limits from low to high: each ends well or refuses, never by a
// signal nor otherwise, and a refused run leaves the library whole. Returns
// how many were refused; after a run that changed the library it is put back.
struct LimitSweep {
    const ScratchDir& dir;
    std::string library;  // its name in dir
    Bytes contents;

    int Run(const std::vector<std::string>& args, const std::vector<long>& limits, long ProgramRun::*limit,
            const Outcomes& outcomes) const {
        int refused = 0;
        for (long value : limits) {
            ProgramRun run{.program = "kestral", .args = args, .directory = dir.path()};
            run.*limit = value;
            ProgramResult r = RunProgram(run);
            const std::string what = args.back() + " under a limit of " + std::to_string(value) + ":\n" + r.errors;
            if (r.exitCode == 0) {
                EXPECT_NE(r.errors.find(outcomes.doneLine), std::string::npos) << what;
                dir.Write(library, contents);
                continue;
            }
            ++refused;
            EXPECT_EQ(r.exitCode, outcomes.refusedCode) << what;
            EXPECT_EQ(LastLine(r.errors).substr(0, outcomes.refusedLine.size()), outcomes.refusedLine) << what;
            EXPECT_EQ(dir.Read(library), contents) << what;
        }
        return refused;
    }
};

TEST(ProcessLimits, ALibraryThatDoesNotFitInTheAddressSpaceIsInsufficientMemory) {
    if (testing_support::AddressSanitizerBuild) GTEST_SKIP() << "the address sanitizer needs more address space";
    // 70,000 small units, about 9 MB: the program loads, and the library does
    // not fit, for a wide range of limits.
    std::vector<Bytes> units;
    for (int i = 0; i < 70000; ++i) units.push_back(BuildUnit({.name = "U" + std::to_string(i), .uses = {"SYSTEM"}}));
    ScratchDir dir;
    const LimitSweep sweep{dir, "LIB.TPL", Join(units)};
    dir.Write(sweep.library, sweep.contents);
    const std::vector<long> limits = {12 << 20, 16 << 20, 20 << 20, 24 << 20, 28 << 20, 32 << 20};
    const Outcomes listed{"U69999 ", 1, "Insufficient memory"};
    const Outcomes written{"Writing LIB.TPL", 1, "Insufficient memory"};
    EXPECT_GT(sweep.Run({"LIB"}, limits, &ProgramRun::addressSpaceLimit, listed), 0);
    EXPECT_GT(sweep.Run({"LIB", "/-", "U5"}, limits, &ProgramRun::addressSpaceLimit, written), 0);
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"LIB.TPL"});
}

// From the least address space the program loads in, on: memory that runs out
// before the run has begun (its command line being taken) is the stop for
// heap overflow on the error stream, later it is the program's own message,
// and never an abort.
TEST(ProcessLimits, TheLeastAddressSpaceTheProgramLoadsInEndsItWithItsOwnMessage) {
    if (testing_support::AddressSanitizerBuild) GTEST_SKIP() << "the address sanitizer needs more address space";
    ScratchDir dir;
    const Bytes library = Join({BuildUnit({.name = "A"}), BuildUnit({.name = "B"})});
    dir.Write("LIB.TPL", library);
    const auto runUnder = [&](long limit) {
        return RunProgram(
            {.program = "kestral", .args = {"LIB", "/-", "A"}, .directory = dir.path(), .addressSpaceLimit = limit});
    };
    // Too little for the loader: it refuses before the program's first line.
    const auto notLoaded = [](const ProgramResult& r) {
        return r.exitCode == 127 && r.errors.find("TPU Librarian") == std::string::npos &&
               r.errors.find("Runtime error") == std::string::npos;
    };
    long low = 1 << 20;
    long high = 64 << 20;
    ASSERT_TRUE(notLoaded(runUnder(low)));
    ASSERT_FALSE(notLoaded(runUnder(high)));
    while (high - low > 4096) {
        const long middle = (low + high) / 2;
        (notLoaded(runUnder(middle)) ? low : high) = middle;
    }
    for (long limit = high; limit < high + (1 << 20); limit += 8 << 10) {
        const ProgramResult r = runUnder(limit);
        const std::string what = "under a limit of " + std::to_string(limit) + ":\n" + r.errors;
        EXPECT_EQ(r.output, "") << what;
        if (notLoaded(r)) continue;  // the loader's need is not quite monotonic
        if (r.exitCode == 203) {
            EXPECT_EQ(r.errors.rfind("Runtime error 203 at ", 0), 0u) << what;
        } else if (r.exitCode == 1) {
            EXPECT_EQ(LastLine(r.errors), "Insufficient memory") << what;
        } else {
            EXPECT_EQ(r.exitCode, 0) << what;
            dir.Write("LIB.TPL", library);
        }
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"LIB.TPL"}) << what;
    }
}

// With a descriptor too few to open a file, the file is not "not found", nor
// "Unable to open" while the run goes on: it is DOS's error 4.
TEST(ProcessLimits, AFileThatCannotBeOpenedForWantOfDescriptorsIsTooManyOpenFiles) {
    ScratchDir dir;
    const Bytes library = Join({BuildUnit({.name = "A"}), BuildUnit({.name = "B"})});
    dir.Write("sub/lib.tpl", library);
    dir.Write("sub/x.tpu", BuildUnit({.name = "X"}));
    const LimitSweep sweep{dir, "sub/lib.tpl", library};
    const Outcomes written{"Writing SUB\\LIB.TPL", 4, "Runtime error 4 at "};
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"sub/lib", "/-", "A"}, {"SUB\\LIB", "/-", "A"}, {"sub/lib", "/+", "sub/x"}}) {
        EXPECT_GT(sweep.Run(args, {4, 5, 6, 7}, &ProgramRun::openFileLimit, written), 0)
            << args.front() << " " << args.back();
    }
    EXPECT_EQ(testing_support::EntryNames(dir / "sub"), (std::vector<std::string>{"lib.tpl", "x.tpu"}));
}

}  // namespace
}  // namespace kestral_test
