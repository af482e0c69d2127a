#pragma once
// The terminal's character set: the one the locale names, in which code
// page 437 is written and keys are read. On a terminal whose set is not
// UTF-8 (an xterm started with LANG=C, a Latin-1 console) each glyph is the
// set's own character where it has one, else a letter of the terminal's
// line-drawing set (the VT100 alternate character set) where the program
// draws with it, else the nearest ASCII character; the bytes such a terminal
// sends are turned into UTF-8 for the key decoder.
#include <cstdint>
#include <cwchar>
#include <string>
#include <string_view>

namespace console {

// Sets the character type (LC_CTYPE, only that: number texts and parsing
// stay those of the C locale) to the locale the environment names (LC_ALL,
// LC_CTYPE, LANG). UTF-8 is taken when no locale is named, or when one that
// names UTF-8 is not installed. True when the set is UTF-8.
bool UseTerminalLocale();

// The letter of the VT100 alternate character set (as terminfo's acsc names
// it: 'q' a horizontal line, 'l' an upper left corner, 'a' a checker board,
// ...) that draws the glyph of byte, or 0 when the set has nothing like it.
// Double and mixed lines are drawn with the single line of the same shape.
char AlternateCharacterOf(std::uint8_t byte);

// The printable ASCII character nearest to the glyph of byte: the letter
// without its accent, an arrow as <, >, ^ or v, a line as - or |, a corner as
// +. ASCII bytes stand for themselves; byte 0 is a blank.
char NearestAscii(std::uint8_t byte);

// The text of the code point in the character set of the current locale
// (LC_CTYPE); "" when the set has no such character.
std::string LocaleText(char32_t codePoint);
// Whether the character set of the current locale has the code point.
bool LocaleCharsetHas(char32_t codePoint);

// Appends the UTF-8 form of bytes in the current locale's character set,
// carrying an unfinished character over in state. A byte sequence that is no
// character of the set becomes U+FFFD, which no key of code page 437 types;
// but a byte from 80h to 9Fh that a single-byte set lacks (the C locale's
// ASCII lacks them all) is the C1 character of its number, which is what
// 8-bit meta sends for Alt with a control key (89h: Alt+Tab).
void AppendLocaleBytesAsUtf8(std::string& out, std::string_view bytes, std::mbstate_t& state);

}  // namespace console
