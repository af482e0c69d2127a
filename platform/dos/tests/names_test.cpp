/*
 * Checks the rules for DOS names by themselves, with no files involved: fitting host names to 8.3
 * form, telling valid names, and matching wildcards. The cases are tables of input and expected
 * result, and each failure prints the input that caused it.
 */
#include <gtest/gtest.h>

#include "platform/dos/dos.h"

namespace {

TEST(DosNames, ValidNamesAreUpperCasedOthersFitted) {
    struct Case {
        std::vector<std::string> host;
        std::vector<std::string> dos;
    };
    // Results stand in the order of the input, though collisions are settled in byte order. In the
    // last case the eleven longfilename names use LONGFILE and the tails up to ~12, passing over
    // ~3; longfizz1 gets LONGFIZZ, so longfizz2 has to take ~13. A tail of two digits shortens the
    // base to five letters, keeping eight in all.
    const Case cases[] = {
        {{"setenv.tpu", "Makefile", "README"}, {"SETENV.TPU", "MAKEFILE", "README"}},
        {{"verylongname.pascal"}, {"VERYLONG.PAS"}},
        {{".bashrc", "my file.txt", "a+b.c", "x.tar.gz"}, {"BASHRC", "MYFILE.TXT", "A_B.C", "XTAR.GZ"}},
        // Collisions: byte order of host names decides, valid 8.3 names keep their form.
        {{"verylongname2.txt", "verylongname1.txt"}, {"VERYLO~2.TXT", "VERYLONG.TXT"}},
        {{"verylong.txt", "VERYLONGNAME.TXT"}, {"VERYLONG.TXT", "VERYLO~2.TXT"}},
        {{"a.txt", "A.TXT"}, {"A~2.TXT", "A.TXT"}},
        // Tails go past 9 and step over forms taken by valid names and by
        // the tails of another base that fits to the same first letters.
        {{"longfilename_1.txt", "longfilename_10.txt", "longfilename_11.txt", "longfilename_2.txt",
          "longfilename_3.txt", "longfilename_4.txt", "longfilename_5.txt", "longfilename_6.txt", "longfilename_7.txt",
          "longfilename_8.txt", "longfilename_9.txt", "LONGFI~3.TXT", "longfizz1.txt", "longfizz2.txt"},
         {"LONGFILE.TXT", "LONGFI~2.TXT", "LONGFI~4.TXT", "LONGFI~5.TXT", "LONGFI~6.TXT", "LONGFI~7.TXT",
          "LONGFI~8.TXT", "LONGFI~9.TXT", "LONGF~10.TXT", "LONGF~11.TXT", "LONGF~12.TXT", "LONGFI~3.TXT",
          "LONGFIZZ.TXT", "LONGF~13.TXT"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos::DosNamesOf(c.host), c.dos) << c.host.front();
    }
}

TEST(DosNames, Validity) {
    // Lower case counts as valid, and 12345678.123 fills both parts to their limits of 8 and 3.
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
    // Characters after a star are ignored up to the dot, so MA*X.TPU matches MAQQ.TPU. A question
    // mark also matches the end of a part: MAIN?.* takes MAIN.X, and *.? takes A, but ?.* refuses
    // AB.C because its second letter has nothing to match.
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
