// The command line, as the program sees it: usage, switches, names, messages
// and exit codes.
#include <gtest/gtest.h>

#include "kestral/tests/kestral_run.h"

namespace kestral_test {
namespace {

const std::vector<std::string> Usage = {
    "Usage: KESTRAL tplfile[.TPL] [Options]",
    "",
    "Options:",
    "  /- unitname   Delete the specified unit",
    "  /+ unitname   Add the specified unit",
    "  /* unitname   Extract the specified unit",
    "  /?            Display this help message",
};

struct LineCase {
    std::vector<std::string> args;
    std::vector<std::string> lines;
    int exitCode;
};

TEST(CommandLine, MessagesAndExitCodes) {
    const std::string noName = "No .TPU or .TPL file specified. Enter \"KESTRAL\" for help.";
    const LineCase cases[] = {
        {{}, Usage, 0},
        {{"?"}, Usage, 0},
        {{"-?"}, Usage, 0},
        {{"LIB", "/?", "/x"}, Usage, 0},
        {{"/x", "/?"}, {"Unrecognized option: /x"}, 1},
        {{"/-", "A"}, {noName}, 1},
        {{"LIB", "/+"}, {"Missing argument for /+ option"}, 1},
        {{"LIB", "--"}, {"Missing argument for /- option"}, 1},
        {{"LIB", "-*"}, {"Missing argument for /* option"}, 1},
        {{"LIB", "/+A"}, {"Unrecognized option: /+A"}, 1},
        {{"LIB", "/"}, {"Unrecognized option: /"}, 1},
        {{"LIB", "-q"}, {"Unrecognized option: -q"}, 1},
        // A switch stays a switch even where the host has a directory of that name.
        {{"LIB", "/usr"}, {"Unrecognized option: /usr"}, 1},
        {{"/tmp", "LIB"}, {"Unrecognized option: /tmp"}, 1},
        // "/" is an ordinary character unless it leads through a directory of the host.
        {{"LIB", "/-", "nodir/a"}, {"Can't find unit: NODIR/A"}, 0},
        {{"LIB", "/+", "nodir/a"}, {"Unable to open   NODIR/A.TPU"}, 0},
        {{"LIB", "OTHER"}, {"Unrecognized option: OTHER"}, 1},
        {{"NOSUCH"}, {"NOSUCH not found"}, 1},
        {{"nosuch.lib", "/-", "A"}, {"nosuch.lib not found"}, 1},
        // An argument is taken whatever it looks like.
        {{"LIB", "/-", "/?"}, {"Can't find unit: /?"}, 0},
        {{"/-", "myunit", "LIB"}, {"Can't find unit: MYUNIT"}, 0},
        {{"-*", "x", "LIB", "-+", "Q"}, {"Can't find unit: X", "Unable to open   Q.TPU"}, 0},
    };
    ScratchDir dir;
    dir.Write("LIB.TPL", BuildUnit({}));
    for (const LineCase& c : cases) {
        std::string shown;
        for (const std::string& a : c.args) shown += a + " ";
        ProgramResult r = RunKestral(dir.path(), c.args);
        EXPECT_EQ(r.errors, Expected(c.lines)) << shown;
        EXPECT_EQ(r.exitCode, c.exitCode) << shown;
        EXPECT_EQ(r.output, "") << shown;
    }
}

TEST(CommandLine, TwentyFiveOptionsAtMost) {
    ScratchDir dir;
    dir.Write("LIB.TPL", BuildUnit({}));
    std::vector<std::string> args = {"LIB"};
    for (int i = 0; i < 25; ++i) args.insert(args.end(), {"/*", "U" + std::to_string(i)});
    ProgramResult full = RunKestral(dir.path(), args);
    EXPECT_EQ(full.exitCode, 0);
    EXPECT_NE(full.errors.find("Can't find unit: U24\r\n"), std::string::npos);

    args.insert(args.end(), {"/*", "U25"});
    ProgramResult over = RunKestral(dir.path(), args);
    EXPECT_EQ(over.errors, Expected({"Too many options: at most 25 are allowed"}));
    EXPECT_EQ(over.exitCode, 1);
}

}  // namespace
}  // namespace kestral_test
