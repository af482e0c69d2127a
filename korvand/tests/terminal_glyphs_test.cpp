// What a terminal is sent for the bytes the PC writes, in the locale's
// character set.
#include "korvand/terminal_glyphs.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testing/ctype_locale.h"

namespace korvand {
namespace {

using Shown = std::vector<std::pair<std::uint8_t, std::string>>;

// Bytes every character set shows alike: line ends, the bell, Backspace and
// ASCII as they are; the control bytes of a file never as themselves; byte 0
// as the blank the PC shows, never a byte the terminal drops.
const Shown Everywhere = {
    {'\r', "\r"}, {'\n', "\n"}, {7, "\a"}, {8, "\b"}, {'A', "A"}, {'~', "~"}, {0, " "},
};

void ExpectShown(const Shown& cases, const TerminalGlyphs& glyphs) {
    for (const auto& [byte, text] : cases) EXPECT_EQ(glyphs.Of(byte), text) << "byte " << static_cast<int>(byte);
}

class TerminalGlyphsTest : public ::testing::Test {
protected:
    testing_support::CtypeLocale locale_;
};

TEST_F(TerminalGlyphsTest, Utf8TerminalGetsEachGlyphInUtf8) {
    ASSERT_TRUE(locale_.Use("C.UTF-8"));
    const TerminalGlyphs glyphs(true);
    ExpectShown(Everywhere, glyphs);
    ExpectShown({{0xC9, "╔"}, {0xCD, "═"}, {0x82, "é"}, {0x1B, "←"}, {0x01, "☺"}, {0x7F, "⌂"}, {0xFF, "\u00A0"}},
                glyphs);
}

TEST_F(TerminalGlyphsTest, AsciiTerminalGetsTheNearestAsciiCharacter) {
    ASSERT_TRUE(locale_.Use("C"));
    const TerminalGlyphs glyphs(false);
    ExpectShown(Everywhere, glyphs);
    ExpectShown({{0xC9, "+"},
                 {0xCD, "="},
                 {0xBB, "+"},
                 {0xC4, "-"},
                 {0xB3, "|"},
                 {0x82, "e"},
                 {0x9C, "L"},
                 {0x1B, "<"},
                 {0x01, "o"},
                 {0x7F, "^"},
                 {0xDB, "#"},
                 {0xFF, " "}},
                glyphs);
    for (int byte = 0x80; byte < 0x100; ++byte) {
        const std::string_view text = glyphs.Of(static_cast<std::uint8_t>(byte));
        ASSERT_EQ(text.size(), 1u) << "byte " << byte;
        EXPECT_TRUE(text[0] >= 0x20 && text[0] < 0x7F) << "byte " << byte;
    }
}

TEST_F(TerminalGlyphsTest, Latin1TerminalGetsItsOwnLettersAndAsciiForTheRest) {
    if (!locale_.UseLatin1()) GTEST_SKIP() << "no Latin-1 locale can be made here";
    const TerminalGlyphs glyphs(false);
    ExpectShown(Everywhere, glyphs);
    ExpectShown({{0x82, "\xE9"},  // é
                 {0x9C, "\xA3"},  // £
                 {0xE1, "\xDF"},  // ß
                 {0xF8, "\xB0"},  // °
                 {0xFF, "\xA0"},  // no-break space
                 {0xC9, "+"},
                 {0xCD, "="},
                 {0x1B, "<"},
                 {0xDB, "#"}},
                glyphs);
}

}  // namespace
}  // namespace korvand
