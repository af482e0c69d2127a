#pragma once
// The signals that users and the system send to end a program, whose
// default action ends it and which it can catch: the keyboard's and the
// terminal's (SIGINT, SIGQUIT, SIGHUP), kill's (SIGTERM, SIGUSR1, SIGUSR2), a
// broken pipe, timers, a CPU-time limit and SIGIO. A program that must tidy
// up on its way out (give the terminal back, remove a temporary file, write
// out what it holds) handles every one of them.
#include <pthread.h>
#include <signal.h>

#include <array>

namespace rts {

inline constexpr std::array<int, 12> EndingSignals = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM,
                                                      SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO};

// The ending signals as a signal set: to hold them off, or for a handler's
// mask.
inline sigset_t EndingSignalSet() {
    sigset_t set;
    sigemptyset(&set);
    for (const int signal : EndingSignals) sigaddset(&set, signal);
    return set;
}

// Raises signal from within its own handler, which holds it off until it
// returns, and has it delivered at once, before any other signal that waits
// meanwhile: a program then ends (or stops) as this one says.
inline void RaiseAtOnce(int signal) {
    sigset_t own;
    sigemptyset(&own);
    sigaddset(&own, signal);
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
    raise(signal);
}

// Holds the ending signals off while it lives: a handler of one then runs
// only once it ends, or within a wait that takes Before() as its mask.
class EndingSignalsHeld {
public:
    EndingSignalsHeld() {
        const sigset_t held = EndingSignalSet();
        pthread_sigmask(SIG_BLOCK, &held, &before_);
    }
    ~EndingSignalsHeld() { pthread_sigmask(SIG_SETMASK, &before_, nullptr); }
    EndingSignalsHeld(const EndingSignalsHeld&) = delete;
    EndingSignalsHeld& operator=(const EndingSignalsHeld&) = delete;

    // The signal mask in force before they were held.
    const sigset_t& Before() const { return before_; }

private:
    sigset_t before_;
};

}  // namespace rts
