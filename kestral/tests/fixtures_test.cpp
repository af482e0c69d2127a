// Real compiled units, when the shared fixtures are present.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "kestral/tests/kestral_run.h"

namespace kestral_test {
namespace {
namespace fs = std::filesystem;

// Each test has its own scratch directory and works on copies there, so the shared fixtures are
// only read.
class RealUnits : public ::testing::Test {
protected:
    fs::path units = REAL_UNITS_DIR;
    ScratchDir dir;

    void SetUp() override {
        // GTEST_SKIP in SetUp keeps the test body from running, so absent fixtures show as skipped
        // tests, not failures.
        if (!fs::is_directory(units)) GTEST_SKIP() << "fixtures absent: " << units;
    }
    Bytes Fixture(const std::string& name) {
        // A file that can't be opened gives empty bytes and no error, so a test that relies on the
        // content has to check the size first.
        std::ifstream in(units / name, std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
};

TEST_F(RealUnits, SetenvIsListedLibraryStoredAndExtractedUnchanged) {
    Bytes setenv = Fixture("SETENV.TPU");
    ASSERT_EQ(setenv.size(), 4352u);
    dir.Write("SETENV.TPU", setenv);
    ProgramResult r = RunKestral(dir.path(), {"setenv"});
    EXPECT_EQ(r.errors, Expected({"Unit             Code  Data  Syms   Uses",
                               "SETENV           1336    30  2696   SYSTEM,ASCIIZ"}));
    EXPECT_EQ(r.exitCode, 0);

    // With a unit already in the library the add is an append: SETENV must land behind OTHER with
    // its bytes unchanged.
    Bytes other = BuildUnit({.name = "OTHER", .uses = {"SYSTEM"}, .codeSize = 300});
    dir.Write("LIB.TPL", other);
    r = RunKestral(dir.path(), {"LIB", "/+", "SETENV"});
    EXPECT_EQ(r.errors, Expected({"Adding unit:     SETENV.TPU", "Writing LIB.TPL"}));
    EXPECT_EQ(dir.Read("LIB.TPL"), Join({other, setenv}));

    // Otherwise the last check could pass on the copy written at the start, with nothing
    // extracted.
    fs::remove(fs::path(dir.path()) / "SETENV.TPU");
    r = RunKestral(dir.path(), {"LIB", "/*", "setenv"});
    EXPECT_EQ(r.errors, Expected({"Extracting unit: SETENV.TPU"}));
    EXPECT_EQ(dir.Read("SETENV.TPU"), setenv);
}

TEST_F(RealUnits, LaterVersionsAreRefused) {
    for (const char* name : {"MEMORY.TPU", "WILDCHCK.TPU", "IKEY.TPU"}) {
        dir.Write(name, Fixture(name));
        ProgramResult r = RunKestral(dir.path(), {name});
        // The names carry their extension, so the message repeats the argument as given.
        EXPECT_EQ(r.errors, Expected({std::string(name) + " is not a version 5.0 TPU or TPL file"})) << name;
        EXPECT_EQ(r.exitCode, 1) << name;
    }
}

}  // namespace
}  // namespace kestral_test
