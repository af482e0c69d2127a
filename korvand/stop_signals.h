#pragma once
// The signals that end korvand's session: Ctrl+C (SIGINT), SIGTERM, SIGHUP,
// SIGQUIT and the others whose default action ends a program
// (rts::EndingSignals), but for SIGPIPE, which the session ignores: a broken
// pipe is a failed write. The first asks the session to end in good order (what the
// spool buffer holds written out, the terminal given back, exit code 128
// plus the signal's number), and output that Ctrl+S holds goes on; a second
// ends it at once, the terminal given back. A signal that the parent left
// ignored (SIGHUP under nohup, SIGINT for a background job) stays ignored.
#include <csignal>

namespace korvand {

void InstallStopSignals();

// The signal that asked the session to end, or 0: the flag the handler
// sets, to be polled from any place that may wait, such as the printer's
// output.
const volatile std::sig_atomic_t& StopSignal();

}  // namespace korvand
