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

TEST(CommandLine, ALinuxPathWhoseDosFormDoesNotFitIsRefused) {
    ScratchDir dir;
    Bytes lib = Join({BuildUnit({.name = "X"}), BuildUnit({.name = "Y"})});
    dir.Write("LIB.TPL", lib);
    const std::string deep = "deep/AAAAAAAA/BBBBBBBB/CCCCCCCC/DDDDDDDD";
    dir.Write(deep + "/EEEEEEEE/A.TPU", BuildUnit({.name = "A"}));
    dir.Write(deep + ".TPU", BuildUnit({.name = "D"}));  // what a cut of the path would name
    const std::string tooDeep = "p1234567/p1234567/p1234567/p1234567/p1234567/p1234567/p1234567/lib";
    dir.Write(tooDeep + ".tpl", lib);
    // A long name typed the Linux way is used whole: cut to 64, it would name
    // another file (one without the extension, or with a shorter one).
    const std::string longName = std::string(64, 'n');
    const std::string shorter = longName.substr(0, 60);
    dir.Write(longName + ".tpl", lib);
    dir.Write(longName, lib);
    dir.Write(shorter + ".tplzz", lib);
    dir.Write(shorter + ".tpl", lib);
    const LineCase cases[] = {
        {{longName, "/-", "X"}, {"Path too long: " + longName}, 1},
        {{shorter + ".tplzz", "/-", "X"}, {"Path too long: " + shorter + ".tplzz"}, 1},
        {{"LIB", "/+", deep + "/EEEEEEEE/A.TPU"}, {"Path too long: " + deep + "/EEEEEEEE/A.TPU"}, 1},
        {{"LIB", "/*", "X", "/+", deep + "/EEEEEEEE/A"}, {"Path too long: " + deep + "/EEEEEEEE/A"}, 1},
        {{tooDeep, "/-", "X"}, {"Path too long: " + tooDeep}, 1},
    };
    for (const LineCase& c : cases) {
        ProgramResult r = RunKestral(dir.path(), c.args);
        EXPECT_EQ(r.errors, Expected(c.lines)) << c.args.back();
        EXPECT_EQ(r.exitCode, c.exitCode) << c.args.back();
    }
    for (const std::string& name : {std::string("LIB.TPL"), longName, shorter + ".tpl"}) {
        EXPECT_EQ(dir.Read(name), lib) << name;
    }
    EXPECT_FALSE(dir.Exists("X.TPU"));

    // The same places typed the DOS way are cut as ever: the unit name part
    // of a long option argument relies on it.
    ProgramResult r =
        RunKestral(dir.path(), {"LIB", "/+", "DEEP\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD\\EEEEEEEE\\A"});
    EXPECT_EQ(r.errors,
              Expected({"Adding unit:     DEEP\\AAAAAAAA\\BBBBBBBB\\CCCCCCCC\\DDDDDDDD.TPU", "Writing LIB.TPL"}));
    // A Linux path whose DOS form fits works as ever.
    dir.Write("LIB.TPL", lib);
    r = RunKestral(dir / "deep/AAAAAAAA/BBBBBBBB", {"../../../LIB", "/+", "CCCCCCCC/DDDDDDDD/EEEEEEEE/A"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(dir.Read("LIB.TPL"), Join({lib, BuildUnit({.name = "A"})}));
}

}  // namespace
}  // namespace kestral_test
