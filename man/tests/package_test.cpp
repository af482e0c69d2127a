// The Debian package, built with CPack into a scratch directory and unpacked
// there (nothing on the machine changes): every program and its page, the
// declared run-time libraries, and each unpacked program doing its simplest job.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "testing/program_run.h"
#include "testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

struct CommandResult {
    int status = -1;
    std::string output;  // standard output and standard error together
};

CommandResult Shell(const std::string& command) {
    CommandResult result;
    std::FILE* pipe = popen((command + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return result;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) result.output.append(buffer, n);
    result.status = pclose(pipe);
    return result;
}

std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

std::vector<std::string> PagePrograms() {
    std::vector<std::string> programs;
    std::istringstream list{std::string(MAN_LINKED_PROGRAMS)};
    for (std::string entry; std::getline(list, entry, ',');) programs.push_back(entry.substr(0, entry.find('=')));
    return programs;
}

// The package built into a scratch directory and unpacked there. One test
// builds one package: CPack runs the build's preinstall step, which must not
// run twice at once in the same build directory.
class Package : public ::testing::Test {
protected:
    void SetUp() override {
        if (Shell("command -v dpkg-deb").status != 0) {
            GTEST_SKIP() << "dpkg-deb is not installed, so the Debian package cannot be unpacked here";
        }
        CommandResult built =
            Shell(std::string("'") + CPACK_PROGRAM + "' -G DEB --config " +
                  Quoted(fs::path(SUITE_BUILD_DIR) / "CPackConfig.cmake") + " -B " + Quoted(scratch_ / "out"));
        ASSERT_EQ(built.status, 0) << built.output;
        for (const auto& entry : fs::directory_iterator(scratch_ / "out")) {
            if (entry.path().extension() == ".deb") deb_ = entry.path();
        }
        ASSERT_FALSE(deb_.empty()) << built.output;
        CommandResult unpacked = Shell("dpkg-deb -x " + Quoted(deb_) + " " + Quoted(scratch_ / "root"));
        ASSERT_EQ(unpacked.status, 0) << unpacked.output;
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
            EXPECT_TRUE(fs::is_regular_file(scratch_ / "root/usr/share/man/man1" / (program + ".1")))
                << program << " has no manual page";
        }
    }

    void ExpectTheRunTimeLibrariesDeclared() const {
        CommandResult depends = Shell("dpkg-deb -f " + Quoted(deb_) + " Depends");
        ASSERT_EQ(depends.status, 0) << depends.output;
        EXPECT_NE(depends.output.find("libncursesw"), std::string::npos) << depends.output;
        EXPECT_NE(depends.output.find("libstdc++"), std::string::npos) << depends.output;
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
};

TEST_F(Package, HoldsEveryProgramWithItsPageDeclaresItsLibrariesAndRunsUnpacked) {
    ExpectEveryProgramWithItsPage();
    ExpectTheRunTimeLibrariesDeclared();
    ExpectEachUnpackedProgramToDoItsSimplestJob();
}

}  // namespace
