#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/console.h"

namespace console {
namespace {

Key Ch(std::uint8_t c) { return Key{c, 0}; }
Key Ext(std::uint8_t code) { return Key{0, code}; }

// Every key in bytes, as a reader sees them once no more bytes come.
std::vector<Key> DecodeAll(std::string_view bytes) {
    std::vector<Key> keys;
    while (!bytes.empty()) {
        DecodedKey d = DecodeKey(bytes, false);
        if (d.length == 0 || d.length > bytes.size()) {
            ADD_FAILURE() << "bad length " << d.length;
            break;
        }
        if (d.hasKey) keys.push_back(d.key);
        bytes.remove_prefix(d.length);
    }
    return keys;
}

std::string Show(std::string_view bytes) {
    std::string out;
    for (char c : bytes) {
        auto b = static_cast<unsigned char>(c);
        if (b == 0x1B) out += "ESC";
        else if (b < 0x20 || b >= 0x7F) out += "<" + std::to_string(b) + ">";
        else out += c;
    }
    return out;
}

struct KeyCase {
    const char* bytes;
    Key key;
};

TEST(KeyDecoderTest, TerminalSequencesGiveTheirPcKeys) {
    const KeyCase cases[] = {
        // Function keys: xterm SS3 and CSI, vt220/rxvt tilde forms, Linux console.
        {"\x1bOP", Ext(59)}, {"\x1bOQ", Ext(60)}, {"\x1bOR", Ext(61)}, {"\x1bOS", Ext(62)},
        {"\x1b[11~", Ext(59)}, {"\x1b[12~", Ext(60)}, {"\x1b[13~", Ext(61)}, {"\x1b[14~", Ext(62)},
        {"\x1b[15~", Ext(63)}, {"\x1b[17~", Ext(64)}, {"\x1b[18~", Ext(65)}, {"\x1b[19~", Ext(66)},
        {"\x1b[20~", Ext(67)}, {"\x1b[21~", Ext(68)}, {"\x1b[23~", Ext(133)}, {"\x1b[24~", Ext(134)},
        {"\x1b[[A", Ext(59)}, {"\x1b[[E", Ext(63)}, {"\x1b[P", Ext(59)},
        // Modified function keys.
        {"\x1b[1;2P", Ext(84)}, {"\x1b[1;5P", Ext(94)}, {"\x1b[1;3P", Ext(104)},
        {"\x1b[21;2~", Ext(93)}, {"\x1bO5Q", Ext(95)}, {"\x1b[11^", Ext(94)},
        // Cursor keys in CSI and SS3 form.
        {"\x1b[A", Ext(72)}, {"\x1b[B", Ext(80)}, {"\x1b[C", Ext(77)}, {"\x1b[D", Ext(75)},
        {"\x1bOA", Ext(72)}, {"\x1bOB", Ext(80)}, {"\x1bOC", Ext(77)}, {"\x1bOD", Ext(75)},
        {"\x1b[H", Ext(71)}, {"\x1b[F", Ext(79)}, {"\x1bOH", Ext(71)}, {"\x1bOF", Ext(79)},
        {"\x1b[1~", Ext(71)}, {"\x1b[4~", Ext(79)}, {"\x1b[7~", Ext(71)}, {"\x1b[8~", Ext(79)},
        {"\x1b[1;2A", Ext(72)}, {"\x1b[a", Ext(72)},  // Shift+Up is Up
        // Ctrl+arrows: xterm, old xterm, rxvt.
        {"\x1b[1;5D", Ext(115)}, {"\x1b[1;5C", Ext(116)}, {"\x1b[5D", Ext(115)},
        {"\x1bOd", Ext(115)}, {"\x1bOc", Ext(116)}, {"\x1b[1;5H", Ext(119)}, {"\x1b[1;5F", Ext(117)},
        // Alt+arrows and Ctrl+Up/Down.
        {"\x1b[1;3D", Ext(155)}, {"\x1b[1;3C", Ext(157)}, {"\x1b[1;3A", Ext(152)}, {"\x1b[1;3B", Ext(160)},
        {"\x1b[1;5A", Ext(141)}, {"\x1b[1;5B", Ext(145)},
        // Editing and paging keys.
        {"\x1b[2~", Ext(82)}, {"\x1b[3~", Ext(83)}, {"\x1b[5~", Ext(73)}, {"\x1b[6~", Ext(81)},
        {"\x1b[5;5~", Ext(132)}, {"\x1b[6^", Ext(118)}, {"\x1b[3;5~", Ext(147)},
        {"\x1b[Z", Ext(15)},
        // Plain characters.
        {"\r", Ch(13)}, {"\n", Ch(13)}, {"\x7f", Ch(8)}, {"\b", Ch(8)}, {"\t", Ch(9)},
        {"\x03", Ch(3)}, {"a", Ch('a')}, {"~", Ch('~')},
        // Keypad in application mode.
        {"\x1bOM", Ch(13)}, {"\x1bOk", Ch('+')}, {"\x1bOm", Ch('-')}, {"\x1bOp", Ch('0')},
        // UTF-8 text of code page 437 glyphs.
        {"\xc3\xbc", Ch(0x81)}, {"\xc3\x9f", Ch(0xE1)}, {"\xe2\x95\x94", Ch(0xC9)}, {"\xc2\xa3", Ch(0x9C)},
    };
    for (const KeyCase& c : cases) {
        std::string_view bytes = c.bytes;
        DecodedKey d = DecodeKey(bytes, true);
        EXPECT_EQ(d.length, bytes.size()) << Show(bytes);
        EXPECT_TRUE(d.hasKey) << Show(bytes);
        EXPECT_EQ(d.key, c.key) << Show(bytes) << " gave " << int(d.key.character) << "/" << int(d.key.extended);
    }
    EXPECT_EQ(DecodeAll(std::string_view("\0", 1)), std::vector<Key>{Ext(3)});  // Ctrl+Space
}

TEST(KeyDecoderTest, IncompleteSequencesWaitForMoreBytes) {
    const char* prefixes[] = {"\x1b", "\x1b[", "\x1b[1", "\x1b[1;5", "\x1bO", "\x1b[[", "\x1b[M !", "\xe2\x95", "\xc3"};
    for (const char* p : prefixes) {
        EXPECT_EQ(DecodeKey(p, true).length, 0u) << Show(p);
    }
}

TEST(KeyDecoderTest, EscAloneOrUnfinishedIsTheEscKey) {
    EXPECT_EQ(DecodeAll("\x1b"), std::vector<Key>{Ch(27)});
    EXPECT_EQ(DecodeAll("\x1b["), (std::vector<Key>{Ch(27), Ch('[')}));
    EXPECT_EQ(DecodeAll("\x1bO"), (std::vector<Key>{Ch(27), Ch('O')}));
    // Esc followed by a key that is not part of a sequence.
    EXPECT_EQ(DecodeAll("\x1bx"), (std::vector<Key>{Ch(27), Ch('x')}));
    EXPECT_EQ(DecodeAll("\x1b\x1b[A"), (std::vector<Key>{Ch(27), Ext(72)}));
}

TEST(KeyDecoderTest, SeveralKeysInOneRead) {
    EXPECT_EQ(DecodeAll("a\x1b[Bb\x1bOP\r"), (std::vector<Key>{Ch('a'), Ext(80), Ch('b'), Ext(59), Ch(13)}));
}

TEST(KeyDecoderTest, UnknownAndBrokenInputIsDroppedWithoutLosingWhatFollows) {
    EXPECT_EQ(DecodeAll("\x1b[99~x"), std::vector<Key>{Ch('x')});        // unknown tilde key
    EXPECT_EQ(DecodeAll("\x1b[200~x"), std::vector<Key>{Ch('x')});       // paste bracket
    EXPECT_EQ(DecodeAll("\x1b[?1;2cx"), std::vector<Key>{Ch('x')});      // a terminal report
    // Mouse reports of a terminal left in mouse mode: a click and the wheel
    // with their three bytes of button and place, the same in SGR form.
    EXPECT_EQ(DecodeAll("\x1b[M !!x"), std::vector<Key>{Ch('x')});
    EXPECT_EQ(DecodeAll("\x1b[M`\xff\x80x"), std::vector<Key>{Ch('x')});
    EXPECT_EQ(DecodeAll("\x1b[<64;10;5Mx"), std::vector<Key>{Ch('x')});
    EXPECT_EQ(DecodeAll("\x1b[I\x1b[Ox"), std::vector<Key>{Ch('x')});        // focus in and out
    EXPECT_EQ(DecodeAll("\x1b[1\rx"), (std::vector<Key>{Ch(13), Ch('x')}));  // broken off
    EXPECT_EQ(DecodeAll("\xff\x80!"), std::vector<Key>{Ch('!')});        // not UTF-8
    EXPECT_EQ(DecodeAll("\xc3!"), std::vector<Key>{Ch('!')});            // cut UTF-8
    EXPECT_EQ(DecodeAll("\xe0\x81\x81!"), std::vector<Key>{Ch('!')});    // an overlong 'A'
}

TEST(KeyDecoderTest, ACharacterThatIsNoKeyOfTheCodePageIsAnUnknownExtendedKey) {
    // So the dialogue that reads it refuses it with the bad beep.
    const Key unknown = Ext(ExtendedUnknownCharacter);
    EXPECT_EQ(DecodeAll("\xe2\x82\xac!"), (std::vector<Key>{unknown, Ch('!')}));      // € has no glyph
    EXPECT_EQ(DecodeAll("\xf0\x9f\x98\x80!"), (std::vector<Key>{unknown, Ch('!')}));  // neither has 😀
    EXPECT_EQ(DecodeAll("\xe2\x98\xba!"), (std::vector<Key>{unknown, Ch('!')}));      // ☺ is not typed as byte 1
}

TEST(KeyDecoderTest, AC1CharacterIsAltWithTheControlKeyBelowIt) {
    // What xterm sends for Alt with its default 8-bit meta: U+0080 + the key.
    const struct {
        const char* bytes;
        Key key;
    } cases[] = {
        {"\xc2\x89", Ch(9)},  {"\xc2\x81", Ch(1)}, {"\xc2\x9b", Ch(27)}, {"\xc2\x8d", Ch(13)},
        {"\xc2\x8a", Ch(13)}, {"\xc2\x88", Ch(8)}, {"\xc2\x80", Ext(3)}, {"\xc2\x9f", Ch(31)},
    };
    for (const auto& c : cases) {
        const DecodedKey d = DecodeKey(c.bytes, true);
        EXPECT_EQ(d.length, 2u) << Show(c.bytes);
        EXPECT_TRUE(d.hasKey && d.alt) << Show(c.bytes);
        EXPECT_EQ(d.key, c.key) << Show(c.bytes);
    }
    // From U+00A0 on, a character is typed as itself.
    for (const char* typed : {"\xc2\xa0", "\xc3\xbc", "a"}) EXPECT_FALSE(DecodeKey(typed, true).alt) << Show(typed);
    EXPECT_EQ(DecodeKey("\xc2\xa0", true).key, Ch(0xFF));
}

TEST(KeyDecoderTest, EscapeDelayIsTakenFromEscdelayWhenItIsAWholeNumberOfMilliseconds) {
    const std::pair<const char*, int> cases[] = {
        {nullptr, DefaultEscapeDelayMs},
        {"", DefaultEscapeDelayMs},
        {"250", 250},
        {"0", 0},
        {"10000", 10000},
        {"10001", DefaultEscapeDelayMs},
        {"99999999999999", DefaultEscapeDelayMs},
        {"-5", DefaultEscapeDelayMs},
        {"25ms", DefaultEscapeDelayMs},
        {" 25", DefaultEscapeDelayMs},
    };
    for (auto [value, ms] : cases) EXPECT_EQ(EscapeDelayMs(value), ms) << (value ? value : "(unset)");
    EXPECT_EQ(DefaultEscapeDelayMs, 100);
}

}  // namespace
}  // namespace console
