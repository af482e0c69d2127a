// The example program built as a program of one's own would be: `make
// install` into a scratch prefix, then a CMake project outside the tree that
// finds the package there, or a compile with the flags of pkg-config; each
// program is run in a terminal.
#include <gtest/gtest.h>

#include <filesystem>

#include "testing/example_build.h"
#include "testing/scratch_dir.h"
#include "testing/shell_command.h"

namespace {

namespace fs = std::filesystem;
using testing_support::RunShell;
using testing_support::ShellQuoted;
using testing_support::ShellResult;

class InstalledExample : public ::testing::Test {
protected:
    void SetUp() override {
        ShellResult installed = RunShell(ShellQuoted(CMAKE_PROGRAM) + " --install " + ShellQuoted(SUITE_BUILD_DIR) +
                                         " --prefix " + ShellQuoted(prefix_));
        ASSERT_EQ(installed.status, 0) << installed.output;
        fs::create_directory(run_);
    }

    testing_support::ScratchDir scratch_{'x'};
    std::string prefix_ = scratch_ / "prefix";
    std::string run_ = scratch_ / "run";
};

TEST_F(InstalledExample, BuildsWithCMakeFromThePrefixAndRuns) {
    const std::string build = scratch_ / "build";
    ShellResult built = testing_support::BuildExampleWithCMake(prefix_, build);
    ASSERT_EQ(built.status, 0) << built.output;
    EXPECT_EQ(testing_support::FoundPackageDir(build).rfind(prefix_ + "/", 0), 0u)
        << "found elsewhere: " << testing_support::FoundPackageDir(build);
    testing_support::ExpectExampleToRun(build + "/menu_example", run_);
}

TEST_F(InstalledExample, BuildsThroughPkgConfigAndRuns) {
    if (RunShell("command -v pkg-config").status != 0) GTEST_SKIP() << "pkg-config is not installed";
    const std::string program = scratch_ / "menu_example";
    ShellResult built = testing_support::BuildExampleWithPkgConfig(prefix_, program);
    ASSERT_EQ(built.status, 0) << built.output;
    testing_support::ExpectExampleToRun(program, run_);
}

// Every installed header compiles on its own, and none of a library's internals is there.
TEST_F(InstalledExample, InstallsSelfContainedPublicHeadersOnly) {
    const fs::path include = fs::path(prefix_) / "include/dossuite";
    for (const auto& entry : fs::recursive_directory_iterator(include)) {
        EXPECT_NE(entry.path().filename(), "internal") << entry.path();
    }
    ShellResult compiled =
        RunShell("cd " + ShellQuoted(include.string()) + " && find . -name '*.h' | xargs -P 8 -I{} sh -c " +
                 ShellQuoted("printf '#include \"%s\"\\n' \"$1\" | " + ShellQuoted(CXX_COMPILER) +
                             " -std=c++20 -fsyntax-only -Wall -Wextra -Werror -I. -x c++ - || echo \"in $1\"") +
                 " _ {}");
    EXPECT_EQ(compiled.status, 0) << compiled.output;
    EXPECT_EQ(compiled.output, "");
    for (const char* header : {"toolkit/menus.h", "console/console.h", "platform/rts/short_string.h"}) {
        EXPECT_TRUE(fs::exists(include / header)) << header;
    }
}

}  // namespace
