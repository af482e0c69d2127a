#pragma once
// The procedures run by the items of the Execute pull-down.
#include <string>

namespace demoshell {

// Reports the file chosen in File Select and Real Var #1.
void UserProc1();
// Reads an integer into MyInteger in the user window.
void UserProc2();
// The good beep.
void UserProc3();
// The bad beep.
void UserProc4();

// A real in 17 characters: a minus sign or a blank, one digit, a point, ten
// digits, "E", the exponent's sign and two digits, rounded half up in
// decimal ("-4.6300000000E+01").
std::string ScientificText(double value);

}  // namespace demoshell
