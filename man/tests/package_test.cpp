// The Debian packages, built with CPack into a scratch directory and unpacked
// there (nothing on the machine changes): dossuite with every program and its
// page, the declared run-time libraries (exactly those the programs load), each unpacked program doing its
// simplest job, hardened as the distribution's programs are; dossuite-dev
// with its dependencies and the development files, against which the example
// program builds and runs; both clean for lintian where it is installed.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <set>
#include <sstream>

#include "testing/example_build.h"
#include "testing/program_run.h"
#include "testing/scratch_dir.h"
#include "testing/shell_command.h"

namespace {

namespace fs = std::filesystem;

using testing_support::RunShell;
using testing_support::ShellResult;

std::string Quoted(const fs::path& path) { return testing_support::ShellQuoted(path.string()); }

// The programs are fortified where they are optimised (not in a Debug
// build). The C library's headers give the checked forms of the printf family
// to GCC only (their wrappers need its __builtin_va_arg_pack), so a program
// built with clang may call none of them though it was built fortified.
#if defined(__clang__)
constexpr bool CheckedCallsShow = false;
#else
constexpr bool CheckedCallsShow = SUITE_FORTIFIED;
#endif

std::vector<std::string> PagePrograms() {
    std::vector<std::string> programs;
    std::istringstream list{std::string(MAN_LINKED_PROGRAMS)};
    for (std::string entry; std::getline(list, entry, ',');) programs.push_back(entry.substr(0, entry.find('=')));
    return programs;
}

// The packages built into a scratch directory and unpacked there. One test
// builds them: CPack runs the build's preinstall step, which must not run
// twice at once in the same build directory.
class Package : public ::testing::Test {
protected:
    void SetUp() override {
        if (RunShell("command -v dpkg-deb").status != 0) {
            GTEST_SKIP() << "dpkg-deb is not installed, so the Debian package cannot be unpacked here";
        }
        ShellResult built =
            RunShell(std::string("'") + CPACK_PROGRAM + "' -G DEB --config " +
                     Quoted(fs::path(SUITE_BUILD_DIR) / "CPackConfig.cmake") + " -B " + Quoted(scratch_ / "out"));
        ASSERT_EQ(built.status, 0) << built.output;
        for (const auto& entry : fs::directory_iterator(scratch_ / "out")) {
            const std::string name = entry.path().filename().string();
            if (name.starts_with("dossuite_") && name.ends_with(".deb")) deb_ = entry.path();
            if (name.starts_with("dossuite-dev_") && name.ends_with(".deb")) devDeb_ = entry.path();
        }
        ASSERT_FALSE(deb_.empty()) << built.output;
        ASSERT_FALSE(devDeb_.empty()) << built.output;
        for (const fs::path& deb : {deb_, devDeb_}) {
            ShellResult unpacked = RunShell("dpkg-deb -x " + Quoted(deb) + " " + Quoted(scratch_ / "root"));
            ASSERT_EQ(unpacked.status, 0) << unpacked.output;
        }
    }

    static std::string Field(const fs::path& deb, const std::string& name) {
        ShellResult field = RunShell("dpkg-deb -f " + Quoted(deb) + " " + name);
        EXPECT_EQ(field.status, 0) << field.output;
        return field.output;
    }

    fs::path Bin() const { return scratch_ / "root/usr/bin"; }

    testing_support::ProgramResult RunUnpacked(const std::string& program, std::vector<std::string> args = {},
                                               const fs::path& directory = ".", std::string input = "") const {
        testing_support::ProgramRun run;
        run.program = (Bin() / program).string();
        run.args = std::move(args);
        run.directory = directory.string();
        run.input = std::move(input);
        return testing_support::RunProgram(run);
    }

    void ExpectEveryProgramWithItsPage() const {
        for (const std::string& program : PagePrograms()) {
            EXPECT_TRUE(fs::is_regular_file(Bin() / program)) << program;
        }
        for (const auto& entry : fs::directory_iterator(Bin())) {
            std::string program = entry.path().filename().string();
            EXPECT_TRUE(fs::is_regular_file(scratch_ / "root/usr/share/man/man1" / (program + ".1.gz")))
                << program << " has no compressed manual page";
        }
    }

    // The packages that hold the shared libraries the unpacked programs
    // load, as the loader finds them and this machine's package database
    // tells.
    std::set<std::string> PackagesOfLoadedLibraries() const {
        std::set<std::string> packages;
        ShellResult loaded =
            RunShell("for p in " + Quoted(Bin()) + "/*; do ldd \"$p\"; done | awk '$2 == \"=>\" {print $3}' | sort -u");
        EXPECT_EQ(loaded.status, 0) << loaded.output;
        std::istringstream paths(loaded.output);
        for (std::string library; std::getline(paths, library);) {
            ShellResult owner = RunShell("dpkg -S " + library + " || dpkg -S \"$(realpath " + library + ")\"");
            EXPECT_EQ(owner.status, 0) << library << ": " << owner.output;
            packages.insert(owner.output.substr(0, owner.output.find_first_of(":\n")));
        }
        return packages;
    }

    // Depends names exactly the packages of the libraries loaded: none
    // missing, and none for a library that is linked in.
    void ExpectTheRunTimeLibrariesDeclared() const {
        if (RunShell("command -v ldd && command -v dpkg").status != 0) {
            std::cout << "ldd or dpkg is missing: the linked libraries were not traced to packages\n";
            return;
        }
        const std::string depends = Field(deb_, "Depends");
        std::set<std::string> declared;
        std::istringstream list(depends);
        for (std::string entry; std::getline(list, entry, ',');) {
            std::size_t start = entry.find_first_not_of(" \n");
            std::size_t end = entry.find_first_of(" (\n", start);
            if (start != std::string::npos) declared.insert(entry.substr(start, end - start));
        }
        EXPECT_EQ(declared, PackagesOfLoadedLibraries()) << depends;
    }

    // Relocations read-only and bound at start-up, and the checked forms of
    // the C library's calls.
    void ExpectHardenedPrograms() const {
        if (!SUITE_HARDENED) {
            std::cout << "a sanitizer build is not hardened: the programs were not checked for it\n";
            return;
        }
        if (!CheckedCallsShow) std::cout << "a Debug or clang build: the programs were not checked for checked calls\n";
        for (const std::string& program : PagePrograms()) {
            const std::string path = Quoted(Bin() / program);
            const std::string dynamic = RunShell("readelf -dW " + path).output;
            EXPECT_TRUE(dynamic.find("BIND_NOW") != std::string::npos ||
                        dynamic.find("Flags: NOW") != std::string::npos)
                << program << " is not bound at start-up:\n"
                << dynamic;
            EXPECT_NE(RunShell("readelf -lW " + path).output.find("GNU_RELRO"), std::string::npos) << program;
            if (!CheckedCallsShow) continue;
            EXPECT_EQ(
                RunShell("readelf --dyn-syms -W " + path + " | grep -v __stack_chk | grep -q '__[a-z_]*_chk@'").status,
                0)
                << program << " calls no checked C library function";
        }
    }

    void ExpectTheDevelopmentPackage() const {
        const std::string depends = Field(devDeb_, "Depends");
        EXPECT_NE(depends.find("dossuite (= " SUITE_VERSION ")"), std::string::npos) << depends;
        EXPECT_NE(depends.find("libncurses-dev"), std::string::npos) << depends;
        const fs::path usr = scratch_ / "root/usr";
        EXPECT_TRUE(fs::is_regular_file(usr / "include/dossuite/toolkit/menus.h"));
        EXPECT_FALSE(fs::exists(usr / "include/dossuite/console/internal"));

        const std::string build = (scratch_ / "example").string();
        ShellResult built = testing_support::BuildExampleWithCMake(usr.string(), build);
        ASSERT_EQ(built.status, 0) << built.output;
        EXPECT_EQ(testing_support::FoundPackageDir(build).rfind(usr.string() + "/", 0), 0u)
            << "found elsewhere: " << testing_support::FoundPackageDir(build);
        fs::create_directory(scratch_ / "example-run");
        testing_support::ExpectExampleToRun(build + "/menu_example", (scratch_ / "example-run").string());
    }

    // No file of either package names the tree it was built in: such a path
    // means nothing on the machines it is installed on, and tells about the
    // one it was built on (a static library's debugging sections hold them).
    void ExpectNoPathOfTheBuildMachine() const {
        if (!SUITE_HARDENED) {
            std::cout << "a sanitizer build, not for shipping, names its sources for its reports: not checked\n";
            return;
        }
        for (const char* tree : {SUITE_SOURCE_DIR, SUITE_BUILD_DIR}) {
            ShellResult found = RunShell("grep -rlF " + Quoted(tree) + " " + Quoted(scratch_ / "root"));
            EXPECT_EQ(found.output, "") << "files naming " << tree;
        }
    }

    // Lintian, where it is installed, finds neither errors nor warnings.
    void ExpectLintianClean() const {
        if (RunShell("command -v lintian").status != 0) {
            std::cout << "lintian is not installed: the packages were not checked with it\n";
            return;
        }
        // Lintian leaves some of its temporary files behind: they go into the
        // scratch directory rather than the machine's /tmp.
        fs::create_directory(scratch_ / "lintian-tmp");
        ShellResult checked = RunShell("TMPDIR=" + Quoted(scratch_ / "lintian-tmp") +
                                       " lintian --fail-on error,warning " + Quoted(deb_) + " " + Quoted(devDeb_));
        EXPECT_EQ(checked.status, 0) << checked.output;
        std::istringstream lines(checked.output);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_FALSE(line.starts_with("E: ") || line.starts_with("W: ")) << line;
        }
    }

    void ExpectEachUnpackedProgramToDoItsSimplestJob() const {
        auto kestral = RunUnpacked("kestral");
        EXPECT_EQ(kestral.exitCode, 0);
        EXPECT_NE(kestral.errors.find("Usage: KESTRAL tplfile[.TPL] [Options]\r\n"), std::string::npos)
            << kestral.errors;

        auto heaptest = RunUnpacked("heaptest", {"10", "10", "n"});
        EXPECT_EQ(heaptest.exitCode, 0) << heaptest.output;
        EXPECT_NE(heaptest.output.find(" MemAvl  MaxAvl  FreCnt  Delay\r\n"), std::string::npos) << heaptest.output;

        fs::create_directory(scratch_ / "work");
        auto helpgen = RunUnpacked("helpgen", {}, scratch_ / "work");
        EXPECT_EQ(helpgen.exitCode, 0) << helpgen.output;
        EXPECT_EQ(fs::file_size(scratch_ / "work/kelvo.hlp"), 4576u);

        auto hookdemo = RunUnpacked("hookdemo");
        EXPECT_EQ(hookdemo.exitCode, 0) << hookdemo.output;
        EXPECT_EQ(hookdemo.output, "got to my getmem\r\ngot to my freemem\r\n");

        fs::create_directory(scratch_ / "session");
        auto korvand = RunUnpacked("korvand", {}, scratch_ / "session", "EXIT\n");
        EXPECT_EQ(korvand.exitCode, 0) << korvand.errors;
        EXPECT_NE(korvand.output.find("KORVAND .8 installed, press <Alt><Tab> to toggle spooler on/off\r\n"),
                  std::string::npos)
            << korvand.output;

        auto demoshell = RunUnpacked("demoshell");  // with no terminal it says so
        EXPECT_EQ(demoshell.exitCode, 1);
        EXPECT_NE(demoshell.errors.find("This program needs a terminal"), std::string::npos) << demoshell.errors;
    }

    testing_support::ScratchDir scratchDir_{'p'};
    fs::path scratch_ = scratchDir_.path();
    fs::path deb_;
    fs::path devDeb_;
};

TEST_F(Package, ProgramsAndDevelopmentFilesUnpackedWorkAndPassLintian) {
    ExpectEveryProgramWithItsPage();
    ExpectTheRunTimeLibrariesDeclared();
    ExpectEachUnpackedProgramToDoItsSimplestJob();
    ExpectHardenedPrograms();
    ExpectTheDevelopmentPackage();
    ExpectNoPathOfTheBuildMachine();
    ExpectLintianClean();
}

}  // namespace
