/*
 * Checks the helpers that cut, extend, pad and uppercase DOS-style names, by comparing their
 * results with literal expected strings. One table drives the path helpers through deferred calls,
 * while the dot search and the uppercasing beneath them have tests of their own. The inputs are
 * raw bytes, so the same letter appears both as code page 437 and as UTF-8.
 */
#include "kestral/names.h"

#include <gtest/gtest.h>

#include <functional>

namespace kestral {
namespace {

struct NameCase {
    const char* function;
    // Held as a callable so that helpers with different parameters fit one table; nothing runs
    // until the loop calls it.
    std::function<std::string()> call;
    std::string expected;
};

TEST(Names, DocumentedExamples) {
    // FitDosPath cuts directories as well as the file name: LONGDIRNAME keeps 8 characters and
    // TPUX keeps 3. UnitNameOf stops at the first dot, so my.unit.tpu gives MY, whereas WithExt
    // replaces only what follows the last one. A trailing dot counts as an extension, so
    // WithDefaultExt leaves "LIB." alone.
    const NameCase cases[] = {
        {"FitDosPath", [] { return FitDosPath("C:\\LONGDIRNAME\\UNIT.TPUX"); }, "C:\\LONGDIRN\\UNIT.TPU"},
        {"FitDosPath", [] { return FitDosPath("VERYLONGNAME.PASCAL"); }, "VERYLONG.PAS"},
        {"FitDosPath", [] { return FitDosPath("..\\LIB"); }, "..\\LIB"},
        {"FitDosPath", [] { return FitDosPath("D:\\X\\"); }, "D:\\X\\"},
        {"WithExt", [] { return WithExt("..\\LIB", "TPL"); }, "..\\LIB.TPL"},
        {"WithExt", [] { return WithExt("A:B.X.D", "TPL"); }, "A:B.X.TPL"},
        {"WithExt", [] { return WithExt("LIB.", "TPL"); }, "LIB.TPL"},
        {"ExtOf", [] { return ExtOf("A:B.X.D"); }, "D"},
        {"ExtOf", [] { return ExtOf("X.TPLX"); }, "TPL"},
        {"ExtOf", [] { return ExtOf("..\\LIB"); }, ""},
        {"NamePart", [] { return NamePart("D:\\X\\"); }, ""},
        {"NamePart", [] { return NamePart("C:UNIT.TPU"); }, "UNIT.TPU"},
        {"NamePart", [] { return NamePart(std::string(70, 'N')); }, std::string(64, 'N')},
        {"WithDefaultExt", [] { return WithDefaultExt("D:\\X\\", "TPL"); }, "D:\\X\\.TPL"},
        {"WithDefaultExt", [] { return WithDefaultExt("LIB.", "TPL"); }, "LIB."},
        {"WithDefaultExt", [] { return WithDefaultExt("A.B\\LIB", "TPL"); }, "A.B\\LIB.TPL"},
        {"UnitNameOf", [] { return UnitNameOf("C:\\UNITS\\my.unit.tpu"); }, "MY"},
        {"UnitFileName", [] { return UnitFileName("myunit"); }, "MYUNIT.TPU"},
        {"UnitFileName", [] { return UnitFileName("c:\\src\\myunit.x"); }, "C:\\SRC\\MYUNIT.X"},
        {"UnitFileName", [] { return UnitFileName("..\\units\\setenvironment"); }, "..\\UNITS\\SETENVIR.TPU"},
        {"PadToWidth", [] { return PadToWidth("MYUNIT", ' ', 15); }, "MYUNIT         "},
        {"PadToWidth", [] { return PadToWidth(std::string(20, 'L'), ' ', 15); }, std::string(20, 'L')},
    };
    for (const NameCase& c : cases) EXPECT_EQ(c.call(), c.expected) << c.function;
}

TEST(Names, FindExtDotSeesOnlyTheRightmostDotBeforeNoBackslash) {
    // Positions count from 1: the second dot has index 3 and is reported as 4, which leaves 0 free
    // to mean no dot.
    EXPECT_EQ(FindExtDot("A.B.C").pos, 4u);
    EXPECT_TRUE(FindExtDot("A.B.C").hasExt);
    EXPECT_FALSE(FindExtDot("..\\LIB").hasExt);
    EXPECT_EQ(FindExtDot("LIB").pos, 0u);
    EXPECT_TRUE(FindExtDot("LIB.").hasExt);
}

TEST(Names, UpCharFollowsCodePage437) {
    EXPECT_EQ(UpChar('\x84'), '\x8E');
    // Code page 437 has no capital for a-circumflex, so the accent is dropped.
    EXPECT_EQ(UpChar('\x83'), 'A');
    EXPECT_EQ(UpChar('\x81'), '\x9A');
    EXPECT_EQ(UpChar('\xA7'), 'O');
    EXPECT_EQ(UpChar('\x80'), '\x80');
    EXPECT_EQ(UpChar('\xA8'), '\xA8');
    EXPECT_EQ(UpChar('z'), 'Z');
    EXPECT_EQ(UpChar('{'), '{');
    EXPECT_EQ(UpStr("ab\x94z1"), "AB\x99Z1");
}

TEST(Names, UpStrLeavesTheNonAsciiLettersOfUtf8AsTyped) {
    // The choice of encoding covers the whole string: in the last row the stray 0x84 makes even
    // the valid pair before it code page 437, so 0xA4 becomes 0xA5.
    const std::pair<std::string, std::string> cases[] = {
        {"\xC3\xA4rger.tpu", "\xC3\xA4RGER.TPU"},            // a-umlaut in UTF-8
        {"sub\\\xE2\x82\xAC.tpu", "SUB\\\xE2\x82\xAC.TPU"},  // the euro sign
        {"\x84rger", "\x8ERGER"},                            // code page 437 bytes
        {"\xC3", "\xC3"},                                    // a lone lead byte is no UTF-8
        {"\xC3\xA4\x84", "\xC3\xA5\x8E"},                    // nor is a stray continuation byte
    };
    for (const auto& [typed, upper] : cases) EXPECT_EQ(UpStr(typed), upper) << typed;
    // Nor is such a name cut to 8.3, which would cut a character in two.
    EXPECT_EQ(FitDosPath("SUB\\\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC.TPU\\LONGFILENAME.PASCAL"),
              "SUB\\\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC.TPU\\LONGFILE.PAS");
}

}  // namespace
}  // namespace kestral
