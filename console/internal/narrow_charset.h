#pragma once
// Code page 437 on a terminal whose character set is not UTF-8 (an xterm
// started with LANG=C, a Latin-1 console): each glyph as the locale's own
// character where its character set has one, else from the terminal's
// line-drawing set (the VT100 alternate character set), else as the nearest
// ASCII character; and the bytes such a terminal sends turned into UTF-8 for
// the key decoder.
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

namespace console {

// The letter of the VT100 alternate character set (as terminfo's acsc names
// it: 'q' a horizontal line, 'l' an upper left corner, 'a' a checker board,
// ...) that draws the glyph of byte, or 0 when the set has nothing like it.
// Double and mixed lines are drawn with the single line of the same shape.
char AlternateCharacterOf(std::uint8_t byte);

// The printable ASCII character nearest to the glyph of byte: the letter
// without its accent, an arrow as <, >, ^ or v, a line as - or |, a corner as
// +. ASCII bytes stand for themselves; byte 0 is a blank.
char NearestAscii(std::uint8_t byte);

// Whether the character set of the current locale (LC_CTYPE) has the code point.
bool LocaleCharsetHas(char32_t codePoint);

// Appends the UTF-8 form of bytes in the current locale's character set,
// carrying an unfinished character over in state. A byte sequence that is no
// character of the set becomes U+FFFD, which no key of code page 437 types.
void AppendLocaleBytesAsUtf8(std::string& out, std::string_view bytes, std::mbstate_t& state);

}  // namespace console
