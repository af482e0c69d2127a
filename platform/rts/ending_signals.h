#pragma once
// The signals whose default action ends a program and that it can catch: the
// keyboard's and the terminal's (SIGINT, SIGQUIT, SIGHUP), kill's (SIGTERM,
// SIGUSR1, SIGUSR2), a broken pipe, timers and a CPU-time limit. A program
// that must tidy up on its way out (give the terminal back, remove a
// temporary file, write out what it holds) handles every one of them.
#include <array>
#include <csignal>

namespace rts {

inline constexpr std::array<int, 12> EndingSignals = {SIGINT,  SIGTERM, SIGHUP,    SIGQUIT, SIGPIPE, SIGALRM,
                                                      SIGUSR1, SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU, SIGIO};

}  // namespace rts
