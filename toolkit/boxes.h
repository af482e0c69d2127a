#pragma once
// The yes/no confirmation on a pull-down box and the numbered error box.
#include "toolkit/menus.h"

namespace toolkit {

// True for yes: at once when automatic, else when the user chooses item 1 of
// m, which always starts highlighted.
bool Confirm(MenuRec& m, bool automatic);

// Shows message ErrorCode of ErrorMessages in ErrorWindow, waits for Esc and
// clears ErrorCode. Screen and attribute are as before afterwards.
void ShowError();

}  // namespace toolkit
