// Library operations end to end: the program run on libraries built by the
// unit image builder, checked by its lines, exit code and the files it leaves.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <ctime>
#include <functional>

#include "kestral/layout.h"
#include "kestral/library.h"
#include "kestral/names.h"
#include "kestral/tests/kestral_run.h"
#include "platform/dos/dos.h"
#include "platform/rts/numbers.h"
#include "testing/late_reader.h"

namespace kestral_test {
namespace {

class Library : public ::testing::Test {
protected:
    // Three units with distinct contents, so a moved or lost byte shows.
    Bytes a = BuildUnit({.name = "A", .uses = {"SYSTEM"}, .codeSize = 33, .initDataSize = 5, .content = 0x10});
    Bytes b = BuildUnit({.name = "B", .codeSize = 16, .sect3Size = 1, .content = 0x50, .padding = 0xEE});
    Bytes c = BuildUnit({.name = "C", .codeSize = 100, .initDataSize = 16, .content = 0x90});
    ScratchDir dir;

    void SetUp() override { dir.Write("LIB.TPL", Join({a, b, c})); }
    ProgramResult Kestral(const std::vector<std::string>& args) { return RunKestral(dir.path(), args); }
};

TEST_F(Library, ListsEveryUnitWithSizesAndUses) {
    Bytes my = BuildUnit({.name = "MYUNIT", .uses = {"SYSTEM", "SUPPORT"}, .codeSize = 1234,
                          .initDataSize = 16, .uninitDataSize = 40, .extraSymBytes = 789 - 113});
    Bytes big = BuildUnit({.name = "BIGDATA", .initDataSize = 0x8000, .uninitDataSize = 0x9000});
    Bytes longName = BuildUnit({.name = "AVERYLONGUNITNAME20", .uses = {"X"}});
    Bytes garbage(40, 'G');
    dir.Write("LIST.TPL", Join({my, big, longName, garbage}));
    ProgramResult r = Kestral({"list"});
    EXPECT_EQ(r.errors, Expected({"Unit             Code  Data  Syms   Uses",
                               "MYUNIT           1234    56   789   SYSTEM,SUPPORT",
                               "BIGDATA             0  4096    81",
                               "AVERYLONGUNITNAME20     0     0   104   X"}));
    EXPECT_EQ(r.exitCode, 0);
}

TEST_F(Library, ListingAUnitFileShowsItsUnit) {
    dir.Write("ONE.TPU", a);
    ProgramResult r = Kestral({"one"});
    EXPECT_EQ(r.errors, Expected({"Unit             Code  Data  Syms   Uses", "A                  33     5    91   SYSTEM"}));
}

TEST_F(Library, AListingLongerThanANonBlockingStreamHoldsReachesItsLateReaderWhole) {
    // The error stream is a pipe that another program set non-blocking, and
    // its reader comes late: the listing waits for room instead of ending.
    std::vector<Bytes> units;
    std::string rows;
    for (int i = 0; i < 2000; ++i) {
        const std::string name = "UNIT" + std::to_string(i);
        units.push_back(BuildUnit({.name = name}));
        rows += kestral::PadToWidth(name, ' ', 15) + "     0     0" +
                rts::PaddedText(GetWord(units.back(), kestral::SymSizeField), 6) + "\r\n";
    }
    dir.Write("MANY.TPL", Join(units));
    int ends[2];
    ASSERT_EQ(pipe(ends), 0);
    ASSERT_EQ(fcntl(ends[1], F_SETFL, fcntl(ends[1], F_GETFL) | O_NONBLOCK), 0);
    ASSERT_GT(rows.size(), static_cast<std::size_t>(fcntl(ends[1], F_GETPIPE_SZ)));
    testing_support::LateReader reader(ends[0]);
    const int exitCode = kestral::Run({dir / "MANY.TPL"}, {.outputFd = ends[1]}).exitCode;
    close(ends[1]);
    const std::string received = reader.Received();
    close(ends[0]);
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(received, Expected({"Unit             Code  Data  Syms   Uses"}) + rows);
}

struct OperationCase {
    const char* what;
    std::vector<std::string> args;
    std::vector<std::string> lines;
    std::vector<Bytes> result;  // the library afterwards, unit by unit
};

TEST_F(Library, OperationsRewriteTheLibrary) {
    Bytes a2 = BuildUnit({.name = "A", .codeSize = 7, .content = 0xC0});
    Bytes d = BuildUnit({.name = "D", .sect3Size = 48, .content = 0xD0});
    const OperationCase cases[] = {
        {"delete the middle", {"LIB", "/-", "B"}, {"Deleting unit:   B", "Writing LIB.TPL"}, {a, c}},
        {"delete the first", {"LIB", "/-", "a"}, {"Deleting unit:   A", "Writing LIB.TPL"}, {b, c}},
        {"delete the last, then add", {"LIB", "/+", "D", "/-", "C"},
          {"Deleting unit:   C", "Adding unit:     D.TPU", "Writing LIB.TPL"}, {a, b, d}},
        {"delete the middle, then add", {"/+", "D", "/-", "B", "LIB"},
          {"Deleting unit:   B", "Adding unit:     D.TPU", "Writing LIB.TPL"}, {a, c, d}},
        {"delete then add of one name", {"LIB", "/-", "A", "/+", "A"},
          {"Deleting unit:   A", "Adding unit:     A.TPU", "Writing LIB.TPL"}, {b, c, a2}},
        {"add replacing", {"LIB", "/+", "A"},
          {"Deleting unit:   A", "Adding unit:     A.TPU", "Writing LIB.TPL"}, {b, c, a2}},
        {"name with directory and extension", {"LIB", "/-", "C:\\X\\B.TPU", "/+", "SUB\\D.TPU"},
          {"Deleting unit:   B", "Adding unit:     SUB\\D.TPU", "Writing LIB.TPL"}, {a, c, d}},
        {"name typed as a host path", {"LIB", "/+", "sub/d.tpu"},
          {"Adding unit:     SUB\\D.TPU", "Writing LIB.TPL"}, {a, b, c, d}},
        {"add a library", {"LIB", "/+", "MORE.TPL"},
          {"Adding unit:     MORE.TPL", "Writing LIB.TPL"}, {a, b, c, d, a2}},
        {"empty then refilled", {"LIB", "/-", "A", "/-", "B", "/-", "C", "/+", "D"},
          {"Deleting unit:   A", "Deleting unit:   B", "Deleting unit:   C", "Adding unit:     D.TPU",
           "Writing LIB.TPL"}, {d}},
    };
    for (const OperationCase& op : cases) {
        dir.Write("LIB.TPL", Join({a, b, c}));
        dir.Write("A.TPU", a2);
        dir.Write("D.TPU", d);
        dir.Write("SUB/D.TPU", d);
        dir.Write("MORE.TPL", Join({d, a2}));
        ProgramResult r = Kestral(op.args);
        EXPECT_EQ(r.errors, Expected(op.lines)) << op.what;
        EXPECT_EQ(r.exitCode, 0) << op.what;
        EXPECT_EQ(dir.Read("LIB.TPL"), Join(op.result)) << op.what;
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"A.TPU", "D.TPU", "LIB.TPL", "MORE.TPL", "SUB"}))
        << "no temporary file is left behind";
}

TEST_F(Library, ExtractSeesTheLibraryAsLoaded) {
    dir.Write("SUB/.keep", {});
    ProgramResult r = Kestral({"LIB", "/-", "A", "/*", "a", "/*", "sub\\c.x"});
    EXPECT_EQ(r.errors, Expected({"Extracting unit: A.TPU", "Extracting unit: SUB\\C.X", "Deleting unit:   A",
                               "Writing LIB.TPL"}));
    EXPECT_EQ(dir.Read("A.TPU"), a);
    EXPECT_EQ(dir.Read("SUB/C.X"), c);
    EXPECT_EQ(dir.Read("LIB.TPL"), Join({b, c}));
}

TEST_F(Library, TheFirstOfTwoUnitsOfOneNameIsTaken) {
    Bytes b2 = BuildUnit({.name = "B", .codeSize = 3, .content = 0xB0});
    dir.Write("LIB.TPL", Join({a, b, b2}));
    ProgramResult r = Kestral({"LIB", "/*", "B", "/-", "B"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(dir.Read("B.TPU"), b);
    EXPECT_EQ(dir.Read("LIB.TPL"), Join({a, b2}));
}

TEST_F(Library, AddingToAUnitFileWritesALibraryBesideIt) {
    dir.Write("X.TPU", a);
    dir.Write("B.TPU", b);
    ProgramResult r = Kestral({"x.tpu", "/+", "B", "/*", "A", "/-", "A"});
    EXPECT_EQ(r.errors, Expected({"Extract option allowed only with TPL files",
                               "Delete option allowed only with TPL files", "Adding unit:     B.TPU",
                               "Writing X.TPL"}));
    EXPECT_EQ(dir.Read("X.TPL"), Join({a, b}));
    EXPECT_EQ(dir.Read("X.TPU"), a);

    dir.Write("A.TPU", a);
    r = Kestral({"A.TPU", "/+", "A"});
    EXPECT_EQ(r.errors, Expected({"Delete option allowed only with TPL files", "Adding unit:     A.TPU",
                               "Writing A.TPL"}));
    EXPECT_EQ(dir.Read("A.TPL"), Join({a, a}));
}

TEST_F(Library, SoftFailuresAndExtractsLeaveTheLibraryUntouched) {
    Bytes before = dir.Read("LIB.TPL");
    ProgramResult r = Kestral({"LIB", "/-", "NOPE", "/+", "NOFILE", "/*", "C"});
    EXPECT_EQ(r.errors, Expected({"Extracting unit: C.TPU", "Can't find unit: NOPE", "Unable to open   NOFILE.TPU"}));
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(dir.Read("LIB.TPL"), before);
}

TEST_F(Library, BytesBehindTheLastUnitAreDroppedAndMissingPaddingIsRestored) {
    Bytes d = BuildUnit({.name = "D", .codeSize = 5, .content = 0xD0});
    Bytes unpadded = BuildUnit({.name = "U", .codeSize = 9, .padLastSection = false});
    dir.Write("D.TPU", d);
    dir.Write("TAIL.TPL", Join({a, b, Bytes{'j', 'u', 'n', 'k', 0, 1, 2}}));
    ASSERT_EQ(Kestral({"TAIL", "/+", "D"}).exitCode, 0);
    EXPECT_EQ(dir.Read("TAIL.TPL"), Join({a, b, d}));

    dir.Write("SHORT.TPL", Join({a, unpadded}));
    ASSERT_EQ(Kestral({"SHORT", "/+", "D"}).exitCode, 0);
    EXPECT_EQ(dir.Read("SHORT.TPL"), Join({a, BuildUnit({.name = "U", .codeSize = 9}), d}));
}

TEST_F(Library, DeletingTheOnlyUnitIsRefused) {
    dir.Write("ONE.TPL", a);
    ProgramResult r = Kestral({"ONE", "/-", "A"});
    EXPECT_EQ(r.errors, Expected({"Deleting unit:   A", "ONE.TPL would hold no units; the library is left unchanged"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(dir.Read("ONE.TPL"), a);
}

TEST_F(Library, UnsoundFilesAreRefusedAndNothingIsWritten) {
    Bytes looping = c;
    SetWord(looping, NextUsesField(looping, OwnEntryOfs), static_cast<std::uint16_t>(OwnEntryOfs));
    Bytes pastEnd = c;
    SetWord(pastEnd, 0x1E, 0x4000);
    Bytes later = a;
    later[3] = '6';
    const std::vector<std::pair<const char*, Bytes>> libraries = {
        {"not a unit", Bytes(100, 'Z')},
        {"empty", {}},
        {"shorter than the magic", {'T', 'P', 'U'}},
        {"shorter than a header", Bytes(a.begin(), a.begin() + 40)},
        {"later version", later},
        {"second unit loops", Join({a, looping})},
        {"last unit runs past the end", Join({a, b, pastEnd})},
    };
    dir.Write("D.TPU", b);
    for (const auto& [what, bytes] : libraries) {
        dir.Write("BAD.TPL", bytes);
        ProgramResult r = Kestral({"BAD", "/+", "D"});
        EXPECT_EQ(r.errors, Expected({"BAD.TPL is not a version 5.0 TPU or TPL file"})) << what;
        EXPECT_EQ(r.exitCode, 1) << what;
        EXPECT_EQ(dir.Read("BAD.TPL"), bytes) << what;
    }
    for (const auto& [what, bytes] : libraries) {
        dir.Write("BAD.TPU", bytes);
        Bytes before = dir.Read("LIB.TPL");
        ProgramResult r = Kestral({"LIB", "/+", "bad"});
        EXPECT_EQ(r.errors, Expected({"Adding unit:     BAD.TPU", "BAD.TPU is not a version 5.0 TPU or TPL file"}))
            << what;
        EXPECT_EQ(r.exitCode, 1) << what;
        EXPECT_EQ(dir.Read("LIB.TPL"), before) << what;
    }
}

TEST_F(Library, NamesWorkAsALinuxUserTypesThem) {
    dir.Write("lib/mylib.tpl", Join({a, b}));
    dir.Write("units/setenv.tpu", c);
    dir.Write("work/.keep", {});
    ProgramResult r = RunKestral(dir / "work", {"../lib/mylib", "/+", "../units/setenv"});
    EXPECT_EQ(r.errors, Expected({"Adding unit:     ..\\UNITS\\SETENV.TPU", "Writing ..\\LIB\\MYLIB.TPL"}));
    EXPECT_EQ(dir.Read("lib/mylib.tpl"), Join({a, b, c}));
    EXPECT_FALSE(dir.Exists("lib/MYLIB.TPL"));

    r = RunKestral(dir / "work", {dir / "lib/mylib.tpl", "/-", "B"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(dir.Read("lib/mylib.tpl"), Join({a, c}));

    // A host path longer than 64 characters whose DOS form is shorter.
    const std::string deep = "a-rather-long-directory-name/and-another-long-one/mylib.tpl";
    dir.Write(deep, Join({a, b}));
    ASSERT_GT((dir / deep).size(), 64u);
    r = RunKestral(dir / "work", {dir / deep, "/-", "A"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(dir.Read(deep), b);
}

// Two host files whose long names fit to one DOS form: a long name typed the
// Linux way reaches its own file, never the other one.
TEST_F(Library, ALongNameTypedTheLinuxWayNamesItsOwnFile) {
    const Bytes library = Join({a, b});
    for (std::string typed : {"librarycopy2.tpl", "librarycopy2", "LIBRARYCOPY2", "./librarycopy2"}) {
        dir.Write("librarycopy1.tpl", library);
        dir.Write("librarycopy2.tpl", library);
        ProgramResult r = Kestral({typed, "/-", "A"});
        EXPECT_EQ(r.exitCode, 0) << typed << r.errors;
        EXPECT_EQ(dir.Read("librarycopy2.tpl"), b) << typed;
        EXPECT_EQ(dir.Read("librarycopy1.tpl"), library) << typed;
    }
    // One that exists under no name of its own is not found, though its cut form is.
    ProgramResult r = Kestral({"librarycopy3", "/-", "A"});
    EXPECT_EQ(r.errors, Expected({"librarycopy3 not found"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(dir.Read("librarycopy1.tpl"), library);

    // A unit file to add, and a unit extracted into a file of its own long name.
    dir.Write("unitnumberone.tpu", a);
    dir.Write("unitnumbertwo.tpu", c);
    dir.Write("LIB.TPL", Join({a, b}));
    r = Kestral({"LIB", "/+", "unitnumbertwo"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(dir.Read("LIB.TPL"), Join({a, b, c}));
    Bytes longUnit = BuildUnit({.name = "UNITNUMBERTHREE", .codeSize = 7});
    dir.Write("LIB.TPL", Join({a, longUnit}));
    r = Kestral({"LIB", "/*", "unitnumberthree"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(dir.Read("UNITNUMBERTHREE.TPU"), longUnit);
    EXPECT_EQ(dir.Read("unitnumberone.tpu"), a);
    // Where the cut name is no other file's, the unit goes there, as on DOS.
    ASSERT_EQ(unlink((dir / "UNITNUMBERTHREE.TPU").c_str()), 0);
    ASSERT_EQ(unlink((dir / "unitnumberone.tpu").c_str()), 0);
    ASSERT_EQ(unlink((dir / "unitnumbertwo.tpu").c_str()), 0);
    // The cut name's own file, made so, is reached again: a second extract
    // writes over it, and the library of a cut name is found.
    for (int extract = 0; extract < 2; ++extract) {
        r = Kestral({"LIB", "/*", "unitnumberthree"});
        EXPECT_EQ(r.errors, Expected({"Extracting unit: UNITNUMB.TPU"})) << extract;
        EXPECT_EQ(dir.Read("UNITNUMB.TPU"), longUnit) << extract;
        EXPECT_FALSE(dir.Exists("UNITNUMBERTHREE.TPU")) << extract;
        dir.Write("UNITNUMB.TPU", a);
    }
    ASSERT_EQ(unlink((dir / "librarycopy1.tpl").c_str()), 0);
    dir.Write("libraryc.tpl", library);
    r = Kestral({"librarycopy3", "/-", "A"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(dir.Read("libraryc.tpl"), b);
}

// The file a unit was extracted into under its cut name is that name's own:
// the same extract goes there again, and the unit is added back from it. A
// link of a long name that fits to the cut name, even a dangling one, is
// another file's.
TEST_F(Library, AFileOfTheCutNameItselfIsTheCutNamesOwn) {
    Bytes longUnit = BuildUnit({.name = "UNITNUMBERTHREE", .codeSize = 7});
    dir.Write("LIB.TPL", Join({a, longUnit}));
    for (const char* run : {"first", "again"}) {
        ProgramResult r = Kestral({"LIB", "/*", "unitnumberthree"});
        EXPECT_EQ(r.errors, Expected({"Extracting unit: UNITNUMB.TPU"})) << run;
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"LIB.TPL", "UNITNUMB.TPU"})) << run;
    }
    ASSERT_EQ(rename((dir / "UNITNUMB.TPU").c_str(), (dir / "unitnumb.tpu").c_str()), 0);
    ProgramResult r = Kestral({"LIB", "/+", "unitnumberthree"});
    EXPECT_EQ(r.errors,
              Expected({"Deleting unit:   UNITNUMBERTHREE", "Adding unit:     UNITNUMB.TPU", "Writing LIB.TPL"}));
    EXPECT_EQ(dir.Read("LIB.TPL"), Join({a, longUnit}));

    ASSERT_EQ(unlink((dir / "unitnumb.tpu").c_str()), 0);
    ASSERT_EQ(symlink("gone/unit.tpu", (dir / "unitnumberone.tpu").c_str()), 0);
    r = Kestral({"LIB", "/*", "unitnumberthree"});
    EXPECT_EQ(r.errors, Expected({"Extracting unit: UNITNUMBERTHREE.TPU"}));
    EXPECT_EQ(dir.Read("UNITNUMBERTHREE.TPU"), longUnit);
    EXPECT_FALSE(dir.Exists("gone"));
}

// A Linux path to an existing file of a long name names the unit of that
// name, not of the file's fitted DOS form, which another unit may have.
TEST_F(Library, ALinuxPathNamesTheUnitOfItsLongName) {
    Bytes longUnit = BuildUnit({.name = "VERYLONGUNITNAME", .codeSize = 7});
    Bytes cutUnit = BuildUnit({.name = "VERYLONG", .codeSize = 9});
    Bytes newer = BuildUnit({.name = "VERYLONGUNITNAME", .codeSize = 11});
    struct Case {
        std::string option;
        std::string line;
        Bytes library;  // afterwards
        Bytes file;     // units/verylongunitname.tpu afterwards
    };
    const Case cases[] = {
        {"/-", "Deleting unit:   VERYLONGUNITNAME", Join({cutUnit, a}), newer},
        {"/+", "Adding unit:     UNITS\\VERYLONG.TPU", Join({cutUnit, a, newer}), newer},
        {"/*", "Extracting unit: UNITS\\VERYLONG.TPU", Join({longUnit, cutUnit, a}), longUnit},
    };
    for (const Case& run : cases) {
        dir.Write("LIB.TPL", Join({longUnit, cutUnit, a}));
        dir.Write("units/verylongunitname.tpu", newer);
        ProgramResult r = Kestral({"LIB", run.option, "units/verylongunitname.tpu"});
        EXPECT_NE(r.errors.find(run.line + "\r\n"), std::string::npos) << run.option << r.errors;
        EXPECT_EQ(r.errors.find("Deleting unit:   VERYLONG\r\n"), std::string::npos) << run.option;
        EXPECT_EQ(dir.Read("LIB.TPL"), run.library) << run.option;
        EXPECT_EQ(dir.Read("units/verylongunitname.tpu"), run.file) << run.option;
    }
}

// A library typed the Linux way with an extension longer than TPL is
// rewritten in place, never under the name its extension cut to TPL gives.
TEST_F(Library, ALibraryIsRewrittenUnderTheNameItWasReadBy) {
    const Bytes other = dir.Read("LIB.TPL");
    dir.Write("mylib.tpl", other);
    for (const std::string name : {"mylib.tpl~", "mylib.tplx"}) {
        dir.Write(name, Join({a, b}));
        ProgramResult r = Kestral({name, "/-", "A"});
        EXPECT_EQ(r.errors, Expected({"Deleting unit:   A", "Writing " + kestral::UpStr(name)})) << name;
        EXPECT_EQ(dir.Read(name), b) << name;
        EXPECT_EQ(dir.Read("mylib.tpl"), other) << name;
    }
}

TEST_F(Library, ExtractingOntoTheLibraryItselfIsRefused) {
    Bytes named = BuildUnit({.name = "LIB", .codeSize = 20});
    Bytes library = Join({a, named, b});
    dir.Write("LIB.TPL", library);
    dir.Write("sub/.keep", {});
    ASSERT_EQ(symlink("../LIB.TPL", (dir / "sub/LIB.TPL").c_str()), 0);
    for (std::string target : {"LIB.TPL", "lib.tpl", "SUB\\LIB.TPL", "sub/LIB.TPL"}) {
        ProgramResult r = Kestral({"LIB", "/*", target, "/-", "A"});
        std::string shown = kestral::UpStr(target == "sub/LIB.TPL" ? "SUB\\LIB.TPL" : target);
        EXPECT_EQ(r.errors, Expected({"Can't extract onto the library itself: " + shown})) << target;
        EXPECT_EQ(r.exitCode, 1) << target;
        EXPECT_EQ(dir.Read("LIB.TPL"), library) << target;
    }
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"LIB.TPL", "sub"}));
    // Another file of that unit name is extracted as ever.
    ProgramResult r = Kestral({"LIB", "/*", "LIB"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    EXPECT_EQ(dir.Read("LIB.TPU"), named);
}

TEST_F(Library, ALibraryBehindALinkIsRewrittenWhereTheLinkPoints) {
    Bytes library = dir.Read("LIB.TPL");
    dir.Write("store/.keep", {});
    ASSERT_EQ(rename((dir / "LIB.TPL").c_str(), (dir / "store/REAL.TPL").c_str()), 0);
    ASSERT_EQ(symlink("store/REAL.TPL", (dir / "LIB.TPL").c_str()), 0);
    ProgramResult r = Kestral({"LIB", "/-", "B"});
    EXPECT_EQ(r.exitCode, 0) << r.errors;
    struct stat st {};
    ASSERT_EQ(lstat((dir / "LIB.TPL").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    EXPECT_EQ(dir.Read("store/REAL.TPL"), Join({a, c}));
}

// A hidden library (a host dot file) is rewritten where the user named it by
// its own name the Linux way; reached only through the DOS name fitted from
// it, it is refused as DOS refuses to create a file over a hidden one: the
// common stop with error 5, the file as it was and no temporary file left.
// So is an extract into a hidden file of the unit's name.
TEST_F(Library, AHiddenFileIsReplacedOnlyWhereItIsNamedByItsOwnName) {
    const Bytes library = Join({a, b});
    struct Case {
        std::vector<std::string> args;
        std::string lastLine;
        bool replaced;
    };
    const Case cases[] = {
        {{"./.mylib.tpl", "/-", "A"}, "Writing .\\MYLIB.TPL", true},
        {{".mylib.tpl", "/-", "A"}, "Writing .MYLIB.TPL", true},
        {{"mylib", "/-", "A"}, "Writing MYLIB.TPL", false},
        {{"./mylib", "/-", "A"}, "Writing .\\MYLIB.TPL", false},
        {{".\\MYLIB", "/-", "A"}, "Writing .\\MYLIB.TPL", false},
        {{"C:MYLIB.TPL", "/-", "A"}, "Writing C:MYLIB.TPL", false},
    };
    for (const Case& run : cases) {
        dir.Write(".mylib.tpl", library);
        ProgramResult r = Kestral(run.args);
        const std::string lines = Expected({"Deleting unit:   A", run.lastLine});
        if (run.replaced) {
            EXPECT_EQ(r.errors, lines) << run.args[0];
            EXPECT_EQ(r.exitCode, 0) << run.args[0];
            EXPECT_EQ(dir.Read(".mylib.tpl"), b) << run.args[0];
        } else {
            EXPECT_EQ(r.errors.rfind(lines + "Runtime error 5 at ", 0), 0u) << run.args[0] << r.errors;
            EXPECT_EQ(r.exitCode, dos::RunErrorOf(dos::DosError::AccessDenied)) << run.args[0];
            EXPECT_EQ(dir.Read(".mylib.tpl"), library) << run.args[0];
        }
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{".mylib.tpl", "LIB.TPL"})) << run.args[0];
    }

    const Bytes notes = {'n', 'o', 't', 'e', 's'};
    dir.Write(".b.tpu", notes);
    ProgramResult r = Kestral({"LIB", "/*", "B"});
    EXPECT_EQ(r.errors.rfind(Expected({"Extracting unit: B.TPU"}) + "Runtime error 5 at ", 0), 0u) << r.errors;
    EXPECT_EQ(dir.Read(".b.tpu"), notes);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{".b.tpu", ".mylib.tpl", "LIB.TPL"}));
}

TEST_F(Library, FilesThatAreNoRegularFilesAreRefusedWithoutWaiting) {
    Bytes library = dir.Read("LIB.TPL");
    ASSERT_EQ(mkfifo((dir / "PIPE.TPL").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir / "FIFO.TPU").c_str(), 0644), 0);
    ASSERT_EQ(mkfifo((dir / "A.TPU").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/null", (dir / "DEV.TPU").c_str()), 0);
    struct Case {
        std::vector<std::string> args;
        std::vector<std::string> lines;
        int exitCode;
    };
    const Case cases[] = {
        {{"PIPE"}, {"PIPE not found"}, 1},
        {{"LIB", "/+", "FIFO"}, {"Unable to open   FIFO.TPU"}, 0},
        {{"LIB", "/+", "DEV"}, {"Unable to open   DEV.TPU"}, 0},
    };
    for (const Case& refused : cases) {
        ProgramResult r = Kestral(refused.args);  // a wait would hang the test here
        EXPECT_EQ(r.errors, Expected(refused.lines)) << refused.args.back();
        EXPECT_EQ(r.exitCode, refused.exitCode) << refused.args.back();
    }
    // An extract target that cannot be used is the common stop, as for a directory.
    ProgramResult r = Kestral({"LIB", "/*", "A"});
    EXPECT_EQ(r.exitCode, dos::RunErrorOf(dos::DosError::AccessDenied)) << r.errors;
    EXPECT_EQ(dir.Read("LIB.TPL"), library);
    struct stat st {};
    ASSERT_EQ(stat((dir / "A.TPU").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(Library, ControlCharactersOfNamesInAFileAreShownAsQuestionMarks) {
    Bytes titled = BuildUnit({.name = "\x1b]0;owned\x07", .uses = {"\x1b[2J\r"}});
    dir.Write("ODD.TPL", titled);
    ProgramResult r = Kestral({"odd"});
    std::string syms = std::to_string(GetWord(titled, kestral::SymSizeField));
    EXPECT_EQ(r.errors,
              Expected({"Unit             Code  Data  Syms   Uses",
                        "?]0;owned?          0     0" + std::string(6 - syms.size(), ' ') + syms + "   ?[2J?"}));
}

TEST_F(Library, NamesTypedInUtf8ReachTheirFiles) {
    const std::string umlaut = "\xC3\xA4";  // a-umlaut
    dir.Write(umlaut + ".tpu", c);
    dir.Write(umlaut + "bib.tpl", Join({a, b}));
    for (const std::string& typed : {umlaut, "./" + umlaut + ".tpu"}) {
        dir.Write("LIB.TPL", Join({a, b}));
        ProgramResult r = Kestral({"LIB", "/+", typed});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(dir.Read("LIB.TPL"), Join({a, b, c})) << typed;
    }
    // A name longer than 8 bytes is not cut.
    const std::string longName = umlaut + umlaut + umlaut + umlaut + umlaut;
    dir.Write(longName + ".tpl", Join({a, b}));
    for (const std::string& lib : {umlaut + "bib", longName}) {
        ProgramResult r = Kestral({lib, "/-", "a"});
        EXPECT_EQ(r.exitCode, 0) << r.errors;
        EXPECT_EQ(dir.Read(lib + ".tpl"), b) << lib;
    }
}

TEST_F(Library, AnOutputFileThatCannotBeCreatedIsTheCommonStop) {
    // The stop's line follows the others on the error stream: "Runtime error 3 at SSSS:OOOO."
    auto endsWithStop = [](const ProgramResult& r, const std::string& lines, int code) {
        std::string stop = "Runtime error " + std::to_string(code) + " at ";
        return r.output.empty() && r.errors.size() == lines.size() + stop.size() + 12 &&
               r.errors.compare(0, lines.size() + stop.size(), lines + stop) == 0 &&
               r.errors.compare(r.errors.size() - 3, 3, ".\r\n") == 0;
    };
    ProgramResult r = Kestral({"LIB", "/*", "NODIR\\A"});
    EXPECT_EQ(r.exitCode, dos::RunErrorOf(dos::DosError::PathNotFound));
    EXPECT_TRUE(endsWithStop(r, Expected({"Extracting unit: NODIR\\A.TPU"}), 3)) << r.errors << r.output;

    // A directory where the output file should go cannot be replaced.
    dir.Write("B.TPU/.keep", {});
    r = Kestral({"LIB", "/*", "B"});
    EXPECT_EQ(r.exitCode, dos::RunErrorOf(dos::DosError::AccessDenied));
    EXPECT_TRUE(endsWithStop(r, Expected({"Extracting unit: B.TPU"}), 5)) << r.errors << r.output;
    EXPECT_TRUE(dir.Exists("B.TPU/.keep"));
}

TEST_F(Library, AFileThatDoesNotFitIsInsufficientMemory) {
    dir.Write("D.TPU", Bytes(BuildUnit({.name = "D", .codeSize = 4000})));
    int fd = open((dir / "lines").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    Bytes before = dir.Read("LIB.TPL");
    kestral::RunStop end = kestral::Run({dir / "LIB.TPL", "/+", dir / "D.TPU"}, {fd, 1024});
    close(fd);
    EXPECT_EQ(end.exitCode, 1);
    EXPECT_FALSE(end.runtimeError);
    std::string lines(reinterpret_cast<const char*>(dir.Read("lines").data()), dir.Read("lines").size());
    EXPECT_NE(lines.find("Adding unit:     "), std::string::npos);
    EXPECT_NE(lines.find("\r\nInsufficient memory\r\n"), std::string::npos);
    EXPECT_EQ(dir.Read("LIB.TPL"), before);
}

// Another program changes a file after it was loaded: cuts it short, or
// writes other bytes over it in place, as a compiler rewrites a unit file.
// The run ends with a clear message, and neither the library nor a unit file
// is written.
class ChangedWhileLoaded : public Library {
protected:
    void SetUp() override {
        dir.Write("LIB.TPL", Join({a, b, c}));
        dir.Write("D.TPU", BuildUnit({.name = "D"}));
        // Written a while before the run, as files to work on are: a change
        // within the same tick of the file system's clock leaves the
        // modification time as it was.
        for (const char* name : {"LIB.TPL", "D.TPU"}) {
            const timespec anHourAgo[2] = {{time(nullptr) - 3600, 0}, {time(nullptr) - 3600, 0}};
            ASSERT_EQ(utimensat(AT_FDCWD, (dir / name).c_str(), anHourAgo, 0), 0);
        }
    }

    // In place: the file a run holds open is the one changed.
    void Change(const std::string& name, const Bytes& bytes) {
        int fd = open((dir / name).c_str(), O_WRONLY | O_TRUNC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
        close(fd);
    }

    // Runs steps on a librarian for the library and options, and checks that
    // the run ended with the read error and left the files as the change made
    // them, no other written.
    void ExpectReadError(const std::vector<std::string>& options, const std::string& changed, const Bytes& bytes,
                         const std::function<void(kestral::Librarian&)>& steps) {
        const std::string label = options[0] + " " + changed;
        int fd = open((dir / "lines").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        std::vector<std::string> params{dir / "LIB.TPL"};
        params.insert(params.end(), options.begin(), options.end());
        kestral::Librarian lib;
        lib.out.fd = fd;
        kestral::RunStop end;
        try {
            kestral::OpenLibrary(lib, params);
            steps(lib);
        } catch (const kestral::RunStop& stop) {
            end = stop;
        }
        close(fd);
        Bytes lines = dir.Read("lines");
        std::string text(lines.begin(), lines.end());
        EXPECT_EQ(end.exitCode, 1) << label;
        EXPECT_NE(text.find("\r\nError reading from file\r\n"), std::string::npos) << label << text;
        EXPECT_EQ(dir.Read(changed), bytes) << label;
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"D.TPU", "LIB.TPL", "lines"})) << label;
    }
};

TEST_F(ChangedWhileLoaded, ALibraryChangedAfterItsLoadIsAReadError) {
    const Bytes cutShort(a.begin(), a.begin() + 64);
    const Bytes reordered = Join({c, b, a});  // as long as before, other bytes at each place
    for (const Bytes& after : {cutShort, reordered}) {
        for (const std::vector<std::string>& options :
             {std::vector<std::string>{"/-", "A"}, {"/*", dir / "C"}, {"/+", dir / "D"}}) {
            SetUp();
            ExpectReadError(options, "LIB.TPL", after, [&](kestral::Librarian& lib) {
                Change("LIB.TPL", after);
                kestral::RunOptions(lib);
            });
        }
    }
}

TEST_F(ChangedWhileLoaded, AFileToAddRewrittenBeforeTheWriteIsAReadError) {
    // Longer, with other section sizes: copied as loaded, its header would
    // no longer describe the bytes behind it.
    const Bytes rewritten = BuildUnit({.name = "D", .codeSize = 300, .content = 0x33});
    ExpectReadError({"/+", dir / "D"}, "D.TPU", rewritten, [&](kestral::Librarian& lib) {
        bool changed = false;
        kestral::AddUnit(lib, kestral::UnitOptionOf(lib.cmd.options[0]), changed);
        Change("D.TPU", rewritten);
        kestral::WriteLibrary(lib);
    });
}

}  // namespace
}  // namespace kestral_test
