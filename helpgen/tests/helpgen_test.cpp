#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "helpgen/help_pages.h"
#include "testing/program_run.h"
#include "testing/scratch_dir.h"
#include "toolkit/help_file.h"

namespace {

// The length of every line of every record, record by record.
constexpr int LineLengths[16][4] = {
    {2, 1, 1, 0},    {53, 50, 25, 34}, {20, 43, 25, 42}, {31, 23, 1, 1},
    {20, 20, 18, 26}, {19, 20, 1, 1},   {37, 1, 1, 1},    {14, 36, 33, 1},
    {26, 26, 18, 17}, {28, 21, 1, 1},   {21, 1, 1, 1},    {21, 1, 1, 1},
    {21, 1, 19, 1},  {21, 1, 18, 1},   {44, 35, 0, 0},   {47, 43, 33, 27},
};

TEST(HelpPages, SixteenRecordsWithTheirChainsAndLineLengths) {
    auto pages = helpgen::HelpPages();
    ASSERT_EQ(pages.size(), 16u);
    for (std::size_t n = 0; n < pages.size(); ++n) {
        for (int line = 0; line < 4; ++line) {
            EXPECT_EQ(pages[n].Lines[line].length(), static_cast<std::size_t>(LineLengths[n][line]))
                << "record " << n << " line " << line + 1;
        }
        std::uint16_t next = n == 1 ? 15 : n == 2 ? 14 : 0;
        EXPECT_EQ(pages[n].Next, next) << "record " << n;
    }
    EXPECT_EQ(pages[15].Lines[0].view(), "\"Execute\"     - Sample User executable routines");
    EXPECT_EQ(pages[7].Lines[1].view(), "Reals must have leading 0 ==> \"0.02\"");
}

using testing_support::ProgramResult;

// Runs helpgen in a directory with the given standard input.
ProgramResult RunHelpgen(const std::string& dir, const std::string& input, long fileSizeLimit = 0) {
    return testing_support::RunProgram({"helpgen", {}, dir, input, fileSizeLimit, {}});
}

std::string ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

class HelpgenRun : public ::testing::Test {
protected:
    void SetUp() override { mkdir(dir_.c_str(), 0755); }
    // An unmounted drive, then the scratch directory goes with everything in it.
    void TearDown() override { umount(dir_.c_str()); }
    testing_support::ScratchDir base_{'g'};
    const std::string dir_ = base_ / "drive";
};

TEST_F(HelpgenRun, WritesTheSixteenRecordsAndReportsItsSteps) {
    ProgramResult run = RunHelpgen(dir_, "");
    EXPECT_EQ(run.exitCode, 0);
    ASSERT_EQ(run.output.rfind("Disk Available = ", 0), 0u) << run.output;
    std::string rest = run.output.substr(run.output.find("\r\n") + 2);
    EXPECT_EQ(rest, "Disk Needed = 4794\r\nHelp file being created = kelvo.hlp\r\n");

    std::string file = ReadAll(dir_ + "/kelvo.hlp");
    ASSERT_EQ(file.size(), 4576u);
    auto pages = helpgen::HelpPages();
    for (std::size_t n = 0; n < 16; ++n) {
        toolkit::HelpRecordBytes bytes;
        std::copy_n(file.begin() + static_cast<std::ptrdiff_t>(n * 286), 286, bytes.begin());
        EXPECT_EQ(toolkit::EncodeHelpRecord(pages[n]), bytes) << "record " << n;
    }
    // A second run overwrites the file with the same pages and leaves nothing else.
    ASSERT_EQ(RunHelpgen(dir_, "").exitCode, 0);
    EXPECT_EQ(ReadAll(dir_ + "/kelvo.hlp"), file);
    EXPECT_EQ(testing_support::EntryNames(dir_), std::vector<std::string>{"kelvo.hlp"});
}

TEST_F(HelpgenRun, AFailedWriteLeavesTheOldFileWhole) {
    std::ofstream(dir_ + "/kelvo.hlp") << "old help";
    ProgramResult run = RunHelpgen(dir_, "", 1000);
    EXPECT_EQ(run.exitCode, 101);
    EXPECT_NE(run.output.find("Help file being created = kelvo.hlp\r\nRuntime error 101 at "), std::string::npos)
        << run.output;
    EXPECT_EQ(ReadAll(dir_ + "/kelvo.hlp"), "old help");
    EXPECT_EQ(testing_support::EntryNames(dir_), std::vector<std::string>{"kelvo.hlp"});
}

// A hidden file (a host dot file) that the help file's DOS name reaches by
// its fitted form is not replaced, as DOS creates no file over a hidden one.
TEST_F(HelpgenRun, AHiddenFileOfTheHelpFilesFittedNameIsLeftAsItWas) {
    std::ofstream(dir_ + "/.kelvo.hlp") << "my own notes";
    ProgramResult run = RunHelpgen(dir_, "");
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_NE(run.output.find("Help file being created = kelvo.hlp\r\nRuntime error 5 at "), std::string::npos)
        << run.output;
    EXPECT_EQ(ReadAll(dir_ + "/.kelvo.hlp"), "my own notes");
    EXPECT_EQ(testing_support::EntryNames(dir_), std::vector<std::string>{".kelvo.hlp"});
}

TEST_F(HelpgenRun, AHelpFileBehindALinkIsWrittenWhereItPointsAndKeepsItsOwner) {
    mkdir((dir_ + "/store").c_str(), 0755);
    std::ofstream(dir_ + "/store/help.bin") << "old help";
    ASSERT_EQ(symlink("store/help.bin", (dir_ + "/kelvo.hlp").c_str()), 0);
    const bool root = geteuid() == 0;
    if (root) {
        ASSERT_EQ(chown((dir_ + "/store/help.bin").c_str(), 65534, 65534), 0);
    }
    ASSERT_EQ(RunHelpgen(dir_, "").exitCode, 0);
    struct stat st {};
    ASSERT_EQ(lstat((dir_ + "/kelvo.hlp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
    ASSERT_EQ(stat((dir_ + "/store/help.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_size, 4576);
    if (root) {
        EXPECT_EQ(st.st_uid, 65534u);  // as owned before
    }
}

// A help file name that leads to no regular file (here a FIFO behind a link,
// as a device would be) is not replaced by one.
TEST_F(HelpgenRun, AHelpFileNameLeadingToAFifoIsLeftAsItWas) {
    ASSERT_EQ(mkfifo((dir_ + "/help.pipe").c_str(), 0644), 0);
    ASSERT_EQ(symlink("help.pipe", (dir_ + "/kelvo.hlp").c_str()), 0);
    ProgramResult run = RunHelpgen(dir_, "");
    EXPECT_EQ(run.exitCode, 5);
    EXPECT_NE(run.output.find("Help file being created = kelvo.hlp\r\nRuntime error 5 at "), std::string::npos)
        << run.output;
    struct stat st {};
    ASSERT_EQ(stat((dir_ + "/help.pipe").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(testing_support::EntryNames(dir_), (std::vector<std::string>{"help.pipe", "kelvo.hlp"}));
}

TEST_F(HelpgenRun, OutputThatCannotBeWrittenIsTheRunTimeStop) {
    // Output to a full device or a closed stream fails at the first line; no
    // file of the run takes the closed stream's place and no help file is written.
    for (const char* redirection : {">/dev/full", ">&-", ">&- 2>&-"}) {
        std::string command = "cd '" + dir_ + "' && " + SUITE_BIN_DIR + "/helpgen </dev/null " + redirection;
        int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status)) << redirection;
        EXPECT_EQ(WEXITSTATUS(status), 101) << redirection;
        EXPECT_TRUE(testing_support::EntryNames(dir_).empty()) << redirection;
    }
}

TEST_F(HelpgenRun, RefusesOnATinyDriveAndWaitsForEnter) {
    if (mount("tmpfs", dir_.c_str(), "tmpfs", 0, "size=4k") != 0) {
        GTEST_SKIP() << "cannot mount a tiny tmpfs here";
    }
    ProgramResult run = RunHelpgen(dir_, "anything\n");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output,
              "Disk Available = 4096\r\nDisk Needed = 4794\r\n"
              "Not enough disk space available to create Help Files\r\nHit <enter> to continue...\r\n");
    EXPECT_TRUE(testing_support::EntryNames(dir_).empty());
    // Without any input the wait ends at the end of input instead of hanging.
    EXPECT_EQ(RunHelpgen(dir_, "").exitCode, 0);
    // A standard input left non-blocking by another program is waited on.
    testing_support::ProgramRun late{"helpgen", {}, dir_, "\n", 0, {}};
    late.inputComesLate = true;
    const ProgramResult lateRun = testing_support::RunProgram(late);
    EXPECT_EQ(lateRun.exitCode, 0);
    EXPECT_EQ(lateRun.output, run.output);
}

}  // namespace
