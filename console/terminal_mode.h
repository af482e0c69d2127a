#pragma once
// The terminal read key by key by a program that writes lines rather than a
// screen: standard input without echo, line editing or CR translation, a
// read giving at once whatever has come; the keys that send signals (Ctrl+C,
// Ctrl+Z) still send them, and flow control stays as the terminal has it, so
// Ctrl+S holds the output and Ctrl+Q lets it go on.

namespace console {

// Saves the terminal's settings and sets key mode; false when standard input
// is not a terminal or its settings cannot be changed. From then on the
// settings are given back by EndKeyMode and, at the latest, by the exit
// actions; and while the program is stopped by Ctrl+Z (SIGTSTP), key mode
// being set again when it goes on.
bool StartKeyMode();

// Gives the terminal the settings it had before StartKeyMode; nothing when
// key mode is not on. Safe in a signal handler.
void EndKeyMode();

// How many times the program has gone on in key mode after a stop (fg after
// Ctrl+Z, or after a SIGSTOP). The shell writes on the terminal meanwhile, so
// a program that finds the count changed shows its unfinished line again.
int KeyModeResumes();

// Starts the terminal's output again where Ctrl+S holds it, so that a write
// to it no longer waits for Ctrl+Q: for a program told to end, which has its
// last output to write. Nothing when standard output is not the terminal of
// the foreground. Safe in a signal handler.
void StartHeldOutput();

}  // namespace console
