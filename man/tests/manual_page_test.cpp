// Reading what a manual page names.
#include "man/check/manual_page.h"

#include <gtest/gtest.h>

namespace mancheck {
namespace {

// The 7 under OPTIONS shows that only items under EXIT STATUS give codes. EMS_PAGES is followed by
// =n in its tag, and just the variable is kept. A .TQ tag makes a message of its own, and the
// spaces next to a placeholder stay in the fixed text. The tag 128+n sets the signal flag, while
// any is neither number nor signal and becomes a problem.
TEST(ManualPage, ReadsSectionsAndTheTagsOfItsItems) {
    ManualPage page = ReadManualPage(
        ".TH X 1\n"
        ".SH NAME\nx \\- a program\n"
        ".SH OPTIONS\n.TP\n.B 7\nnot an exit code\n"
        ".SH DIAGNOSTICS\n.TP\n.BI \"Can't find unit: \" unit\ntext\n.TQ\n.B Insufficient memory\n"
        ".TP\n.IB name \" not found\"\n"
        ".SH ENVIRONMENT\n.TP\n.B NO_COLOR\nmonochrome\n.TP\n.BR EMS_PAGES =\\fIn\\fR\npages\n"
        ".SH \"EXIT STATUS\"\n.TP\n.B 0\nfine\n.TP\n\\fB101\\fR\nwrite failed\n.TP\n.B any\nnot a number\n"
        ".TP\n.BI 128+ n\nsignal n\n");
    EXPECT_EQ(page.sections,
              (std::vector<std::string>{"NAME", "OPTIONS", "DIAGNOSTICS", "ENVIRONMENT", "EXIT STATUS"}));
    EXPECT_EQ(page.environment, (std::set<std::string>{"NO_COLOR", "EMS_PAGES"}));
    EXPECT_EQ(page.exitCodes, (std::set<int>{0, 101}));
    EXPECT_TRUE(page.endsBySignal);
    EXPECT_EQ(page.messages,
              (std::vector<std::vector<std::string>>{{"Can't find unit: "}, {"Insufficient memory"}, {" not found"}}));
    EXPECT_EQ(page.problems, (std::vector<std::string>{"EXIT STATUS item any"}));
}

// In .BI the words alternate between bold and italic and are joined without spaces, so the second
// case has four bold pieces. With .B the words keep their spaces and form one piece. The last case
// covers escapes: \e reads as a backslash, \- as a hyphen and \& as nothing.
TEST(ManualPage, PiecesFollowTheFontMacrosAndEscapes) {
    struct Case {
        const char* line;
        std::string plain;
        std::vector<std::string> bold;
    };
    for (const Case& c : {
             Case{".BR kestral (1)", "kestral(1)", {"kestral"}},
             Case{".BI \"Runtime error \" N \" at \" SSSS : OOOO .",
                  "Runtime error N at SSSS:OOOO.",
                  {"Runtime error ", " at ", ":", "."}},
             Case{".B No file specified. Enter \\(dqKESTRAL\\(dq for help.",
                  "No file specified. Enter \"KESTRAL\" for help.",
                  {"No file specified. Enter \"KESTRAL\" for help."}},
             Case{"\\fBC:\\eUNITS\\fR and \\-x\\&", "C:\\UNITS and -x", {"C:\\UNITS"}},
         }) {
        // The source line is printed on failure to show which case it was.
        EXPECT_EQ(PlainText(c.line), c.plain) << c.line;
        std::vector<std::string> bold;
        for (const Piece& piece : Pieces(c.line)) {
            if (piece.bold) bold.push_back(piece.text);
        }
        EXPECT_EQ(bold, c.bold) << c.line;
    }
}

}  // namespace
}  // namespace mancheck
