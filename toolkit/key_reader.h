#pragma once
// The key reader: console keys turned into the toolkit's key codes, with F1
// showing the context help before the next key is waited for.
#include <cstdint>

namespace toolkit {

enum KeyCode : std::uint8_t {
    KeyNone = 0,  // an extended key not listed here
    KeyEnter = 1,
    KeyLeft = 4,
    KeyRight = 5,
    KeyUp = 6,
    KeyDown = 7,
    KeyHome = 8,
    KeyEnd = 9,
    KeyPgUp = 10,
    KeyPgDn = 11,
    KeyEsc = 12,
    KeyBackspace = 13,
    KeyF1 = 21,  // never returned by GetKey
    KeyF2 = 22,
    KeyF3 = 23,
    KeyF4 = 24,
    KeyF5 = 25,
    KeyF6 = 26,
    KeyF7 = 27,
    KeyF8 = 28,
    KeyF9 = 29,
    KeyF10 = 30,
    KeyDigit4 = 31,
    KeyDigit6 = 32,
    KeyCtrlRight = 33,
    KeyCtrlLeft = 34,
    KeyPlus = 35,
    KeyMinus = 36,
    KeyIns = 39,
    KeyDel = 40,
    KeyOther = 255,  // any other ordinary character
};

// Reads one key and returns its code. ch receives the character upper-cased
// or, for an extended key, its scan code as read. ExtendedKey tells the two
// apart. F1 shows the help for HelpContext and the wait goes on.
KeyCode GetKey(std::uint8_t& ch);

}  // namespace toolkit
