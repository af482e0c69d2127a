#pragma once
// The signals that users and the system send to end a program, whose
// default action ends it and which it can catch: the keyboard's and the
// terminal's (SIGINT, SIGQUIT, SIGHUP), kill's (SIGTERM, SIGUSR1, SIGUSR2), a
// broken pipe, timers, a CPU-time limit and SIGIO. A program that must tidy
// up on its way out (give the terminal back, remove a temporary file, write
// out what it holds) handles every one of them.
#include <array>
#include <csignal>

namespace rts {

inline constexpr std::array<int, 12> EndingSignals = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM,
                                                      SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO};

}  // namespace rts
