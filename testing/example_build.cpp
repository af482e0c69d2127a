/*
 * Builds the example through the shell in two ways, and drives the built program in a tmux pane by
 * sending keys and waiting for text. The build functions hand back the shell's result, so a caller
 * sees the output of the step that failed. ExpectExampleToRun reports through gtest instead,
 * comparing the first screen with the golden file before it sends a key.
 */
#include "testing/example_build.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/tmux_pane.h"

namespace testing_support {
namespace {

namespace fs = std::filesystem;

// A file that cannot be opened gives an empty string, so FoundPackageDir returns "" for a
// directory that was never configured.
std::string FileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The first screen as the golden file has it: 25 rows without their trailing blanks.
std::string GoldenFirstScreen() { return FileText(fs::path(EXAMPLE_TESTS_DIR) / "golden/first_screen.txt"); }

}  // namespace

ShellResult BuildExampleWithCMake(const std::string& prefix, const std::string& buildDir) {
    ShellResult configured = RunShell(ShellQuoted(CMAKE_PROGRAM) + " -S " + ShellQuoted(EXAMPLE_SOURCE_DIR) + " -B " +
                                      ShellQuoted(buildDir) + " -DCMAKE_PREFIX_PATH=" + ShellQuoted(prefix) +
                                      " -DCMAKE_CXX_COMPILER=" + ShellQuoted(CXX_COMPILER) +
                                      " '-DCMAKE_CXX_FLAGS=-Wall -Wextra -Werror " EXAMPLE_EXTRA_FLAGS
                                      "'"
                                      " '-DCMAKE_EXE_LINKER_FLAGS=" EXAMPLE_EXTRA_FLAGS "'");
    // A failed configure is returned as it is, so its own message is not hidden by that of a build
    // that could not start.
    if (configured.status != 0) return configured;
    return RunShell(ShellQuoted(CMAKE_PROGRAM) + " --build " + ShellQuoted(buildDir));
}

std::string FoundPackageDir(const std::string& buildDir) {
    std::istringstream cache(FileText(fs::path(buildDir) / "CMakeCache.txt"));
    for (std::string line; std::getline(cache, line);) {
        // A cache entry reads NAME:TYPE=VALUE, so DosSuite_DIR:PATH=/p/cmake gives /p/cmake. The
        // colon in the prefix keeps out longer names that begin alike.
        if (line.rfind("DosSuite_DIR:", 0) == 0) return line.substr(line.find('=') + 1);
    }
    return "";
}

ShellResult BuildExampleWithPkgConfig(const std::string& prefix, const std::string& program) {
    std::string pcDir;
    for (const auto& entry : fs::recursive_directory_iterator(prefix)) {
        if (entry.path().filename() == "dossuite.pc") pcDir = entry.path().parent_path().string();
    }
    if (pcDir.empty()) return {1, "no dossuite.pc under " + prefix};
    // The shell expands $(pkg-config ...) before it runs the compiler, so the path has to be
    // exported by then; an assignment put in front of the compiler's command would reach
    // pkg-config too late.
    return RunShell("PKG_CONFIG_PATH=" + ShellQuoted(pcDir) + " && export PKG_CONFIG_PATH && " +
                    ShellQuoted(CXX_COMPILER) + " -std=c++20 -Wall -Wextra -Werror " EXAMPLE_EXTRA_FLAGS " " +
                    ShellQuoted(std::string(EXAMPLE_SOURCE_DIR) + "/main.cpp") +
                    " $(pkg-config --cflags --libs dossuite) -o " + ShellQuoted(program));
}

void ExpectExampleToRun(const std::string& program, const std::string& directory) {
    // A failed ASSERT leaves only this function, and the calling test goes on after it.
    ASSERT_TRUE(TmuxPane::Available()) << "tmux is not installed";
    TmuxPane pane;
    // The size has to match the golden screen, which has 25 rows.
    pane.Start("env TERM=tmux-256color " + ShellQuoted(program), 80, 25, directory);
    ASSERT_TRUE(pane.WaitFor("Esc Back"));
    const std::string golden = GoldenFirstScreen();
    EXPECT_EQ(pane.Screen(), golden);
    EXPECT_NE(FileText(fs::path(SUITE_SOURCE_DIR) / "TOOLKIT.md").find(golden), std::string::npos)
        << "the guide shows the first screen as it is";

    pane.Keys("F1");
    EXPECT_TRUE(pane.WaitFor("The menu bar: Left and Right move, Enter opens the item."));
    pane.Keys("Escape");
    pane.Keys("Right Right Enter");
    ASSERT_TRUE(pane.WaitFor("Quit?"));
    pane.Keys("Enter");
    EXPECT_TRUE(pane.WaitFor("status=0"));
}

}  // namespace testing_support
