#pragma once
// Giving the terminal back on every way out: a normal end and the stops of
// the run-time support (an exit action), and the signals that end a program.

namespace console {

// Remembers the terminal's settings before the screen is taken over, and
// installs the signal handlers; call before the terminal library starts.
void PrepareTerminalRestore();

// Called once the screen is taken over: from now on every way out restores
// the terminal. endScreen gives the screen back in an orderly way (exit
// actions); the signal handlers use only what is safe in a handler: the
// settings saved before and the terminal's reset sequence given here.
void ArmTerminalRestore(void (*endScreen)(), const char* resetSequence);

// The file descriptor that becomes readable when the terminal was resized.
int ResizeNotifier();
// Empties the resize notifier after a resize was handled.
void DrainResizeNotifier();

}  // namespace console
