// demoshell end to end: the program runs in a tmux pane on the help file
// helpgen wrote, keys go in as a terminal sends them, the pane comes back.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>

namespace {

std::string Command(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) output.append(buffer, n);
    pclose(pipe);
    return output;
}

class DemoshellTerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (Command("command -v tmux").empty()) GTEST_SKIP() << "tmux is not installed";
        char pattern[] = "/tmp/sXXXXXX";  // a valid 8.3 name: its DOS name cannot shift under parallel runs
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        tmux_ = "tmux -L demoshell-test-" + std::to_string(getpid()) + " -f /dev/null ";
    }
    void TearDown() override {
        if (!tmux_.empty()) Command(tmux_ + "kill-server");
        if (!dir_.empty()) std::filesystem::remove_all(dir_);
    }

    // The pane's shell stays after the program, showing its exit status.
    void Start(const std::string& command) {
        Command(tmux_ + "new-session -d -x 80 -y 25 -c " + dir_ + " \"env TERM=tmux-256color " + command +
            "; echo status=\\$?; exec sleep 60\"");
    }
    std::string Screen() { return Command(tmux_ + "capture-pane -p"); }
    void Keys(const std::string& keys) {
        Command(tmux_ + "send-keys " + keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // an Esc alone is told from a sequence by time
    }
    std::string PaneValue(const std::string& format) {
        std::string v = Command(tmux_ + "display-message -p '" + format + "'");
        while (!v.empty() && v.back() == '\n') v.pop_back();
        return v;
    }
    // Waits up to five seconds for text to appear in the pane.
    bool WaitFor(const std::string& text) {
        for (int i = 0; i < 100; ++i) {
            if (Screen().find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "never shown: " << text << "\n" << Screen();
        return false;
    }

    std::string dir_;
    std::string tmux_;
};

TEST_F(DemoshellTerminalTest, StartsShowsHelpAndQuitsWithTheScreenCleared) {
    ASSERT_EQ(Command("cd " + dir_ + " && " SUITE_BIN_DIR "/helpgen >/dev/null && echo written"), "written\n");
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

}  // namespace
