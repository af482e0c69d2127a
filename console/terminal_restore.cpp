#include "console/internal/terminal_restore.h"

#include <fcntl.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "console/terminal_mode.h"
#include "platform/rts/exit.h"

namespace console {
namespace {

termios savedSettings{};
bool haveSavedSettings = false;
termios keySettings{};
volatile sig_atomic_t armed = 0;      // the screen is taken over
volatile sig_atomic_t keyModeOn = 0;  // the terminal is in key mode
char reset[256] = {};
std::size_t resetLength = 0;
void (*endScreenAction)() = nullptr;
int resizePipe[2] = {-1, -1};

// Signals that end the program: restored, then the default action ends it
// with the status of the signal (the shell shows 128 + its number).
constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Signals of a crash: handled only when nothing else (a sanitizer) is.
constexpr int CrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};

void RestoreSettings() {
    if (haveSavedSettings) tcsetattr(STDIN_FILENO, TCSANOW, &savedSettings);
}

void RestoreInHandler() {
    if (!armed) return;
    armed = 0;
    ssize_t written = write(STDOUT_FILENO, reset, resetLength);
    (void)written;
    RestoreSettings();
}

void OnEndingSignal(int sig) {
    RestoreInHandler();
    signal(sig, SIG_DFL);
    raise(sig);  // delivered as the handler returns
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
    sigemptyset(&action.sa_mask);
    action.sa_flags = sig == SIGWINCH ? SA_RESTART : 0;
    sigaction(sig, &action, nullptr);
}

// Ctrl+Z in key mode: the terminal is given back while the program is
// stopped, and key mode set again when it goes on (fg). Where nothing can
// stop it (a shell without job control), it simply goes on.
void OnTerminalStop(int) {
    const int saved = errno;
    if (keyModeOn) RestoreSettings();
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    raise(SIGTSTP);  // stopped here until continued
    Install(SIGTSTP, OnTerminalStop, false);
    if (keyModeOn) tcsetattr(STDIN_FILENO, TCSANOW, &keySettings);
    errno = saved;
}

void EndScreen() {
    if (!armed) return;
    armed = 0;
    endScreenAction();
    RestoreSettings();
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
    for (int sig : EndingSignals) Install(sig, OnEndingSignal, false);
    for (int sig : CrashSignals) Install(sig, OnEndingSignal, true);
    Install(SIGWINCH, OnResize, false);
}

void ArmTerminalRestore(void (*endScreen)(), const char* resetSequence) {
    endScreenAction = endScreen;
    resetLength = std::min(std::strlen(resetSequence), sizeof reset - 1);
    std::memcpy(reset, resetSequence, resetLength);
    armed = 1;
    rts::AddExitAction(EndScreen);
}

bool StartKeyMode() {
    if (tcgetattr(STDIN_FILENO, &savedSettings) != 0) return false;
    haveSavedSettings = true;
    keySettings = savedSettings;
    keySettings.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO | IEXTEN));
    keySettings.c_iflag &= static_cast<tcflag_t>(~(IXON | ICRNL | INLCR));
    keySettings.c_cc[VMIN] = 0;
    keySettings.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &keySettings) != 0) return false;
    keyModeOn = 1;
    Install(SIGTSTP, OnTerminalStop, false);
    rts::AddExitAction(EndKeyMode);
    return true;
}

void EndKeyMode() {
    if (!keyModeOn) return;
    keyModeOn = 0;
    RestoreSettings();
}

int ResizeNotifier() { return resizePipe[0]; }

void DrainResizeNotifier() {
    char buffer[64];
    while (read(resizePipe[0], buffer, sizeof buffer) > 0) {
    }
}

}  // namespace console
