#pragma once
// Program ending: exit actions, stops with an exit code and the common run-time stop.
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>

#include "platform/rts/errors.h"

namespace rts {

using ExitAction = std::function<void()>;

// Registers an action to run when the program ends by any path: a normal end
// (return from main), Halt, or RunError. Actions run in the reverse order of
// registration; an action registered while the actions run also runs.
void AddExitAction(ExitAction action);

// Ends the program with the given exit code after running the exit actions.
[[noreturn]] void Halt(int code);

// The common run-time stop: runs the exit actions (a full-screen program gives
// the terminal back in one of them), then writes "Runtime error N at SSSS:OOOO."
// on standard output (or the stream SetRunErrorStream names; on standard
// error when that cannot take it) and ends with exit code N. The place is
// where the caller stands in the program's code.
[[noreturn]] void RunError(RunErrorCode code);
// The same with an explicit place (a code address of this program).
[[noreturn]] void RunErrorAt(RunErrorCode code, const void* place);
// Where the run-time stop writes its line, for a program that writes every
// line on standard error: standard output unless set.
void SetRunErrorStream(std::FILE* stream);

// While the exit actions run: the exit code the program ends with, and whether
// it ends through a run-time stop.
int ExitCode();
bool EndingWithRunError();

// The line of a run-time stop, without its line end: "Runtime error N at
// SSSS:OOOO.", the place being the code address as an offset from the
// program's base, so it is the same from run to run.
std::string RunErrorLine(int code, const void* place);

}  // namespace rts
