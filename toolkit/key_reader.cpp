#include "toolkit/key_reader.h"

#include "console/console.h"
#include "toolkit/beeps.h"
#include "toolkit/help_viewer.h"
#include "toolkit/state.h"

namespace toolkit {
namespace {

std::uint8_t ExtendedKeyCode(std::uint8_t scan) {
    using namespace console;
    if (scan >= ScanF1 && scan <= ScanF10) return static_cast<std::uint8_t>(KeyF1 + (scan - ScanF1));
    switch (scan) {
        case ScanLeft: return KeyLeft;
        case ScanRight: return KeyRight;
        case ScanUp: return KeyUp;
        case ScanDown: return KeyDown;
        case ScanHome: return KeyHome;
        case ScanEnd: return KeyEnd;
        case ScanPgUp: return KeyPgUp;
        case ScanPgDn: return KeyPgDn;
        case ScanCtrlRight: return KeyCtrlRight;
        case ScanCtrlLeft: return KeyCtrlLeft;
        case ScanIns: return KeyIns;
        case ScanDel: return KeyDel;
        default: return KeyNone;
    }
}

std::uint8_t OrdinaryKeyCode(std::uint8_t c) {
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

std::uint8_t GetKey(std::uint8_t& ch) {
    for (;;) {
        std::uint8_t c = UpCase(console::ReadKeyCode());
        State().ExtendedKey = false;
        std::uint8_t code;
        if (c == 0) {
            State().ExtendedKey = true;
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
