#pragma once
// What a terminal is sent for each byte the PC writes to its screen, in the
// terminal's character set (console/terminal_charset.h): CR, LF, the bell,
// Backspace and printable ASCII as they are; every other byte, a control
// byte too, as its glyph of code page 437, so a typed file's control bytes
// cannot drive the terminal; byte 0 as the blank the PC shows, which a
// terminal would not. A UTF-8 terminal gets each glyph in UTF-8; any other
// the set's own character where it has one, else the nearest ASCII
// character (╔ as +, é as e in ASCII, é itself in Latin-1).
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace korvand {

class TerminalGlyphs {
public:
    // For the character set of the current locale (LC_CTYPE); utf8: it is UTF-8.
    explicit TerminalGlyphs(bool utf8);
    std::string_view Of(std::uint8_t byte) const { return texts_[byte]; }

private:
    std::array<std::string, 256> texts_;
};

}  // namespace korvand
