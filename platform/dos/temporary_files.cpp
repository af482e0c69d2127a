#include "platform/dos/internal/temporary_files.h"

#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/random.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "platform/rts/ending_signals.h"
#include "platform/rts/exit.h"

namespace dos::temporary {
namespace {

// A handler may only read what is already complete: a slot's path is written
// before it is marked used, and unmarked before it is given up.
struct Slot {
    volatile sig_atomic_t used = 0;
    char path[PATH_MAX] = {};
};

std::array<Slot, 8> slots;
std::array<struct sigaction, rts::EndingSignals.size()> previous;

void RemoveAll() {
    for (Slot& slot : slots) {
        if (slot.used) unlink(slot.path);
    }
}

void RemoveAllOnSignal(int signal) {
    RemoveAll();
    // Then whatever the signal did before: the previous handler, or the end.
    for (std::size_t i = 0; i < rts::EndingSignals.size(); ++i) {
        if (rts::EndingSignals[i] == signal) sigaction(signal, &previous[i], nullptr);
    }
    rts::RaiseAtOnce(signal);
}

// Puts the handler in front of whatever the program has set since the last
// temporary file was made.
void InstallHandlers() {
    for (std::size_t i = 0; i < rts::EndingSignals.size(); ++i) {
        struct sigaction current {};
        sigaction(rts::EndingSignals[i], nullptr, &current);
        // A signal the run was told to ignore stays ignored.
        if (current.sa_handler == RemoveAllOnSignal || current.sa_handler == SIG_IGN) continue;
        previous[i] = current;
        struct sigaction action {};
        action.sa_handler = RemoveAllOnSignal;
        action.sa_mask = rts::EndingSignalSet();
        sigaction(rts::EndingSignals[i], &action, nullptr);
    }
}

// Makes sure files recorded are removed by an end through the exit actions
// and by the ending signals. Called with the signals held.
void WatchForEnds() {
    // A run that ends through an exit (Halt, a run-time stop) unwinds nothing,
    // so no file of its own is discarded: its exit actions remove them.
    static const bool removedAtExit = [] {
        rts::AddExitAction(RemoveAll);
        return true;
    }();
    static_cast<void>(removedAtExit);
    InstallHandlers();
}

// Records a file just named for removal. Called with the signals held.
void Record(const std::string& path) {
    if (path.size() >= PATH_MAX) return;
    for (Slot& slot : slots) {
        if (slot.used) continue;
        std::memcpy(slot.path, path.c_str(), path.size() + 1);
        slot.used = 1;
        return;
    }
}

// The name through which the file open at fd can be linked into a directory.
std::string ProcLink(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Fills the pattern's last six characters with letters and digits chosen at
// random; false with errno set when it cannot.
bool FillRandom(std::string& pattern) {
    constexpr std::string_view Characters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr std::size_t Length = 6;
    if (pattern.size() < Length) {
        errno = EINVAL;
        return false;
    }
    unsigned char random[Length];
    if (getrandom(random, Length, 0) != static_cast<ssize_t>(Length)) return false;
    for (std::size_t i = 0; i < Length; ++i)
        pattern[pattern.size() - Length + i] = Characters[random[i] % Characters.size()];
    return true;
}

}  // namespace

int CreateNameless(const std::string& directory) {
    int fd = open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (fd < 0) return -1;
    // It is named at its commit through its link in /proc, so without /proc
    // it could never be.
    if (faccessat(AT_FDCWD, ProcLink(fd).c_str(), F_OK, 0) != 0) {
        close(fd);
        errno = EOPNOTSUPP;
        return -1;
    }
    return fd;
}

bool NamelessRefused(int errnoValue) {
    // EISDIR from a kernel that takes the request for a directory opened for
    // writing; EOPNOTSUPP or EINVAL from a file system without such files.
    return errnoValue == EOPNOTSUPP || errnoValue == EISDIR || errnoValue == EINVAL;
}

int Create(std::string& pattern) {
    const rts::EndingSignalsHeld held;  // while the slots change
    WatchForEnds();
    int fd = mkostemp(pattern.data(), O_CLOEXEC);
    if (fd >= 0) Record(pattern);
    return fd;
}

bool Name(int fd, std::string& pattern) {
    // Tries as mkostemp does, though a name taken twice in a row is unlikely.
    constexpr int MaxTries = 100;
    const std::string link = ProcLink(fd);
    const rts::EndingSignalsHeld held;  // while the slots change
    WatchForEnds();
    for (int tries = 0; tries < MaxTries; ++tries) {
        if (!FillRandom(pattern)) return false;
        if (linkat(AT_FDCWD, link.c_str(), AT_FDCWD, pattern.c_str(), AT_SYMLINK_FOLLOW) == 0) {
            Record(pattern);
            return true;
        }
        if (errno != EEXIST) return false;
    }
    return false;
}

void Forget(const std::string& path) {
    const rts::EndingSignalsHeld held;  // while the slots change
    for (Slot& slot : slots) {
        if (slot.used && path == slot.path) slot.used = 0;
    }
}

}  // namespace dos::temporary
