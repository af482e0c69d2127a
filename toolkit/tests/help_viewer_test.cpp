/*
 * Drives ShowHelp with queued keys and checks the pages it shows, the beeps for refused keys and
 * what it leaves behind. The page to show comes from State().HelpContext, which has to hold its
 * old value again when the viewer returns. Pages form chains through Next, where 0 ends a topic.
 * Tests of a page on view let the keys run out, which cuts the viewer off, so they set HelpContext
 * again before the next run; tests of the way out end with Esc or with an error that closes the
 * window.
 */
#include "toolkit/help_viewer.h"

#include <fstream>

#include "testing/toolkit_fixture.h"

namespace {

using namespace toolkit_test;
namespace headless = console::headless;
using toolkit::State;

constexpr std::string_view PagingPrompt = "<N> - next, <B> - back, <Esc> - Return";

// The help pages as the demo's help file has them: 1 and 2 begin two-page
// topics continued in 15 and 14.
std::vector<toolkit::HelpRecord> DemoPages() {
    // Page n is at index n - 1 here, because OpenHelpPages puts a record 0 in front: these 15
    // pages make a file of 16 records.
    std::vector<toolkit::HelpRecord> pages;
    for (int n = 1; n <= 15; ++n) pages.push_back(Page(0, "Page " + std::to_string(n), "1", "2", "3"));
    pages[0] = Page(15, "Welcome to the Orbelle Computing User-Interface Maker",
                    "This Help utility <F1> provides information on the", "current choices available",
                    "Select an item, and try <F1> again");
    pages[1] = Page(14, "Menu Data-Entry Demo", "Entries written in Black cannot be selected",
                    "until the mask is changed", "hit <Enter> on the variable of your choice");
    pages[2] = Page(0, "Numbers can be entered directly", "or selected from a menu", "2", "3");
    pages[13] = Page(0, "These Variables can be used by your programs", "when executed from the Execute Menu");
    return pages;
}

// A chain 1 -> 2 -> ... -> length; the pages after it are not part of it.
std::vector<toolkit::HelpRecord> Chain(int length, std::uint16_t lastNext = 0) {
    // With lastNext the chain can be made to loop or to point on: Chain(2, 1) gives page 1 the
    // Next 2 and page 2 the Next 1.
    std::vector<toolkit::HelpRecord> pages;
    for (int n = 1; n <= length; ++n) {
        pages.push_back(Page(static_cast<std::uint16_t>(n == length ? lastNext : n + 1), "Page " + std::to_string(n)));
    }
    return pages;
}

class HelpViewer : public ToolkitTest {
protected:
    // The help window's inside row r (1..6), as shown while the viewer waits.
    static std::string InsideRow(const Screen& screen, int r) { return RowText(screen, 5 + r, 6, 75); }
    static std::string Trimmed(std::string text) {
        // On a row of blanks find_last_not_of returns npos, and npos + 1 wraps to 0, so the whole
        // text is erased.
        text.erase(text.find_last_not_of(' ') + 1);
        return text;
    }
    // Runs the viewer on the scripted keys and returns the first line and the
    // prompt of the page it waits on when they run out.
    std::pair<std::string, std::string> PageAfter(std::string_view keys) {
        headless::PushKeys(keys);
        Screen screen = ScreenWhenKeysRunOut(toolkit::ShowHelp);
        return {Trimmed(InsideRow(screen, 1)), Trimmed(InsideRow(screen, 6))};
    }
};

TEST_F(HelpViewer, WithoutAHelpFileShowsTheNotFoundTextAndHelpNumber) {
    PaintBackground();
    console::SetAttribute(0x2B);
    const Screen before = TakeScreen();
    State().HelpContext = 5;
    headless::PushKeys("x");
    Screen during = ScreenWhenKeysRunOut(toolkit::ShowHelp);
    EXPECT_EQ(Trimmed(InsideRow(during, 1)), "Help file was not found upon initialization..");
    EXPECT_EQ(Trimmed(InsideRow(during, 2)), "Help number = 5");
    EXPECT_EQ(Trimmed(InsideRow(during, 3)), "");
    EXPECT_EQ(Trimmed(InsideRow(during, 4)), "Hit <Esc> to continue");
    EXPECT_EQ(BadBeeps(), 1);

    // The run above was cut off with its window open, so a fresh console is set up just as before
    // for the run that ends with Esc.
    console::StartHeadless();
    PaintBackground();
    console::SetAttribute(0x2B);
    headless::PushKeys("\x1b");
    toolkit::ShowHelp();
    EXPECT_EQ(TakeScreen(), before);
    EXPECT_EQ(console::GetAttribute(), 0x2B);
    EXPECT_EQ(State().HelpContext, 5);
}

TEST_F(HelpViewer, GoldenWindowOfTheFirstPageOfAChain) {
    OpenHelpPages(DemoPages());
    State().HelpContext = 2;
    ScreenWhenKeysRunOut(toolkit::ShowHelp);
    // Covers the frame as well: rows 5 to 12 are the six inside rows and the two borders.
    ExpectGolden(GOLDEN_DIR, "help_window", 5, 5, 76, 12);
}

TEST_F(HelpViewer, AOnePageTopicOffersOnlyEsc) {
    OpenHelpPages(DemoPages());
    State().HelpContext = 3;
    // With Next 0 on its first page the topic has nowhere to go, so both paging keys are refused
    // like any unknown key.
    auto [first, prompt] = PageAfter("nB");
    EXPECT_EQ(first, "Numbers can be entered directly");
    EXPECT_EQ(prompt, "<Esc> - Return");
    EXPECT_EQ(BadBeeps(), 2);
}

TEST_F(HelpViewer, TwoPageTopicPagedWithNAndBInEitherCase) {
    OpenHelpPages(DemoPages());
    struct Step {
        std::string_view keys;
        std::string_view first;
        int beeps;
    } steps[] = {
        {"", "Menu Data-Entry Demo", 0},
        {"b", "Menu Data-Entry Demo", 1},  // the first page
        {"bN", "These Variables can be used by your programs", 1},
        {"bNn", "These Variables can be used by your programs", 2},  // its Next is 0
        {"bNnB", "Menu Data-Entry Demo", 2},
        {"bNnBx", "Menu Data-Entry Demo", 3},
    };
    for (const Step& step : steps) {
        // Starts the count of beeps again, so that each step's number stands for its own keys
        // alone.
        console::StartHeadless();
        State().HelpContext = 2;
        auto [first, prompt] = PageAfter(step.keys);
        EXPECT_EQ(first, step.first) << step.keys;
        EXPECT_EQ(prompt, PagingPrompt) << step.keys;
        EXPECT_EQ(BadBeeps(), step.beeps) << step.keys;
    }
}

TEST_F(HelpViewer, EscOnAnyPageRestoresHelpContextAndTheScreen) {
    OpenHelpPages(Chain(5));
    PaintBackground();
    console::SetAttribute(0x5A);
    const Screen before = TakeScreen();
    for (std::string_view keys : {"\x1b", "N\x1b", "NN\x1b", "NNN\x1b", "NNNN\x1b", "NNNBN\x1b", "NBNBB\x1b"}) {
        // Starting from page 3 the same keys also run into the end of the chain: "NNNN" goes to 4
        // and 5, and the last two are refused.
        for (std::uint16_t start : {1, 3}) {
            State().HelpContext = start;
            headless::PushKeys(keys);
            toolkit::ShowHelp();
            EXPECT_EQ(State().HelpContext, start) << keys;
            EXPECT_EQ(headless::KeysLeft(), 0u) << keys;
            EXPECT_EQ(TakeScreen(), before) << keys;
            EXPECT_EQ(console::GetAttribute(), 0x5A) << keys;
        }
    }
}

TEST_F(HelpViewer, ForwardStopsAtTheFifthPageOfALongerOrLoopingChain) {
    OpenHelpPages(Chain(7));
    State().HelpContext = 1;
    // Four of the five keys move from page 1 to page 5. The fifth is refused although page 5 has a
    // Next, since at most five pages are kept to go back through.
    auto [fifth, prompt] = PageAfter("NNNNN");
    EXPECT_EQ(fifth, "Page 5");
    EXPECT_EQ(prompt, PagingPrompt);
    EXPECT_EQ(BadBeeps(), 1);

    console::StartHeadless();
    State().HelpContext = 1;
    // Four steps back undo the four that were accepted; had the refused N been counted, this would
    // end on page 2.
    EXPECT_EQ(PageAfter("NNNNNBBBB").first, "Page 1");
    EXPECT_EQ(BadBeeps(), 1);

    console::StartHeadless();
    OpenHelpPages(Chain(2, 1));  // 1 -> 2 -> 1 -> ...
    State().HelpContext = 2;
    EXPECT_EQ(PageAfter("NNNNNN").first, "Page 2");  // 2 1 2 1 2, then refused twice
    EXPECT_EQ(BadBeeps(), 2);
    State().HelpContext = 2;
    headless::PushKeys("NNNNNN\x1b");
    toolkit::ShowHelp();
    EXPECT_EQ(State().HelpContext, 2);
}

TEST_F(HelpViewer, AHelpNumberAtOrBeyondTheEndOfTheFileSetsError4) {
    OpenHelpPages(DemoPages());  // 16 records
    ASSERT_EQ(State().HelpRecordCount(), 16);
    PaintBackground();
    const Screen before = TakeScreen();
    for (std::uint16_t number : {16, 17, 65535}) {
        State().ErrorCode = 0;
        State().HelpContext = number;
        // No key is queued: the viewer must return by itself, without opening a window that waits
        // for Esc.
        toolkit::ShowHelp();
        EXPECT_EQ(State().ErrorCode, 4) << number;
        EXPECT_EQ(State().HelpContext, number);
        EXPECT_EQ(TakeScreen(), before) << number;
    }
    State().ErrorCode = 0;
    // The highest valid number, as the 16 records are numbered 0 to 15.
    State().HelpContext = 15;
    EXPECT_EQ(PageAfter("").second, "<Esc> - Return");
    EXPECT_EQ(State().ErrorCode, 0);
}

TEST_F(HelpViewer, ALengthByteOver70ShowsSeventyCharactersAndKeepsThePage) {
    std::vector<toolkit::HelpRecord> records = {Page(0, "70", "4", "5"), Page(0, "", "second", "third", "fourth")};
    {
        std::ofstream out("kelvo.hlp", std::ios::binary);
        for (const toolkit::HelpRecord& r : records) {
            toolkit::HelpRecordBytes bytes = toolkit::EncodeHelpRecord(r);
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
        }
        // Record 1 starts at byte 286, and its first line's length byte lies 2 bytes further,
        // behind Next.
        out.seekp(286 + 2);
        out.put(static_cast<char>(250));
        out << std::string(70, 'q');
        out.put(6);  // line 2's length byte stays
    }
    ASSERT_EQ(toolkit::OpenHelpFileForReading(State().OpenedHelpFile, "kelvo.hlp"), dos::DosError::None);
    // Set by hand because the file is opened here directly and not through the fixture; otherwise
    // the viewer would show its text for a missing file.
    State().HelpFileFound = true;
    State().HelpContext = 1;
    Screen screen = ScreenWhenKeysRunOut(toolkit::ShowHelp);
    EXPECT_EQ(InsideRow(screen, 1), std::string(70, 'q'));
    EXPECT_EQ(Trimmed(InsideRow(screen, 2)), "second");
    EXPECT_EQ(Trimmed(InsideRow(screen, 4)), "fourth");
    EXPECT_EQ(Trimmed(InsideRow(screen, 6)), "<Esc> - Return");
    // Column 76 is the right border and 179 its vertical line; a 71st character would have
    // overwritten it or moved the rows below.
    EXPECT_EQ(console::ReadCell(76, 6).character, 179);  // the frame is whole
}

TEST_F(HelpViewer, OnlyALineAsWideAsTheWindowSkipsItsLineBreak) {
    const std::string full(70, 'w');
    // A line of 70 characters already takes the cursor to the next row, so a line break after it
    // would leave a blank one. The carriage return and the four backspaces bring the cursor back
    // to column 1 too, but on the same row: without their line break the next line would overwrite
    // them.
    OpenHelpPages({Page(0, "carriage return\r", full, "back\b\b\b\b", "fourth")});
    State().HelpContext = 1;
    Screen screen = ScreenWhenKeysRunOut(toolkit::ShowHelp);
    EXPECT_EQ(Trimmed(InsideRow(screen, 1)), "carriage return");
    EXPECT_EQ(InsideRow(screen, 2), full);
    EXPECT_EQ(Trimmed(InsideRow(screen, 3)), "back");
    EXPECT_EQ(Trimmed(InsideRow(screen, 4)), "fourth");
    EXPECT_EQ(Trimmed(InsideRow(screen, 5)), "");
    EXPECT_EQ(Trimmed(InsideRow(screen, 6)), "<Esc> - Return");
}

TEST_F(HelpViewer, ANextBeyondTheFileClosesTheWindowWithError4) {
    // Page 1 points to record 99 of a file with records 0 to 2, and page 2 points to itself, which
    // is odd but inside the file.
    OpenHelpPages({Page(99, "Damaged page"), Page(2, "Loops to itself")});
    PaintBackground();
    const Screen before = TakeScreen();
    State().HelpContext = 1;
    headless::PushKeys("N");
    toolkit::ShowHelp();  // returns instead of ending the run
    EXPECT_EQ(State().ErrorCode, 4);
    // The error way out has to restore HelpContext and the screen just as Esc does.
    EXPECT_EQ(State().HelpContext, 1);
    EXPECT_EQ(TakeScreen(), before);

    // The page itself is shown as any page that continues; a Next inside the
    // file still pages on.
    State().ErrorCode = 0;
    State().HelpContext = 1;
    EXPECT_EQ(PageAfter("").second, PagingPrompt);
    State().HelpContext = 2;
    EXPECT_EQ(PageAfter("N").first, "Loops to itself");
    EXPECT_EQ(State().ErrorCode, 0);
}

}  // namespace
