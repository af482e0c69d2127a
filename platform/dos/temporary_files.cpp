#include "platform/dos/internal/temporary_files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <array>
#include <cstring>

#include "platform/rts/exit.h"

namespace dos::temporary {
namespace {

// A handler may only read what is already complete: a slot's path is written
// before it is marked used, and unmarked before it is given up.
struct Slot {
    volatile sig_atomic_t used = 0;
    char path[PATH_MAX] = {};
};

constexpr std::array<int, 4> EndingSignals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

std::array<Slot, 8> slots;
std::array<struct sigaction, EndingSignals.size()> previous;

void RemoveAll() {
    for (Slot& slot : slots) {
        if (slot.used) unlink(slot.path);
    }
}

void RemoveAllOnSignal(int signal) {
    RemoveAll();
    // Then whatever the signal did before: the previous handler, or the end.
    for (std::size_t i = 0; i < EndingSignals.size(); ++i) {
        if (EndingSignals[i] == signal) sigaction(signal, &previous[i], nullptr);
    }
    raise(signal);
}

// Puts the handler in front of whatever the program has set since the last
// temporary file was made.
void InstallHandlers() {
    for (std::size_t i = 0; i < EndingSignals.size(); ++i) {
        struct sigaction current {};
        sigaction(EndingSignals[i], nullptr, &current);
        // A signal the run was told to ignore stays ignored.
        if (current.sa_handler == RemoveAllOnSignal || current.sa_handler == SIG_IGN) continue;
        previous[i] = current;
        struct sigaction action {};
        action.sa_handler = RemoveAllOnSignal;
        sigemptyset(&action.sa_mask);
        for (int other : EndingSignals) sigaddset(&action.sa_mask, other);
        sigaction(EndingSignals[i], &action, nullptr);
    }
}

// Holds the ending signals off while the slots change.
class SignalsHeld {
public:
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int signal : EndingSignals) sigaddset(&set, signal);
        pthread_sigmask(SIG_BLOCK, &set, &saved_);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
    SignalsHeld(const SignalsHeld&) = delete;
    SignalsHeld& operator=(const SignalsHeld&) = delete;

private:
    sigset_t saved_;
};

}  // namespace

int Create(std::string& pattern) {
    // A run that ends through an exit (Halt, a run-time stop) unwinds nothing,
    // so no file of its own is discarded: its exit actions remove them.
    static const bool removedAtExit = [] {
        rts::AddExitAction(RemoveAll);
        return true;
    }();
    static_cast<void>(removedAtExit);
    SignalsHeld held;
    InstallHandlers();
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0 || pattern.size() >= PATH_MAX) return fd;
    for (Slot& slot : slots) {
        if (slot.used) continue;
        std::memcpy(slot.path, pattern.c_str(), pattern.size() + 1);
        slot.used = 1;
        break;
    }
    return fd;
}

void Forget(const std::string& path) {
    SignalsHeld held;
    for (Slot& slot : slots) {
        if (slot.used && path == slot.path) slot.used = 0;
    }
}

}  // namespace dos::temporary
