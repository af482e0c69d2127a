#pragma once
// A program run in a tmux pane of a tmux server of its own, for end-to-end
// tests of full-screen programs: keys go in as a terminal sends them, the
// pane's contents come back.
#include <string>

#include "testing/shell_command.h"

namespace testing_support {

// The process id of the first child of a process, or "" when it has none.
std::string FirstChildOf(const std::string& pid);

class TmuxPane {
public:
    static bool Available();

    TmuxPane() = default;
    TmuxPane(const TmuxPane&) = delete;
    TmuxPane& operator=(const TmuxPane&) = delete;
    ~TmuxPane() { Stop(); }

    // Starts a new server with one pane of the given size running the shell
    // command; the pane's shell stays afterwards and shows "status=N", the
    // command's exit status. An empty directory keeps the current one.
    void Start(const std::string& command, int columns, int rows, const std::string& directory = "");
    void Stop();

    // Runs a tmux command on this pane's server, e.g. "send-keys Enter".
    std::string Tmux(const std::string& arguments) const;
    void Keys(const std::string& keys) const { Tmux("send-keys " + keys); }
    std::string Screen() const { return Tmux("capture-pane -p"); }
    std::string ScreenWithColours() const { return Tmux("capture-pane -p -e"); }
    // Row y of the pane, from 1, without the blanks that end it.
    std::string ScreenRow(int y) const;
    // A value of the pane in tmux's format language, e.g. "#{cursor_flag}".
    std::string PaneValue(const std::string& format) const;
    // The process id of the command the pane's shell runs (its first child).
    std::string CommandPid() const;
    // Waits up to five seconds for text to appear; a test failure when it never does.
    bool WaitFor(const std::string& text) const;

private:
    std::string tmux_;  // the tmux command with this server's socket
};

}  // namespace testing_support
