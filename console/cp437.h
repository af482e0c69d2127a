#pragma once
// Code page 437 and Unicode: the glyph of every byte, and the byte of a glyph.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace console {

// The Unicode code point shown for a byte. Bytes 1..31 and 127 are the PC's
// glyphs (☺, ♥, ⌂, ...); byte 0 is U+0000, shown as a blank.
char32_t Cp437ToUnicode(std::uint8_t byte);

// The byte of a code point; nothing when code page 437 has no such glyph.
// Besides the exact glyphs, Greek beta, Greek mu and the ohm sign are taken
// as the look-alikes ß (0xE1), µ (0xE6) and Ω (0xEA).
std::optional<std::uint8_t> UnicodeToCp437(char32_t codePoint);

// Appends the UTF-8 form of a code point.
void AppendUtf8(std::string& out, char32_t codePoint);
// The UTF-8 form of code page 437 text (byte 0 becomes a blank).
std::string Cp437ToUtf8(std::string_view text);

}  // namespace console
