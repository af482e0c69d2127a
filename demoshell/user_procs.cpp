/*
 * Runs four small procedures: two open the one user window kept in the shell data, fill it, wait
 * for Esc and close it, and two just beep. The first reports the file name and the real value held
 * in the shell data, the second lets the user change the integer there. Highlighted text takes the
 * entry colours from the toolkit state, and the window's own attribute is put back after it.
 */
#include "demoshell/user_procs.h"

#include <cmath>
#include <string_view>

#include "console/console.h"
#include "demoshell/shell_data.h"
#include "platform/rts/numbers.h"
#include "toolkit/beeps.h"
#include "toolkit/boxes.h"
#include "toolkit/field_entry.h"
#include "toolkit/state.h"
#include "toolkit/windows.h"

namespace demoshell {
namespace {

constexpr int ScientificFraction = 10;
// One limit for the text offered, the line editor and the parser, so that the three agree on the
// length.
constexpr std::size_t MyIntegerDigits = 5;

// Writes text in the entry colours, then goes back to the window's colours.
void WriteHighlighted(std::string_view text, std::uint8_t windowAttribute) {
    const toolkit::ToolkitState& s = toolkit::State();
    console::SetForeground(s.EntryFg);
    console::SetBackground(s.EntryBg);
    console::WriteLine(text);
    console::SetAttribute(windowAttribute);
}

// The title has to be in the record before the window is opened. Both procedures share this
// record, so each closes the window before it returns.
void OpenUserWindow(std::string_view title) {
    ShellData& d = Shell();
    d.UserWindow.Title = title;
    toolkit::OpenWindow(d.UserWindow);
}

}  // namespace

std::string ScientificText(double value) {
    // The sign is split off and the magnitude formatted alone, so positive and negative values
    // line up: 0.05 gives " 5.0000000000E-02". Negative zero is not below 0 and gets the blank.
    return (value < 0 ? "-" : " ") + toolkit::ScientificMagnitudeText(std::fabs(value), ScientificFraction);
}

void UserProc1() {
    ShellData& d = Shell();
    const toolkit::ToolkitState& s = toolkit::State();
    OpenUserWindow("User Procedure #1...");
    // Read once the window is open, because each highlighted value below returns to this
    // attribute.
    const std::uint8_t windowAttribute = console::GetAttribute();
    console::WriteLine("By the way, there is an \"Auto Mode\" variable in the data");
    console::WriteLine("entry menu which determines if \"confirm\" pops up");
    console::WriteLine("To Toggle: Go to Data-Entry Menu, select Auto and hit <Enter>");
    console::WriteLine();
    console::WriteLine("Your programs can use the global variables set in other menus...");
    console::WriteLine();
    console::WriteText("    The current file selected = ");
    WriteHighlighted(d.FileName.empty() ? std::string_view("No File Currently Selected") : d.FileName.view(),
                     windowAttribute);
    console::WriteText("                   RealVar #1 = ");
    WriteHighlighted(ScientificText(d.RealVar1), windowAttribute);
    console::WriteText("and when formatted for output = ");
    // The view points into the temporary that FormatReal returns, which lives until this whole
    // statement ends. At most 30 characters are shown.
    WriteHighlighted(toolkit::FormatReal(d.RealVar1, 10, 2).view().substr(0, 30), windowAttribute);
    console::WriteLine();
    console::WriteLine("Change Values in Data Entry, and come Back, Please!");
    console::SetForeground(s.EntryFg + console::Blink);
    console::SetBackground(s.EntryBg);
    console::WriteLine();
    console::WriteText("Hit <Esc> to Continue");
    console::SetAttribute(windowAttribute);
    toolkit::WaitForEsc();
    toolkit::CloseWindow(d.UserWindow);
}

void UserProc2() {
    ShellData& d = Shell();
    toolkit::ToolkitState& s = toolkit::State();
    OpenUserWindow("User Procedure #2...");
    console::WriteLine("Your Programs can also enter vars from here");
    console::WriteLine();
    console::WriteLine("My procedure integer WAS = " + rts::DecimalText(d.MyInteger));
    console::WriteText("My procedure needs an integer: ");
    const std::uint8_t savedAttribute = console::GetAttribute();
    const std::string initial = rts::DecimalText(d.MyInteger).substr(0, MyIntegerDigits);
    toolkit::ShowCursor();
    console::SetForeground(s.EntryFg);
    console::SetBackground(s.EntryBg);
    toolkit::EntryText text;
    toolkit::EntryResult status = toolkit::EntryCancelled;
    toolkit::EditLine(initial, MyIntegerDigits, text, status);
    // Accepted here means only that the user entered the line. ParseFieldValue then reuses status
    // to tell whether the text was a number. After a cancel MyInteger is not touched, so the NOW
    // line repeats the WAS line.
    if (status == toolkit::EntryAccepted) {
        toolkit::ParseFieldValue(text, MyIntegerDigits, toolkit::IntegerField, status, &d.MyInteger);
        if (status != toolkit::EntryAccepted) {
            // ShowError takes no argument, so the code must be in the shared state before the
            // call.
            s.ErrorCode = toolkit::InvalidInputError;
            toolkit::ShowError();
        }
    } else {
        console::WriteLine("What?  No input?");
    }
    // Reached from every branch above, so the cursor shows only during the entry.
    toolkit::HideCursor();
    console::SetAttribute(savedAttribute);
    console::WriteLine();
    console::WriteLine("My procedure integer NOW = " + rts::DecimalText(d.MyInteger));
    console::WriteLine();
    console::WriteLine("Hit <Esc> to Continue");
    toolkit::WaitForEsc();
    toolkit::CloseWindow(d.UserWindow);
}

void UserProc3() { toolkit::GoodBeep(); }

void UserProc4() { toolkit::BadBeep(); }

}  // namespace demoshell
