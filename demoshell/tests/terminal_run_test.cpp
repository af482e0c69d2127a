// demoshell end to end: the program runs in a tmux pane on the help file
// helpgen wrote, keys go in as a terminal sends them, the pane comes back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "testing/program_run.h"
#include "testing/scratch_dir.h"
#include "testing/tmux_pane.h"

namespace {

using testing_support::ShellOutput;

class DemoshellTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
    }
    void TearDown() override { pane_.Stop(); }

    void Start(const std::string& command) { pane_.Start("env TERM=tmux-256color " + command, 80, 25, dir_); }
    std::string Screen() { return pane_.Screen(); }
    void Keys(const std::string& keys) {
        pane_.Keys(keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // an Esc alone is told from a sequence by time
    }
    std::string PaneValue(const std::string& format) { return pane_.PaneValue(format); }
    bool WaitFor(const std::string& text) { return pane_.WaitFor(text); }

    testing_support::ScratchDir scratch_{'s'};
    const std::string dir_ = scratch_.path();
    testing_support::TmuxPane pane_;
};

TEST_F(DemoshellTerminalTest, StartsShowsHelpAndQuitsWithTheScreenCleared) {
    ASSERT_EQ(ShellOutput("cd " + dir_ + " && " SUITE_BIN_DIR "/helpgen >/dev/null && echo written"), "written\n");
    Start(SUITE_BIN_DIR "/demoshell");
    ASSERT_TRUE(WaitFor("Help File Found"));
    ASSERT_TRUE(WaitFor("Hit <Enter> to begin..."));
    Keys("Enter");
    ASSERT_TRUE(WaitFor("Welcome!"));
    Keys("Enter");
    ASSERT_TRUE(WaitFor("F10-Main Menu"));
    Keys("Right Right Enter");
    ASSERT_TRUE(WaitFor("Bullet-Proof Entry"));
    ASSERT_TRUE(WaitFor("1.20000E-04"));
    Keys("F1");
    ASSERT_TRUE(WaitFor("Menu Data-Entry Demo"));
    ASSERT_TRUE(WaitFor("<N> - next, <B> - back, <Esc> - Return"));
    Keys("Escape");
    Keys("Escape");
    Keys("Right Enter");
    ASSERT_TRUE(WaitFor("Quit?"));
    Keys("Enter");
    ASSERT_TRUE(WaitFor("status=0"));
    EXPECT_EQ(Screen().find("Execute"), std::string::npos) << Screen();
    EXPECT_EQ(PaneValue("#{cursor_flag}"), "1");
}

TEST_F(DemoshellTerminalTest, F1AtTheHelpFileQuestionLeavesTheReportOnThePlainScreen) {
    Start(SUITE_BIN_DIR "/demoshell");  // no kelvo.hlp here, nor in the root
    ASSERT_TRUE(WaitFor("New path, (<esc> to stop trying):"));
    Keys("F1");  // the help window is open already: only the bad beep
    Keys("Escape");
    Keys("Escape");  // at "Hit <Enter> to begin...": the bad beep
    ASSERT_TRUE(WaitFor("Hit <Enter> to begin..."));
    EXPECT_EQ(Screen().find("Help on Current Choices"), std::string::npos) << Screen();
    EXPECT_EQ(pane_.ScreenRow(9), "Help File NOT Found") << Screen();
    Keys("Enter");
    ASSERT_TRUE(WaitFor("Welcome!"));
    Keys("Enter");
    ASSERT_TRUE(WaitFor("F10-Main Menu"));
    EXPECT_EQ(pane_.ScreenRow(25).rfind("<Arrows>-Move", 0), 0u) << Screen();
    Keys("F1");
    ASSERT_TRUE(WaitFor("Help file was not found upon initialization.."));
    Keys("Escape");
    Keys("Left Enter");
    ASSERT_TRUE(WaitFor("Quit?"));
    Keys("Enter");
    EXPECT_TRUE(WaitFor("status=0"));
}

// Under a limit of its address space too small for the run-time heap, the
// demo ends through the heap overflow stop with the terminal given back.
TEST_F(DemoshellTerminalTest, AnAddressSpaceWithoutRoomForTheHeapIsTheHeapOverflowStop) {
    if (testing_support::AddressSanitizerBuild) GTEST_SKIP() << "its shadow memory needs more address space";
    Start("sh -c 'ulimit -v 12288; exec " SUITE_BIN_DIR "/demoshell'");
    ASSERT_TRUE(WaitFor("status=203"));
    EXPECT_NE(Screen().find("Runtime error 203 at "), std::string::npos) << Screen();
    EXPECT_EQ(PaneValue("#{alternate_on} #{cursor_flag}"), "0 1");
}

// Under each of a few limits of open files the demo starts, or ends through
// the stop for too many open files (DOS's error 4) with the terminal as it
// was: a terminal description that could not be read is no unknown type.
TEST_F(DemoshellTerminalTest, TooFewDescriptorsAreTheStopForTooManyOpenFiles) {
    if (testing_support::AddressSanitizerBuild) GTEST_SKIP() << "the sanitizers' run-time needs descriptors";
    const std::string started = "New path, (<esc> to stop trying):";  // the help file is not here
    int stopped = 0;
    for (int descriptors = 4; descriptors <= 7; ++descriptors) {
        Start("sh -c 'ulimit -n " + std::to_string(descriptors) + "; exec " SUITE_BIN_DIR "/demoshell'");
        std::string screen = Screen();
        for (int i = 0;
             i < 100 && screen.find(started) == std::string::npos && screen.find("status=") == std::string::npos; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            screen = Screen();
        }
        if (screen.find("status=") == std::string::npos) {
            EXPECT_NE(screen.find(started), std::string::npos) << descriptors << ":\n" << screen;
            continue;
        }
        ++stopped;
        EXPECT_NE(screen.find("Runtime error 4 at "), std::string::npos) << descriptors << ":\n" << screen;
        EXPECT_NE(screen.find("status=4"), std::string::npos) << descriptors << ":\n" << screen;
        EXPECT_EQ(PaneValue("#{alternate_on} #{cursor_flag}"), "0 1") << descriptors;
    }
    EXPECT_GT(stopped, 0);
}

}  // namespace
