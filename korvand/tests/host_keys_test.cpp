// Keys from a terminal or a pipe as the PC's keyboard sends them.
#include "korvand/host_keys.h"

#include <gtest/gtest.h>

#include "platform/keys/keys.h"
#include "testing/ctype_locale.h"

namespace korvand {
namespace {

using pc::KeyStroke;

struct DecodeCase {
    const char* name;
    std::string bytes;
    std::vector<KeyStroke> keys;
};

void PrintTo(const DecodeCase& c, std::ostream* os) { *os << c.name; }

class HostKeyDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HostKeyDecoding, GivesTheKeysATerminalMeant) {
    HostKeyDecoder decoder;
    std::vector<KeyStroke> strokes = decoder.Feed(GetParam().bytes);
    for (const KeyStroke& k : decoder.Flush()) strokes.push_back(k);
    EXPECT_EQ(strokes, GetParam().keys);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostKeyDecoding,
    ::testing::Values(
        DecodeCase{"EscThenTabIsAltTab", "\x1b\t", {{keys::ScanTab, keys::ShiftAlt}}},
        DecodeCase{"CrAndLfAreEnter", "a\rb\n", {{0x1E}, {keys::ScanEnter}, {0x30}, {keys::ScanEnter}}},
        DecodeCase{"CrLfIsOneEnter", "\r\n\n", {{keys::ScanEnter}, {keys::ScanEnter}}},
        DecodeCase{"ShiftedCharacters", "A!", {{0x1E, keys::ShiftLeft}, {0x02, keys::ShiftLeft}}},
        DecodeCase{"ControlLetter", "\x03", {{0x2E, keys::ShiftCtrl}}},
        DecodeCase{"DelIsBackspace", "\x7f", {{keys::ScanBackspace}}},
        DecodeCase{"ArrowSequences", "\x1b[A\x1bOD\x1b[3~", {{keys::ScanUp}, {keys::ScanLeft}, {keys::ScanDel}}},
        DecodeCase{"FunctionKeys", "\x1bOP\x1b[17~\x1b[23~", {{keys::ScanF1}, {0x40}, {keys::ScanF11}}},
        DecodeCase{"ModifiedKeysKeepTheirShiftKey",
                   "\x1b[Z\x1b[1;5D\x1b[1;3A\x1b[1;2P",
                   {{keys::ScanTab, keys::ShiftLeft},
                    {keys::ScanLeft, keys::ShiftCtrl},
                    {keys::ScanUp, keys::ShiftAlt},
                    {keys::ScanF1, keys::ShiftLeft}}},
        DecodeCase{"LoneEscAtTheEnd", "x\x1b", {{0x2D}, {keys::ScanEsc}}},
        DecodeCase{"EscTwiceIsOneEscAndTheKeyAfterItIsItself",
                   "\x1b\x1bq\x1b\x1b\t",
                   {{keys::ScanEsc}, {0x10}, {keys::ScanEsc}, {keys::ScanTab}}},
        DecodeCase{"EscBeforeASequenceIsAltWithItsKey", "\x1b\x1b[A", {{keys::ScanUp, keys::ShiftAlt}}},
        DecodeCase{"EscThreeTimesIsEscThenAlt", "\x1b\x1b\x1b\t", {{keys::ScanEsc}, {keys::ScanTab, keys::ShiftAlt}}},
        // A euro sign is no character of code page 437: typed as "?" (Shift and the key of "/").
        DecodeCase{"ACharacterCodePage437LacksIsAQuestionMark", "\xe2\x82\xacz", {{0x35, keys::ShiftLeft}, {0x2C}}},
        // Bytes that are not UTF-8 are a character that cannot be read: "?" too.
        DecodeCase{"BytesThatAreNotUtf8AreAQuestionMark",
                   "\x82z\xe2\x82z",
                   {{0x35, keys::ShiftLeft}, {0x2C}, {0x35, keys::ShiftLeft}, {0x2C}}},
        // After Esc as well: Alt with "?" would type nothing, and the name would lose the character.
        DecodeCase{"ACharacterThatCannotBeReadAfterEscIsAQuestionMark",
                   "\x1b\x82z\x1b\xe2\x82\xacz",
                   {{0x35, keys::ShiftLeft}, {0x2C}, {0x35, keys::ShiftLeft}, {0x2C}}},
        DecodeCase{"AC1CharacterIsAltWithTheControlKeyBelowIt",
                   "\xc2\x89\xc2\x9b\xc2\x81",
                   {{keys::ScanTab, keys::ShiftAlt},
                    {keys::ScanEsc, keys::ShiftAlt},
                    {0x1E, keys::ShiftCtrl | keys::ShiftAlt}}},
        // U+00A0 is code page 437's FFh, é 82h: typed with Alt as their codes on the keypad.
        DecodeCase{"FromU00A0OnACharacterIsItself",
                   "\xc2\xa0\xc3\xa9x",
                   {{0, keys::ShiftAlt, 0xFF}, {0, keys::ShiftAlt, 0x82}, {0x2D}}}),
    [](const auto& test) { return test.param.name; });

TEST(HostKeys, EscapeIsHeldUntilTheNextByteOrAFlush) {
    HostKeyDecoder decoder;
    EXPECT_TRUE(decoder.Feed("\x1b").empty());
    EXPECT_EQ(decoder.Feed("\t"), (std::vector<KeyStroke>{{keys::ScanTab, keys::ShiftAlt}}));
    // Typed by hand, byte by byte: the second ESC makes the Esc key at once.
    EXPECT_TRUE(decoder.Feed("\x1b").empty());
    EXPECT_EQ(decoder.Feed("\x1b"), (std::vector<KeyStroke>{{keys::ScanEsc}}));
    EXPECT_EQ(decoder.Feed("\t"), (std::vector<KeyStroke>{{keys::ScanTab}}));
    EXPECT_TRUE(decoder.Feed("\x1b").empty());
    EXPECT_EQ(decoder.Flush(), (std::vector<KeyStroke>{{keys::ScanEsc}}));
}

// Keys from a terminal whose character set is the locale's.
struct LocaleDecodeCase {
    const char* name;
    const char* locale;  // testing_support::CtypeLocale::Latin1 is made first
    std::string bytes;
    std::vector<KeyStroke> keys;
};

void PrintTo(const LocaleDecodeCase& c, std::ostream* os) { *os << c.name; }

class HostKeyLocaleDecoding : public ::testing::TestWithParam<LocaleDecodeCase> {
protected:
    testing_support::CtypeLocale locale_;
};

constexpr const char* Latin1 = testing_support::CtypeLocale::Latin1;
const KeyStroke AltTab{keys::ScanTab, keys::ShiftAlt};
const KeyStroke QuestionMark{0x35, keys::ShiftLeft};
const KeyStroke TypedEAcute{0, keys::ShiftAlt, 0x82};  // é, 82h, as Alt and its code on the keypad

TEST_P(HostKeyLocaleDecoding, GivesTheKeysTypedInThatSet) {
    const LocaleDecodeCase& c = GetParam();
    if (c.locale == Latin1 && !locale_.MakeLatin1()) GTEST_SKIP() << "no Latin-1 locale can be made here";
    ASSERT_TRUE(locale_.Use(c.locale));
    HostKeyDecoder decoder(KeyBytes::Locale);
    std::vector<KeyStroke> strokes;
    for (const char byte : c.bytes) {  // as slowly as a terminal may send them
        for (const KeyStroke& k : decoder.Feed(std::string(1, byte))) strokes.push_back(k);
    }
    for (const KeyStroke& k : decoder.Flush()) strokes.push_back(k);
    EXPECT_EQ(strokes, c.keys);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HostKeyLocaleDecoding,
    ::testing::Values(
        LocaleDecodeCase{"Latin1LetterIsItsCodePage437Character", Latin1, "\xe9x", {TypedEAcute, {0x2D}}},
        // The 8-bit meta of a terminal in that set: Tab with its top bit set.
        LocaleDecodeCase{"Latin1MetaTabIsAltTab", Latin1, "\x89", {AltTab}},
        LocaleDecodeCase{"Latin1LetterCodePage437LacksIsAQuestionMark", Latin1, "\xa4z", {QuestionMark, {0x2C}}},
        LocaleDecodeCase{"Latin1EscThenTabIsAltTab", Latin1, "\x1b\t", {AltTab}},
        LocaleDecodeCase{"AsciiMetaTabIsAltTab", "C", "\x89", {AltTab}},
        LocaleDecodeCase{"AsciiByteFromA0hOnIsAQuestionMark", "C", "\xe9z", {QuestionMark, {0x2C}}},
        LocaleDecodeCase{"Utf8CharacterSentByteByByte", "C.UTF-8", "\xc3\xa9", {TypedEAcute}},
        LocaleDecodeCase{"Utf8CharacterCutOffByTheEndIsAQuestionMark", "C.UTF-8", "x\xc3", {{0x2D}, QuestionMark}},
        LocaleDecodeCase{"Utf8ByteThatIsNoCharacterIsAQuestionMark", "C.UTF-8", "\x89z", {QuestionMark, {0x2C}}}),
    [](const auto& test) { return test.param.name; });

}  // namespace
}  // namespace korvand
