#include "console/terminal_charset.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/cp437.h"
#include "testing/ctype_locale.h"

namespace console {
namespace {

// Lines of one shape, the single line first: all are drawn with its letter of
// the VT100 alternate character set.
struct LineShape {
    char letter;  // the single line's letter in the set
    char ascii;   // and its nearest ASCII character
    std::vector<std::uint8_t> bytes;
};

const LineShape LineShapes[] = {
    {'q', '-', {0xC4, 0xCD}},              // ─ ═ (═ is = in ASCII, below)
    {'x', '|', {0xB3, 0xBA}},              // │ ║
    {'l', '+', {0xDA, 0xC9, 0xD5, 0xD6}},  // ┌ ╔ ╒ ╓
    {'k', '+', {0xBF, 0xBB, 0xB8, 0xB7}},  // ┐ ╗ ╕ ╖
    {'m', '+', {0xC0, 0xC8, 0xD4, 0xD3}},  // └ ╚ ╘ ╙
    {'j', '+', {0xD9, 0xBC, 0xBE, 0xBD}},  // ┘ ╝ ╛ ╜
    {'t', '+', {0xC3, 0xCC, 0xC6, 0xC7}},  // ├ ╠ ╞ ╟
    {'u', '+', {0xB4, 0xB9, 0xB5, 0xB6}},  // ┤ ╣ ╡ ╢
    {'w', '+', {0xC2, 0xCB, 0xD1, 0xD2}},  // ┬ ╦ ╤ ╥
    {'v', '+', {0xC1, 0xCA, 0xCF, 0xD0}},  // ┴ ╩ ╧ ╨
    {'n', '+', {0xC5, 0xCE, 0xD8, 0xD7}},  // ┼ ╬ ╪ ╫
};

TEST(TerminalCharsetTest, LinesOfOneShapeAreDrawnAsTheSingleLine) {
    for (const LineShape& shape : LineShapes) {
        for (std::uint8_t byte : shape.bytes) {
            SCOPED_TRACE(static_cast<int>(byte));
            EXPECT_EQ(AlternateCharacterOf(byte), shape.letter);
            if (byte != 0xCD) {
                EXPECT_EQ(NearestAscii(byte), shape.ascii);
            }
        }
    }
    EXPECT_EQ(NearestAscii(0xCD), '=');
}

TEST(TerminalCharsetTest, EveryFrameAndBlockGlyphHasALineDrawingLetter) {
    for (int byte = 0; byte < 256; ++byte) {
        const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
        if (glyph >= 0x2500 && glyph <= 0x259F) {
            EXPECT_NE(AlternateCharacterOf(static_cast<std::uint8_t>(byte)), 0) << "byte " << byte;
        }
    }
    EXPECT_EQ(AlternateCharacterOf('q'), 0);   // ASCII is written as it is
    EXPECT_EQ(AlternateCharacterOf(0x82), 0);  // é
}

TEST(TerminalCharsetTest, EveryByteHasAPrintableAsciiCharacter) {
    for (int byte = 0; byte < 256; ++byte) {
        const char c = NearestAscii(static_cast<std::uint8_t>(byte));
        EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "byte " << byte;
        if (byte >= 0x20 && byte < 0x7F) {
            EXPECT_EQ(c, byte);
        }
    }
}

// The first and the last glyph of each row of sixteen, so a row out of step shows.
TEST(TerminalCharsetTest, NearestAsciiOfEachRow) {
    const std::pair<std::uint8_t, char> cases[] = {
        {0x00, ' '}, {0x01, 'o'}, {0x1B, '<'}, {0x1F, 'v'}, {0x7F, '^'}, {0x80, 'C'}, {0x8F, 'A'},
        {0x90, 'E'}, {0x9F, 'f'}, {0xA0, 'a'}, {0xAF, '>'}, {0xB0, '#'}, {0xDF, '#'}, {0xE0, 'a'},
        {0xE1, 's'}, {0xEF, 'n'}, {0xF0, '='}, {0xFE, '#'}, {0xFF, ' '},
    };
    for (const auto& [byte, ascii] : cases) EXPECT_EQ(NearestAscii(byte), ascii) << "byte " << static_cast<int>(byte);
}

// Runs with LC_CTYPE set to a locale; the C locale again afterwards.
class TerminalCharsetLocaleTest : public ::testing::Test {
protected:
    bool Use(const char* locale) { return locale_.Use(locale); }
    bool UseLatin1() { return locale_.UseLatin1(); }
    static std::string AsUtf8(const std::vector<std::string>& pieces) {
        std::string out;
        std::mbstate_t state{};
        for (const std::string& piece : pieces) AppendLocaleBytesAsUtf8(out, piece, state);
        return out;
    }

    testing_support::CtypeLocale locale_;
};

TEST_F(TerminalCharsetLocaleTest, AsciiHasOnlyAscii) {
    ASSERT_TRUE(Use("C"));
    EXPECT_TRUE(LocaleCharsetHas(U'A'));
    EXPECT_FALSE(LocaleCharsetHas(U'é'));
    EXPECT_FALSE(LocaleCharsetHas(U'─'));
    // A byte that is no character; from 80h to 9Fh the C1 character of its
    // number, as 8-bit meta sends Alt with a control key (Tab, 9Fh's Ctrl+_).
    EXPECT_EQ(AsUtf8({"a\x1b[A", "\xFC\x89\x9F\x7F\xA0"}), "a\x1b[A\uFFFD\u0089\u009F\x7F\uFFFD");
}

TEST_F(TerminalCharsetLocaleTest, Latin1HasItsLettersAndReadsThem) {
    if (!UseLatin1()) GTEST_SKIP() << "no Latin-1 locale can be made here";
    EXPECT_TRUE(LocaleCharsetHas(U'é'));
    EXPECT_TRUE(LocaleCharsetHas(U'£'));
    EXPECT_FALSE(LocaleCharsetHas(U'─'));
    EXPECT_FALSE(LocaleCharsetHas(U'☺'));
    EXPECT_EQ(LocaleText(U'é'), "\xE9");
    EXPECT_EQ(LocaleText(U'─'), "");
    EXPECT_EQ(AsUtf8({"\xFC\xE9", "x"}), "üéx");
}

TEST_F(TerminalCharsetLocaleTest, Utf8CharacterSplitBetweenReadsIsKept) {
    ASSERT_TRUE(Use("C.UTF-8"));
    EXPECT_TRUE(LocaleCharsetHas(U'─'));
    EXPECT_EQ(AsUtf8({"\xC3", "\xBC", "!"}), "ü!");
    EXPECT_EQ(AsUtf8({"\xFC!"}), "\uFFFD!");  // a byte that is no character of a set of several bytes
}

}  // namespace
}  // namespace console
