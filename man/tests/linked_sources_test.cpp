// Reading which sources went into a program from a linker map, on a small
// source and build tree made for the test.
#include "man/check/linked_sources.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "testing/scratch_dir.h"

namespace mancheck {
namespace {

namespace fs = std::filesystem;

// Gives each test a source tree with its build tree inside it. GoogleTest makes a new fixture and
// runs SetUp for each test, so a test may change the tree.
class LinkedSourcesTest : public ::testing::Test {
protected:
    void SetUp() override {
        scratch_.WriteText("prog/main.cpp", "#include \"lib/util.h\"\n#include <stdio.h>\nint main() {}\n");
        // Names its neighbour without a folder, while the other includes of this header start at
        // the top of the tree; both ways have to lead to the file.
        scratch_.WriteText("lib/util.h", "#pragma once\n#include \"codes.h\"\n");
        scratch_.WriteText("lib/codes.h", "#include \"lib/util.h\"\n");  // a cycle ends
        // Odd spacing in the directive, and a header that does not exist: the tests expect it
        // neither in the list nor as a problem.
        scratch_.WriteText("lib/util.cpp", "#include \"lib/util.h\"\n  #  include \"missing.h\"\n");
        scratch_.WriteText("lib/deep/a_rather_long_name.cpp", "");
        // Has an object in the archive but is named by no map, so it must not turn up in a result.
        scratch_.WriteText("lib/unused.cpp", "");
        // The objects and the archive are empty, so only their names and places can play a part.
        for (const char* object : {"prog/CMakeFiles/prog.dir/main.cpp.o", "lib/CMakeFiles/util.dir/util.cpp.o",
                                   "lib/CMakeFiles/util.dir/deep/a_rather_long_name.cpp.o",
                                   "lib/CMakeFiles/util.dir/unused.cpp.o", "lib/libutil.a"}) {
            scratch_.WriteText(std::string("build/") + object, "");
        }
    }

    // The second path is the folder of the program's own objects. The map of the first test names
    // files relative to it, so ../lib there means build/lib.
    std::vector<std::string> Linked(std::string& problem) const {
        return LinkedSources(
            {(build_ / "prog.map").string(), (build_ / "prog").string(), source_.string(), build_.string()}, problem);
    }

    // Order matters, as the tests compare whole vectors.
    std::vector<std::string> Expected(const std::vector<std::string>& names) const {
        std::vector<std::string> paths;
        for (const std::string& name : names) paths.push_back((source_ / name).string());
        return paths;
    }

    testing_support::ScratchDir scratch_{'l'};
    // Declared after scratch_ and before build_, because members are initialized in that order and
    // each of these needs the one before.
    fs::path source_ = scratch_.path();
    fs::path build_ = source_ / "build";
};

TEST_F(LinkedSourcesTest, TheProgramsObjectsAndTheArchiveMembersItTookWithTheirHeaders) {
    scratch_.WriteText("build/prog.map",
                       "Archive member included to satisfy reference by file (symbol)\n\n"
                       "../lib/libutil.a(util.cpp.o)  CMakeFiles/prog.dir/main.cpp.o (Util())\n"
                       "../lib/libutil.a(a_rather_long_name.cpp.o)\n"
                       "                              ../lib/libutil.a(util.cpp.o) (Long())\n"
                       "/usr/lib/libc_nonshared.a(atexit.oS)\n"
                       "                              ../lib/libutil.a(util.cpp.o) (atexit)\n"
                       "/usr/lib/gcc/x86_64-linux-gnu/12/libstdc++.a(class_type_info.o)\n"
                       "                              CMakeFiles/prog.dir/main.cpp.o (typeinfo)\n\n"
                       "Linker script and memory map\n\n"
                       "LOAD /usr/lib/crt1.o\n"
                       "LOAD CMakeFiles/prog.dir/main.cpp.o\n"
                       "LOAD ../lib/libutil.a\n");
    std::string problem;
    EXPECT_EQ(Linked(problem), Expected({"lib/util.cpp", "lib/util.h", "lib/codes.h", "lib/deep/a_rather_long_name.cpp",
                                         "prog/main.cpp"}));
    EXPECT_EQ(problem, "");
}

// Same sources, but the map's paths start at build instead of build/prog.
TEST_F(LinkedSourcesTest, NamesRelativeToTheTopOfTheBuild) {
    scratch_.WriteText("build/prog.map",
                       "lib/libutil.a(util.cpp.o)  prog/CMakeFiles/prog.dir/main.cpp.o (Util())\n"
                       "LOAD prog/CMakeFiles/prog.dir/main.cpp.o\n");
    std::string problem;
    EXPECT_EQ(Linked(problem), Expected({"lib/util.cpp", "lib/util.h", "lib/codes.h", "prog/main.cpp"}));
    EXPECT_EQ(problem, "");
}

TEST_F(LinkedSourcesTest, AMissingMapObjectOrSourceIsAProblem) {
    std::string problem;
    // Has to come before a map is written, since SetUp makes none.
    EXPECT_TRUE(Linked(problem).empty());
    EXPECT_NE(problem.find("no linker map"), std::string::npos);

    // The archive exists here, but no object of that name lies in the build tree.
    scratch_.WriteText("build/prog.map", "../lib/libutil.a(gone.cpp.o)\n");
    EXPECT_TRUE(Linked(problem).empty());
    EXPECT_NE(problem.find("no object gone.cpp.o"), std::string::npos);

    scratch_.WriteText("build/prog.map", "LOAD CMakeFiles/prog.dir/main.cpp.o\n");
    // The object stays, so the search gets past it and fails at the source.
    fs::remove(source_ / "prog/main.cpp");
    EXPECT_TRUE(Linked(problem).empty());
    EXPECT_NE(problem.find("no source of"), std::string::npos);
}

}  // namespace
}  // namespace mancheck
