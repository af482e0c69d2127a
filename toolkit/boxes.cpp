/*
 * Runs two modal dialogues, a yes/no menu and an error window; whichever box is opened is closed
 * again before the function returns.
 */
#include "toolkit/boxes.h"

#include "console/console.h"
#include "platform/rts/numbers.h"
#include "toolkit/beeps.h"
#include "toolkit/state.h"

namespace toolkit {
namespace {

// The message of an error number; a number outside the table has none.
std::string_view ErrorMessageFor(const ToolkitState& s, std::uint16_t code) {
    return code < s.ErrorMessages.size() ? s.ErrorMessages[code].view() : std::string_view{};
}

}  // namespace

bool Confirm(MenuRec& m, bool automatic) {
    if (automatic) return true;
    m.Current = 1;
    OpenMenu(m);
    std::uint8_t choice = SelectFromMenu(m);
    CloseMenu(m);
    // Leaving the menu without a choice gives 0, which counts as no.
    return choice == 1;
}

void ShowError() {
    ToolkitState& s = State();
    std::uint8_t attribute = console::GetAttribute();
    BadBeep();
    OpenWindow(s.ErrorWindow);
    console::WriteLine("Error # " + rts::DecimalText(s.ErrorCode));
    console::WriteLine(ErrorMessageFor(s, s.ErrorCode));
    console::WriteLine("Hit <Esc> to continue...");
    WaitForEsc();
    CloseWindow(s.ErrorWindow);
    // Cleared only after the window is done, because both the number and the message are looked up
    // through it.
    s.ErrorCode = NoError;
    console::SetAttribute(attribute);
}

}  // namespace toolkit
