#pragma once
// Where the librarian's lines go and how a run ends early.
//
// Every line goes to the error stream, unbuffered, ended by CR LF. A run ends
// early by throwing RunStop, which Run catches and turns into its result, so
// the whole run can also be driven inside another program.
#include <string_view>

#include "platform/rts/errors.h"

namespace kestral {

struct Output {
    int fd = 2;
};

// How a run ended: its exit code, and for the common stop on an unchecked I/O
// failure, the place in the program where it failed.
struct RunStop {
    int exitCode = 0;
    bool runtimeError = false;
    const void* place = nullptr;
};

// Writes text as one line, each control character in it shown as "?". A
// stream another program set non-blocking is waited on while it is full.
void WriteLine(const Output& out, std::string_view text);
// Writes the message as a line and ends the run with exit code 1.
[[noreturn]] void Fatal(const Output& out, std::string_view message);
// Ends the run with the given exit code.
[[noreturn]] void EndRun(int exitCode);
// The common stop on an unchecked I/O failure (a DOS error passes through
// dos::RunErrorOf): its number is the exit code.
[[noreturn]] void StopOnIoError(rts::RunErrorCode code);
// For a run that ended by the common stop, its line "Runtime error N at
// SSSS:OOOO.", on the same stream as every other line; nothing otherwise.
void ReportRunStop(const Output& out, const RunStop& stop);

}  // namespace kestral
