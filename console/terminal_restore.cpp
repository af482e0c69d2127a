#include "console/internal/terminal_restore.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/terminal_mode.h"
#include "platform/rts/ending_signals.h"
#include "platform/rts/exit.h"

namespace console {
namespace {

termios savedSettings{};
bool haveSavedSettings = false;
termios keySettings{};
termios screenSettings{};
volatile sig_atomic_t armed = 0;      // the screen is taken over
volatile sig_atomic_t keyModeOn = 0;  // the terminal is in key mode
volatile sig_atomic_t keyModeResumes = 0;
volatile sig_atomic_t continues = 0;  // SIGCONTs taken, after a stop or not

// A sequence of the terminal's kept where a signal handler can write it.
struct Sequence {
    char bytes[256] = {};
    std::size_t length = 0;

    void Set(const char* text) {
        length = std::min(std::strlen(text), sizeof bytes - 1);
        std::memcpy(bytes, text, length);
    }
    // Output stopped by Ctrl+S is started again first: written from a signal
    // handler, the sequence would otherwise wait for Ctrl+Q, and the program
    // with it.
    void Write() const {
        StartHeldOutput();
        ssize_t written = write(STDOUT_FILENO, bytes, length);
        (void)written;
    }
};
Sequence reset;  // gives the display back
Sequence enter;  // takes the display over
int resizePipe[2] = {-1, -1};

// Signals of a crash: handled only when nothing else (a sanitizer) is.
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void RestoreSettings() {
    if (haveSavedSettings) tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
}

// Gives the screen back: the terminal's display, then its settings.
void EndScreen() {
    if (!armed) return;
    armed = 0;
    reset.Write();
    RestoreSettings();
}

void OnEndingSignal(int sig) {
    EndScreen();
    signal(sig, SIG_DFL);
    rts::RaiseAtOnce(sig);
}

void OnResize(int) {
    int saved = errno;
    char byte = 1;
    ssize_t written = write(resizePipe[1], &byte, 1);
    (void)written;
    errno = saved;
}

void Install(int sig, void (*handler)(int), bool onlyOverDefault) {
    struct sigaction current {};
    sigaction(sig, nullptr, &current);
    if (onlyOverDefault && current.sa_handler != SIG_DFL) return;
    if (current.sa_handler == SIG_IGN) return;  // e.g. SIGHUP under nohup
    struct sigaction action {};
    action.sa_handler = handler;
    // One ending at a time: another ending signal waits until the terminal
    // is given back, and the first's default action ends the program then.
    if (handler == OnEndingSignal) {
        action.sa_mask = rts::EndingSignalSet();
    } else {
        sigemptyset(&action.sa_mask);
    }
    action.sa_flags = sig == SIGWINCH || sig == SIGCONT ? SA_RESTART : 0;
    sigaction(sig, &action, nullptr);
}

// The terminal taken again after a stop: key mode's settings, or the
// screen's, and the screen drawn anew as after a resize.
void TakeTerminalAgain() {
    if (keyModeOn) tcsetattr(STDIN_FILENO, TCSANOW, &keySettings);
    if (armed) {
        if (haveSavedSettings) tcsetattr(STDIN_FILENO, TCSANOW, &screenSettings);
        enter.Write();
        OnResize(SIGCONT);
    }
}

// Ctrl+Z in key mode or with the screen taken over: the terminal is given
// back while the program is stopped. Where nothing can stop it (a shell
// without job control), it simply goes on.
void OnTerminalStop(int) {
    const int saved = errno;
    if (armed) reset.Write();
    if (keyModeOn || armed) RestoreSettings();
    signal(SIGTSTP, SIG_DFL);
    const sig_atomic_t continuesBefore = continues;
    rts::RaiseAtOnce(SIGTSTP);  // stopped here until continued
    // The kernel stops no program that no shell with job control looks
    // after: it goes on at once, and takes the terminal again itself.
    if (continues == continuesBefore) TakeTerminalAgain();
    Install(SIGTSTP, OnTerminalStop, false);
    errno = saved;
}

// Going on after any stop (fg after Ctrl+Z, or after a SIGSTOP, which leaves
// the shell's settings on the terminal): the terminal is taken again and the
// screen drawn anew as after a resize.
void OnContinue(int) {
    const int saved = errno;
    continues = continues + 1;
    if (keyModeOn) keyModeResumes = keyModeResumes + 1;
    TakeTerminalAgain();
    errno = saved;
}

}  // namespace

void PrepareTerminalRestore() {
    haveSavedSettings = tcgetattr(STDIN_FILENO, &savedSettings) == 0;
    if (resizePipe[0] < 0 && pipe(resizePipe) == 0) {
        for (int fd : resizePipe) {
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
            fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
    }
    // Restored, then the default action ends the program with the status of
    // the signal (the shell shows 128 + its number).
    for (int sig : rts::EndingSignals) Install(sig, OnEndingSignal, false);
    for (int sig : CrashSignals) Install(sig, OnEndingSignal, true);
    Install(SIGWINCH, OnResize, false);
}

void TakeOverScreen(const char* enterSequence, const char* resetSequence) {
    screenSettings = savedSettings;
    screenSettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
    screenSettings.c_lflag |= NOFLSH;
    screenSettings.c_iflag &= static_cast<tcflag_t>(~ICRNL);
    screenSettings.c_oflag &= static_cast<tcflag_t>(~ONLCR);
    screenSettings.c_cc[VMIN] = 1;
    screenSettings.c_cc[VTIME] = 0;
    if (haveSavedSettings) tcsetattr(STDIN_FILENO, TCSANOW, &screenSettings);
    enter.Set(enterSequence);
    reset.Set(resetSequence);
    armed = 1;
    Install(SIGTSTP, OnTerminalStop, false);
    Install(SIGCONT, OnContinue, false);
    rts::AddExitAction(EndScreen);
    enter.Write();
}

void SetResetSequence(const char* resetSequence) {
    sigset_t handled = rts::EndingSignalSet();
    sigset_t before;
    sigaddset(&handled, SIGTSTP);
    sigprocmask(SIG_BLOCK, &handled, &before);  // no handler meets it half written
    reset.Set(resetSequence);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

void StartHeldOutput() {
    const int saved = errno;
    // Only the foreground may: from the background tcflow would stop the
    // whole process group with SIGTTOU.
    if (tcgetpgrp(STDOUT_FILENO) == getpgrp()) {
        // The kernel starts output on TCOON only after a TCOOFF.
        tcflow(STDOUT_FILENO, TCOOFF);
        tcflow(STDOUT_FILENO, TCOON);
    }
    errno = saved;
}

bool StartKeyMode() {
    if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) return false;
    haveSavedSettings = true;
    keySettings = savedSettings;
    keySettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    // Flow control stays as the terminal has it: Ctrl+S holds the output and
    // Ctrl+Q lets it go on, and neither reaches the program.
    keySettings.c_iflag &= static_cast<tcflag_t>(~(ICRNL | INLCR));
    keySettings.c_cc[VMIN] = 0;
    keySettings.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keySettings) != 0) return false;
    keyModeOn = 1;
    Install(SIGTSTP, OnTerminalStop, false);
    Install(SIGCONT, OnContinue, false);
    rts::AddExitAction(EndKeyMode);
    return true;
}

void EndKeyMode() {
    if (!keyModeOn) return;
    keyModeOn = 0;
    RestoreSettings();
}

int KeyModeResumes() { return keyModeResumes; }

int ResizeNotifier() { return resizePipe[0]; }

void DrainResizeNotifier() {
    char buffer[64];
    while (read(resizePipe[0], buffer, sizeof buffer) > 0) {
    }
}

}  // namespace console
