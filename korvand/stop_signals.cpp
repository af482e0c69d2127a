#include "korvand/stop_signals.h"

#include <unistd.h>

#include <csignal>

#include "console/terminal_mode.h"
#include "platform/rts/ending_signals.h"

namespace korvand {
namespace {

volatile std::sig_atomic_t stopSignal = 0;

void OnStopSignal(int signal) {
    if (stopSignal != 0) {
        console::EndKeyMode();
        _exit(128 + signal);
    }
    stopSignal = signal;
    // The session writes its last output on its way out, which would wait
    // for a Ctrl+Q while Ctrl+S holds the terminal.
    console::StartHeldOutput();
}

}  // namespace

void InstallStopSignals() {
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    for (const int s : rts::EndingSignals) {
        // A signal the session was started with ignored stays ignored, so
        // that nohup or a script's trap '' keeps it running.
        struct sigaction current {};
        sigaction(s, nullptr, &current);
        if (current.sa_handler != SIG_IGN) sigaction(s, &action, nullptr);
    }
    // A write that fails (a printer command that ended, a file over its size
    // limit) is a failed write the session reports, never its end; and the
    // printer commands it starts are its own to wait for.
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
    std::signal(SIGCHLD, SIG_DFL);
}

const volatile std::sig_atomic_t& StopSignal() { return stopSignal; }

}  // namespace korvand
