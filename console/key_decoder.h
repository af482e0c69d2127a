#pragma once
// Turns the bytes a terminal sends into PC keys: an ordinary key is a
// character of code page 437, an extended key the BIOS's extended code.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace console {

struct Key {
    std::uint8_t character = 0;  // 0 for an extended key
    std::uint8_t extended = 0;   // the extended code of an extended key
    bool operator==(const Key&) const = default;
};

struct DecodedKey {
    std::size_t length = 0;  // bytes used; 0: the bytes so far begin a longer sequence
    bool hasKey = false;     // false when the bytes were used without a key
    Key key;
    bool alt = false;  // sent with Alt held: a C1 character (see DecodeKey)
};

// Decodes the first key of bytes (not empty). Understood: printable ASCII and
// UTF-8 text of code page 437 glyphs; control characters (DEL and BS are
// Backspace 8, LF is Enter 13, NUL is Ctrl+@, keys::ExtendedCtrlAt); the CSI and SS3
// sequences of xterm, vt220, rxvt and the Linux console for F1-F12, arrows,
// Home, End, PgUp, PgDn, Ins, Del and Shift-Tab, with Shift, Alt and Ctrl
// modifiers where the BIOS has an extended code for them. A character that is no
// typed key of code page 437 (a euro sign, or a glyph of a control character
// such as ☺) is the extended key ExtendedUnknownCharacter. A C1 character
// (U+0080..U+009F), which nobody types, is what a terminal with 8-bit meta
// (xterm's default) sends for Alt with the control key 80h below: that key,
// with alt set (U+0089 is Alt+Tab); from U+00A0 on characters are typed. A sequence that is
// well-formed but unknown is used up without a key, as are bytes that are not
// UTF-8. When moreMayFollow is true an incomplete sequence gives length 0;
// when it is false (no byte came for a while) a lone or unfinished ESC is the
// Esc key and the bytes after it are decoded on their own.
DecodedKey DecodeKey(std::string_view bytes, bool moreMayFollow);

// How long a lone ESC waits for the rest of a sequence before it is the Esc
// key, in milliseconds: long enough for a sequence split by a remote login,
// short enough that Esc does not feel slow.
inline constexpr int DefaultEscapeDelayMs = 100;
// The wait that the environment's ESCDELAY asks for, read as ncurses reads
// it: a whole number of milliseconds, here from 0 to 10000. Absent (null) or
// anything else gives the default.
int EscapeDelayMs(const char* escdelay);

}  // namespace console
