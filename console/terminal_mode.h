#pragma once
// The terminal read key by key by a program that writes lines rather than a
// screen: standard input without echo, line editing, flow control or CR
// translation, a read giving at once whatever has come; the keys that send
// signals (Ctrl+C, Ctrl+Z) still send them.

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

}  // namespace console
