#pragma once
// Taking the terminal's screen over, and giving the terminal back on every
// way out: a normal end and the stops of the run-time support (an exit
// action), the signals that end a program, and a stop by Ctrl+Z.

namespace console {

// Remembers the terminal's settings, and installs the signal handlers; call
// before the terminal's description is read.
void PrepareTerminalRestore();

// Takes the screen over: sets screen mode (keys read one at a time without
// echo, CR left as it is, output without LF to CR LF, nothing flushed at
// Ctrl+C) and writes enterSequence. From then on every way out writes
// resetSequence and gives the terminal the settings saved before; while the
// program is stopped by Ctrl+Z as well. When it goes on after any stop the
// screen is taken again and the resize notifier told, so that the screen is
// drawn anew.
void TakeOverScreen(const char* enterSequence, const char* resetSequence);
// Gives the terminal back with resetSequence from now on (one for the
// terminal's new size).
void SetResetSequence(const char* resetSequence);

// The file descriptor that becomes readable when the terminal was resized.
int ResizeNotifier();
// Empties the resize notifier after a resize was handled.
void DrainResizeNotifier();

}  // namespace console
