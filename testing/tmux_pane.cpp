/*
 * Drives tmux by building command lines for the shell. Start makes up the prefix that names a
 * private server, and the other calls on the pane put that prefix before their arguments, so they
 * need a Start first. An empty prefix means no server, which lets Stop run repeatedly.
 */
#include "testing/tmux_pane.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <thread>

namespace testing_support {

bool TmuxPane::Available() { return !ShellOutput("command -v tmux").empty(); }

void TmuxPane::Start(const std::string& command, int columns, int rows, const std::string& directory) {
    Stop();
    static int servers = 0;
    // The process id separates test processes running at once, the counter the servers of one
    // process; /dev/null keeps the user's tmux settings out.
    tmux_ = "tmux -L suite-test-" + std::to_string(getpid()) + "-" + std::to_string(++servers) + " -f /dev/null ";
    // The command sits inside double quotes, so the outer shell expands it first; the escaped $?
    // is left for the pane's shell.
    Tmux("new-session -d -x " + std::to_string(columns) + " -y " + std::to_string(rows) +
         (directory.empty() ? "" : " -c " + directory) + " \"" + command +
         "; echo status=\\$?; exec sleep 60\"");
}

void TmuxPane::Stop() {
    if (!tmux_.empty()) Tmux("kill-server");
    tmux_.clear();
}

std::string TmuxPane::Tmux(const std::string& arguments) const { return ShellOutput(tmux_ + arguments); }

std::string TmuxPane::ScreenRow(int y) const {
    std::string row = Tmux("capture-pane -p -S " + std::to_string(y - 1) + " -E " + std::to_string(y - 1));
    while (!row.empty() && (row.back() == '\n' || row.back() == ' ')) row.pop_back();
    return row;
}

std::string TmuxPane::PaneValue(const std::string& format) const {
    std::string v = Tmux("display-message -p '" + format + "'");
    while (!v.empty() && v.back() == '\n') v.pop_back();
    return v;
}

std::string FirstChildOf(const std::string& pid) {
    const std::string children = ShellOutput("cat /proc/" + pid + "/task/" + pid + "/children");
    // The list is separated by blanks: "12 34 " gives "12".
    return children.substr(0, children.find(' '));
}

std::string TmuxPane::CommandPid() const { return FirstChildOf(PaneValue("#{pane_pid}")); }

bool TmuxPane::WaitFor(const std::string& text) const {
    // 100 looks, 50 ms apart, make the five seconds.
    for (int i = 0; i < 100; ++i) {
        if (Screen().find(text) != std::string::npos) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ADD_FAILURE() << "never shown: " << text << "\n" << Screen();
    return false;
}

}  // namespace testing_support
