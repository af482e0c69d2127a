/*
 * Checks the conversion between code page 437 bytes and Unicode in both directions. The first test
 * asks only that the mapping be reversible and needs no list of glyphs; the second compares the
 * text of each row with the table in cp437_glyphs.h. The others pin single bytes and code points,
 * among them some that have no byte.
 */
#include "console/cp437.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "console/tests/cp437_glyphs.h"

namespace console {
namespace {

TEST(Cp437Test, EveryByteHasItsOwnGlyphAndComesBack) {
    std::set<char32_t> seen;
    for (int b = 0; b < 256; ++b) {
        char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(b));
        EXPECT_TRUE(seen.insert(glyph).second) << "byte " << b;
        EXPECT_EQ(UnicodeToCp437(glyph), b) << "byte " << b;
    }
}

TEST(Cp437Test, EveryByteShowsThePcGlyph) {
    for (int row = 0; row < 16; ++row) {
        std::string bytes;
        for (int b = row * 16; b < row * 16 + 16; ++b) bytes += static_cast<char>(b);
        EXPECT_EQ(Cp437ToUtf8(bytes), test::Cp437GlyphRows[static_cast<std::size_t>(row)]) << "row " << row * 16;
    }
}

TEST(Cp437Test, KnownGlyphs) {
    const std::pair<std::uint8_t, const char*> glyphs[] = {
        {0xC9, "╔"}, {0xCD, "═"}, {0xB3, "│"}, {0xDB, "█"}, {0x01, "☺"}, {0x7F, "⌂"},
        {0xE1, "ß"}, {0xDA, "┌"}, {0xC4, "─"}, {0xD9, "┘"}, {0x81, "ü"}, {0xFA, "·"},
        {0x41, "A"}, {0x00, " "}, {0xFF, "\u00A0"},
    };
    for (const auto& [byte, text] : glyphs) {
        EXPECT_EQ(Cp437ToUtf8(std::string(1, static_cast<char>(byte))), text) << int(byte);
    }
}

TEST(Cp437Test, LookAlikesAndUnknownCodePoints) {
    // These go one way only: byte 0xE1 turns back into ß, not β, so the round trip over the bytes
    // never meets them.
    EXPECT_EQ(UnicodeToCp437(U'β'), 0xE1);
    EXPECT_EQ(UnicodeToCp437(U'μ'), 0xE6);
    EXPECT_EQ(UnicodeToCp437(U'\u2126'), 0xEA);
    EXPECT_EQ(UnicodeToCp437(U'€'), std::nullopt);
    EXPECT_EQ(UnicodeToCp437(U'\U0001F600'), std::nullopt);
    // A code point, not a byte: U+0080 is a control character, while byte 0x80 shows Ç, which is
    // U+00C7.
    EXPECT_EQ(UnicodeToCp437(0x80), std::nullopt);
}

}  // namespace
}  // namespace console
