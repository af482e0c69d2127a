#pragma once
// The session a user gets on Linux: the simulated PC booted with drive C:
// on the current host directory, KORVAND run with the given arguments, then
// the command prompt, in the same process.
//
// Keys come from the terminal, one at a time, with the simulated clock kept
// at the pace of the wall clock; or from a pipe, each key given only when
// the PC waits for one, after some simulated time, so a run repeats exactly.
// What the PC writes goes to standard output as it comes. What reaches the
// printer goes, in print jobs, to PRINTER.OUT or to the host command that
// KORVAND_PRINTER names (see printer_sink.h); the command's own output and
// the printer's failures go to standard error, never into a line of the
// PC's screen.
#include <string>
#include <vector>

namespace korvand {

// Returns the exit code of the session: 0 after EXIT or the end of input.
int RunSession(const std::vector<std::string>& arguments);

}  // namespace korvand
