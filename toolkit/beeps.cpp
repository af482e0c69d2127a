/*
 * Sounds tones, waits for wanted characters straight from the console and sets the cursor shape;
 * each refused key is answered by a 150 ms tone that ends before the next read.
 */
#include "toolkit/beeps.h"

#include "console/console.h"
#include "platform/rts/ascii.h"
#include "toolkit/state.h"

namespace toolkit {
namespace {

void Beep(int hz, int ms) {
    console::StartTone(hz);
    console::Pause(ms);
    console::StopTone();
}

void WaitForCharacter(std::uint8_t wanted) {
    while (console::ReadKeyCode() != wanted) BadBeep();
}

constexpr std::uint8_t HiddenCursorLine = 32;

}  // namespace

CharSet MakeCharSet(std::string_view chars) {
    CharSet set;
    // The cast keeps characters above 127 from becoming negative, out-of-range indexes where char
    // is signed.
    for (char c : chars) set.set(static_cast<std::uint8_t>(c));
    return set;
}

void GoodBeep() { Beep(700, 30); }
void BadBeep() { Beep(200, 150); }

void WaitForEnter() { WaitForCharacter(console::KeyCharEnter); }
void WaitForEsc() { WaitForCharacter(console::KeyCharEsc); }

void ReadKeyFromSet(const CharSet& allowed, std::uint8_t& ch) {
    for (;;) {
        ch = rts::UpperAscii(console::ReadKeyCode());
        if (allowed[ch]) return;
        if (ch == 0) {
            console::ReadKeyCode();  // the scan code of the extended key
            ch = 255;
        }
        BadBeep();
        // Only 255 can pass here: any other ch has failed the same test above and not changed.
        if (allowed[ch]) return;
    }
}

void HideCursor() { console::SetCursorShape(HiddenCursorLine, 0); }
void ShowCursor() { console::SetCursorShape(State().CursorStart, State().CursorEnd); }

}  // namespace toolkit
