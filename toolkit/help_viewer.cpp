#include "toolkit/help_viewer.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "platform/rts/numbers.h"
#include "toolkit/beeps.h"
#include "toolkit/help_file.h"
#include "toolkit/state.h"

namespace toolkit {
namespace {

void ShowNotFound(const ToolkitState& s) {
    console::WriteLine("Help file was not found upon initialization..");
    console::WriteLine("Help number = " + rts::DecimalText(s.HelpContext));
    console::WriteLine();
    console::WriteText("Hit <Esc> to continue");
    WaitForEsc();
}

// Characters the console acts on instead of putting them on the screen.
constexpr std::string_view ConsoleControls = "\a\b\n\r";

// True when writing text ended with a character put into the window's last
// column, so the cursor has already wrapped to the start of the next row.
bool WrappedAtTheEnd(std::string_view text) {
    return !text.empty() && ConsoleControls.find(text.back()) == std::string_view::npos &&
           console::CursorColumn() == 1;
}

void ShowPage(const HelpRecord& page) {
    console::ClearWindow();
    for (const HelpLine& line : page.Lines) {
        console::WriteText(line.view());
        // A line as wide as the window has wrapped by itself; a second line
        // break would push the page's first line out of the window.
        if (!WrappedAtTheEnd(line.view())) console::WriteLine();
    }
    console::WriteLine();
}

// Pages along the chain that starts at HelpContext until Esc. Slot 0 of the
// history keeps the starting number; slots 2..depth the pages to go back to.
// Forward stops at the fifth page of a chain, as at its last page, so a chain
// that loops never runs past the history.
void PageThroughChain(ToolkitState& s) {
    std::array<std::uint16_t, MaxHelpChainPages + 1> history{};
    history[0] = s.HelpContext;
    int depth = 1;
    bool single = true;
    const CharSet pagingKeys = MakeCharSet("NB\x1b");
    for (;;) {
        HelpRecord page = ReadHelpRecord(s.OpenedHelpFile, s.HelpContext);
        ShowPage(page);
        if (page.Next == 0 && single) {
            console::WriteText("<Esc> - Return");
            WaitForEsc();
            break;
        }
        single = false;
        console::WriteText("<N> - next, <B> - back, <Esc> - Return");
        std::uint8_t key = 0;
        ReadKeyFromSet(pagingKeys, key);
        if (key == console::KeyCharEsc) break;
        if (key == 'N') {
            if (page.Next == 0 || depth == MaxHelpChainPages) {
                BadBeep();
            } else if (page.Next >= s.HelpRecordCount()) {
                // A damaged file: as for a help number beyond it, no page.
                s.ErrorCode = HelpBeyondFileError;
                break;
            } else {
                history[++depth] = s.HelpContext;
                s.HelpContext = page.Next;
            }
        } else if (depth == 1) {
            BadBeep();
        } else {
            s.HelpContext = history[depth--];
        }
    }
    s.HelpContext = history[0];
}

}  // namespace

void ShowHelp() {
    ToolkitState& s = State();
    std::uint8_t attribute = console::GetAttribute();
    // F1 while the help window is up (at the help-file question) is refused
    // by OpenWindow, and the close paired with it leaves that window alone.
    if (OpenWindow(s.HelpWindow)) {
        if (!s.HelpFileFound) {
            ShowNotFound(s);
        } else if (s.HelpContext >= s.HelpRecordCount()) {
            s.ErrorCode = HelpBeyondFileError;
        } else {
            PageThroughChain(s);
        }
    }
    CloseWindow(s.HelpWindow);
    console::SetAttribute(attribute);
}

}  // namespace toolkit
