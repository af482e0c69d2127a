/*
 * Turns raw console input into toolkit key codes. GetKey reads one byte and, when that is zero, a
 * second one, and the kind of key decides which of the two lookup functions maps it. F1 is used up
 * inside the loop by the help viewer, so a caller simply goes on waiting through it.
 */
#include "toolkit/key_reader.h"

#include "console/console.h"
#include "platform/rts/ascii.h"
#include "toolkit/beeps.h"
#include "toolkit/help_viewer.h"
#include "toolkit/state.h"

namespace toolkit {
namespace {

KeyCode ExtendedKeyCode(std::uint8_t code) {
    using namespace keys;
    // Both runs must stay consecutive and in the same order: the third function key is ExtendedF1
    // + 2 and becomes 21 + 2 = 23, KeyF3.
    if (code >= ExtendedF1 && code <= ExtendedF10) return static_cast<KeyCode>(KeyF1 + (code - ExtendedF1));
    switch (code) {
        case ExtendedLeft:
            return KeyLeft;
        case ExtendedRight:
            return KeyRight;
        case ExtendedUp:
            return KeyUp;
        case ExtendedDown:
            return KeyDown;
        case ExtendedHome:
            return KeyHome;
        case ExtendedEnd:
            return KeyEnd;
        case ExtendedPgUp:
            return KeyPgUp;
        case ExtendedPgDn:
            return KeyPgDn;
        case ExtendedCtrlRight:
            return KeyCtrlRight;
        case ExtendedCtrlLeft:
            return KeyCtrlLeft;
        case ExtendedIns:
            return KeyIns;
        case ExtendedDel:
            return KeyDel;
        default: return KeyNone;
    }
}

KeyCode OrdinaryKeyCode(std::uint8_t c) {
    switch (c) {
        case console::KeyCharEnter: return KeyEnter;
        case console::KeyCharEsc: return KeyEsc;
        case console::KeyCharBackspace: return KeyBackspace;
        case '4': return KeyDigit4;
        case '6': return KeyDigit6;
        case '+': return KeyPlus;
        case '-': return KeyMinus;
        default: return KeyOther;
    }
}

}  // namespace

KeyCode GetKey(std::uint8_t& ch) {
    for (;;) {
        std::uint8_t c = rts::UpperAscii(console::ReadKeyCode());
        State().ExtendedKey = false;
        KeyCode code;
        if (c == 0) {
            State().ExtendedKey = true;
            // This byte is a scan code and is not upper-cased, since one that falls among the
            // lower-case letters would turn into another key.
            c = console::ReadKeyCode();
            code = ExtendedKeyCode(c);
        } else {
            code = OrdinaryKeyCode(c);
        }
        ch = c;
        if (code != KeyF1) return code;
        ShowHelp();
    }
}

}  // namespace toolkit
