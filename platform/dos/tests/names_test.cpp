#include <gtest/gtest.h>

#include "platform/dos/dos.h"

namespace {

TEST(DosNames, ValidNamesAreUpperCasedOthersFitted) {
    struct Case {
        std::vector<std::string> host;
        std::vector<std::string> dos;
    };
    const Case cases[] = {
        {{"setenv.tpu", "Makefile", "README"}, {"SETENV.TPU", "MAKEFILE", "README"}},
        {{"verylongname.pascal"}, {"VERYLONG.PAS"}},
        {{".bashrc", "my file.txt", "a+b.c", "x.tar.gz"}, {"BASHRC", "MYFILE.TXT", "A_B.C", "XTAR.GZ"}},
        // Collisions: byte order of host names decides, valid 8.3 names keep their form.
        {{"verylongname2.txt", "verylongname1.txt"}, {"VERYLO~2.TXT", "VERYLONG.TXT"}},
        {{"verylong.txt", "VERYLONGNAME.TXT"}, {"VERYLONG.TXT", "VERYLO~2.TXT"}},
        {{"a.txt", "A.TXT"}, {"A~2.TXT", "A.TXT"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos::DosNamesOf(c.host), c.dos) << c.host.front();
    }
}

TEST(DosNames, Validity) {
    for (const char* ok : {"A", "kelvo.hlp", "12345678.123", "$X~1.{}", ".", ".."}) {
        EXPECT_TRUE(dos::IsValidDosName(ok)) << ok;
    }
    for (const char* bad : {"", "123456789", "A.1234", "a.b.c", "a b", "x.", ".profile", "a+b"}) {
        EXPECT_FALSE(dos::IsValidDosName(bad)) << bad;
    }
}

TEST(DosWildcards, NameAndExtensionMatchApart) {
    struct Case {
        const char* pattern;
        const char* name;
        bool matches;
    };
    const Case cases[] = {
        {"*.*", "SETENV.TPU", true},  {"*.*", "README", true},     {"*.*", ".", true},
        {"*.*", "..", true},          {"*", "README", true},       {"*", "SETENV.TPU", false},
        {"*.PAS", "MAIN.PAS", true},  {"*.pas", "MAIN.PAS", true}, {"*.PAS", "MAIN.PA", false},
        {"*.PAS", "PAS", false},      {"M?IN.*", "MAIN.X", true},  {"MAIN?.*", "MAIN.X", true},
        {"MA*.TPU", "MAXX.TPU", true}, {"MA*X.TPU", "MAQQ.TPU", true}, {"?.*", "AB.C", false},
        {"*.?", "A.B", true},         {"*.?", "A", true},          {"*.?", "A.BC", false},
        {"KELVO.HLP", "KELVO.HLP", true}, {"KELVO.HLP", "KELVO.HL", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos::MatchesWildcard(c.pattern, c.name), c.matches) << c.pattern << " " << c.name;
    }
}

}  // namespace
