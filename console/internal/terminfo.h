#pragma once
// The terminal's description in the system's terminal database (terminfo),
// read through its library: the terminal library's header defines a macro
// for every capability's name, so it is kept to terminfo.cpp.
#include <string>

namespace console::terminfo {

// Reads the description of the terminal type TERM names; false when it
// cannot be read (a type the database does not know, or no file could be
// opened).
bool Load();

// A string capability ("cup", "sgr0", ...), "" when the terminal has none.
std::string String(const char* name);
// A numeric capability ("colors", "cols", ...), -1 when the terminal has none.
int Number(const char* name);
// Whether the terminal has a boolean capability ("am", "hc", ...).
bool Flag(const char* name);
// A string capability with its parameters filled in (a cursor address: row
// then column, from 0), "" when the terminal has none.
std::string Filled(const char* name, int first, int second = 0);

}  // namespace console::terminfo
