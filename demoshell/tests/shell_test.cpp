// The demo shell on the headless console: start-up, the bar and its
// pull-downs, help contexts, the user procedures and Quit.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/headless.h"
#include "demoshell/shell.h"
#include "demoshell/shell_data.h"
#include "demoshell/user_procs.h"
#include "helpgen/help_pages.h"
#include "platform/dos/dos.h"
#include "platform/rts/ascii.h"
#include "platform/rts/exit.h"
#include "testing/child_process.h"
#include "testing/toolkit_fixture.h"
#include "toolkit/help_file.h"
#include "toolkit/state.h"

namespace {

using toolkit_test::Screen;

constexpr std::string_view Enter = "\r";
constexpr std::string_view Esc = "\x1b";

// Keys are queued ahead and read later, when the shell waits for one. A key too many or too few
// does not stop a test at that point: it shifts the rest of the queue onto the wrong waits, so
// look at the counts first when a screen is not the expected one.
void Keys(std::string_view keys) { console::headless::PushKeys(keys); }
void Key(std::uint8_t scan) { console::headless::PushExtendedKey(scan); }
// Takes a braced list of scan codes and queues them in the order written; plain characters such as
// Enter and Esc go through the string overload instead.
void Keys(std::initializer_list<std::uint8_t> scans) {
    for (std::uint8_t scan : scans) Key(scan);
}

// From the bar: the pull-down of bar item n (the bar's highlight on item 1).
void OpenPullDown(int n) {
    // Sends n - 1 Rights, so OpenPullDown(3) is Right, Right, Enter. That count holds only from
    // item 1; tests that come back to the bar from another pull-down send their own Lefts and
    // Rights.
    for (int i = 1; i < n; ++i) Key(keys::ExtendedRight);
    Keys(Enter);
}

// The values are positions on the bar counted from 1, because OpenPullDown turns them into a
// number of Rights. An item added to or moved on the bar has to be added or moved here as well.
enum BarItem { ExecuteItem = 1, FileSelectItem, DataEntryItem, QuitItem };

// Into the field entry of Int Var, past the masked String Var and Real Var #2.
void EditIntVar() {
    OpenPullDown(DataEntryItem);
    // Down skips disabled items. Under the start mask, which enables the odd items, the highlight
    // goes from item 1 to 3 and then to 5, Int Var. Another start mask would need another number
    // of Downs.
    Keys({keys::ExtendedDown, keys::ExtendedDown});
    Keys(Enter);
}

// Whether a row of the screen holds the text.
bool Shows(const Screen& screen, std::string_view text) {
    // The search goes row by row, so a text that runs on into the next row is not found; pass a
    // piece that fits on one line.
    for (int y = 1; y <= console::ScreenHeight; ++y) {
        if (toolkit_test::RowText(screen, y, 1, console::ScreenWidth).find(text) != std::string::npos) return true;
    }
    return false;
}

// The string starts with column 1 at index 0, so substr(5, ...) in the tests below reads from
// column 6 of the screen.
std::string Row(const Screen& screen, int y) { return toolkit_test::RowText(screen, y, 1, console::ScreenWidth); }

// Gives a test a fresh Shell instance and a help file in the current directory, then lets RunShell
// drive the real start-up and main loop from queued keys. What the run left behind is checked
// through the returned screen, the console's cells and Data().
class ShellTest : public toolkit_test::ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        demoshell::ResetShell();
        // An ASSERT here makes GoogleTest skip the test body, so no test goes on to a start-up
        // that would ask for the help file and take the queued keys as its answer.
        ASSERT_EQ(toolkit::WriteHelpFile(toolkit::HelpFileName, helpgen::HelpPages()), dos::DosError::None);
    }

    // Start-up with both Enters, then the main loop, until the keys pushed
    // after these run out.
    static Screen RunShell(const std::function<void()>& pushKeys = {}) {
        // The first Enter answers "Hit <Enter> to begin..." and the second closes the welcome box.
        // Both have to be in the queue before pushKeys adds its own, which are meant for the bar.
        Keys(Enter);
        Keys(Enter);
        if (pushKeys) pushKeys();
        // The run is ended by the empty queue, and the screen returned is the one at that key
        // wait. To look at a window, a test therefore stops pushing keys while the window is still
        // open.
        return toolkit_test::ScreenWhenKeysRunOut([] {
            demoshell::StartUp();
            demoshell::MainLoop();
        });
    }

    static demoshell::ShellData& Data() { return demoshell::Shell(); }
};

// ---- Start-up --------------------------------------------------------------

TEST_F(ShellTest, StartUpReportsMemoryAndTheHelpFileThenWaitsForEnter) {
    // No key is queued, so the run stops at the first wait, the prompt in row 11.
    const Screen screen = toolkit_test::ScreenWhenKeysRunOut(demoshell::StartUp);
    EXPECT_EQ(Row(screen, 1).find_first_not_of(' '), std::string::npos);
    EXPECT_NE(Row(screen, 4).find("Orbelle Computing"), std::string::npos);
    long before = 0, after = 0;
    // ASSERT rather than EXPECT, because the comparison of before and after further down means
    // nothing unless both numbers were read.
    ASSERT_EQ(std::sscanf(Row(screen, 6).c_str(), "Initial Memory Available = %ld", &before), 1) << Row(screen, 6);
    // rfind(text, 0) == 0 asks whether the row starts with the text, which leaves the blanks up to
    // column 80 out of the comparison.
    EXPECT_EQ(Row(screen, 7).rfind("Initializing Globals...Done", 0), 0u);
    EXPECT_EQ(Row(screen, 8).rfind("Initializing Menus...Done", 0), 0u);
    EXPECT_EQ(Row(screen, 9).rfind("Help File Found ", 0), 0u);
    ASSERT_EQ(std::sscanf(Row(screen, 10).c_str(), "Post Init Memory = %ld", &after), 1) << Row(screen, 10);
    EXPECT_LT(after, before) << "the save buffers come from the heap";
    EXPECT_EQ(Row(screen, 11).rfind("Hit <Enter> to begin...", 0), 0u);
    EXPECT_FALSE(console::headless::CursorVisible());
    EXPECT_TRUE(toolkit::State().HelpFileFound);
    EXPECT_EQ(Data().StartDir, dos::CurrentDirectory());
}

TEST_F(ShellTest, WithoutAHelpFileTheUserIsAskedAndTheReportSaysNotFound) {
    std::filesystem::remove("kelvo.hlp");
    // This Esc gives up the question for another help path. Start-up then goes on to its report
    // and stops at the prompt, with the queue empty again.
    Keys(Esc);
    const Screen screen = toolkit_test::ScreenWhenKeysRunOut(demoshell::StartUp);
    EXPECT_EQ(Row(screen, 9).rfind("Help File NOT Found ", 0), 0u) << Row(screen, 9);
    EXPECT_FALSE(toolkit::State().HelpFileFound);
}

TEST_F(ShellTest, WelcomeBoxWaitsForEnterAndPutsTheTitleBack) {
    Keys(Enter);
    const Screen screen = toolkit_test::ScreenWhenKeysRunOut(demoshell::StartUp);
    EXPECT_NE(Row(screen, 6).find("Welcome!"), std::string::npos);
    EXPECT_EQ(Row(screen, 8).substr(5, 50), "                            Orbelle Computing     ");
    EXPECT_NE(Row(screen, 18).find("  Hit <enter> to use demo Shell"), std::string::npos);
    toolkit_test::ExpectGolden(GOLDEN_DIR, "welcome_box", 1, 1, 80, 25);

    Keys(Enter);
    // The run above stopped inside the welcome box. The title can be checked only after a run that
    // gets past the box, since the box uses the same UserWindow.
    RunShell();
    EXPECT_EQ(Data().UserWindow.Title.str(), "User Input");
}

TEST_F(ShellTest, MainScreenAfterStartUpHasTheBarAndTheStatusLine) {
    const Screen screen = RunShell();
    EXPECT_EQ(Row(screen, 25).substr(0, 74), demoshell::StatusLine);
    // The status text is 74 characters long, but the colour is checked over the whole width, so
    // columns 75 to 80 have to be painted too.
    for (int x = 1; x <= console::ScreenWidth; ++x) {
        EXPECT_EQ(console::ReadCell(x, 25).attribute, console::MakeAttribute(console::Black, console::LightGray))
            << "column " << x;
    }
    EXPECT_EQ(console::ReadCell(40, 12).attribute, console::MakeAttribute(console::White, console::Blue));
    toolkit_test::ExpectGolden(GOLDEN_DIR, "main_screen", 1, 1, 80, 25);
}

TEST_F(ShellTest, MonochromeDisplayTakesTheMonochromeScheme) {
    // The console is started again before BuildMenus, which chooses the colour scheme by the
    // display kind it finds. InitGlobals and BuildMenus are called directly, as no keys or report
    // are needed for this.
    console::StartHeadless(console::Display::Monochrome);
    demoshell::InitGlobals();
    demoshell::BuildMenus();
    const toolkit::MenuRec& m = Data().DataMenu;
    EXPECT_EQ((std::vector<int>{m.ItemFg, m.ItemBg, m.FrameFg, m.FrameBg, m.HighlightBg}),
              (std::vector<int>{15, 0, 0, 7, 7}));
    EXPECT_EQ(Data().ConfirmMenu.FrameFg, 128);
    EXPECT_EQ(toolkit::State().CursorStart, 12);
}

TEST_F(ShellTest, EscAtTheBarOnlyBeeps) {
    const Screen screen = RunShell([] { Keys(Esc); });
    EXPECT_EQ(toolkit_test::BadBeeps(), 1);
    // Item 1 of a pull-down stands in row 3, with the frame's top in row 2, so a blank row 2 means
    // that no pull-down is showing.
    EXPECT_EQ(Row(screen, 2).find_first_not_of(' '), std::string::npos) << "no pull-down is open";
}

// ---- Help contexts ------------------------------------------------------------

struct HelpCase {
    // Also becomes the test's name, with each character that is no letter or digit turned into
    // '_': "set mask list" gives set_mask_list. Two cases must not end up with the same name,
    // which GoogleTest refuses.
    const char* where;
    std::function<void()> keys;  // from the bar to the key wait where F1 is pressed
    const char* firstLine;
};

// GoogleTest finds this by argument-dependent lookup and uses it to print the parameter; without
// it a failure would show the bytes of the struct.
void PrintTo(const HelpCase& c, std::ostream* out) { *out << c.where; }

class HelpContextTest : public ShellTest, public ::testing::WithParamInterface<HelpCase> {};

TEST_P(HelpContextTest, F1ShowsThePageOfTheContext) {
    const Screen screen = RunShell([] {
        // The lambda captures nothing and can still call GetParam, which is a static member of the
        // parameter interface.
        GetParam().keys();
        Key(keys::ExtendedF1);
    });
    EXPECT_TRUE(Shows(screen, "Help on Current Choices")) << GetParam().where;
    EXPECT_TRUE(Shows(screen, GetParam().firstLine)) << GetParam().where;
}

// In the mask list Down goes to the next row and Right to the next column. Choosing a mask leaves
// the pull-down open with its highlight on Set Mask, so callers go on counting from item 1.
const auto FullMask = [] {
    OpenPullDown(DataEntryItem);
    Keys(Enter);  // Set Mask
    Key(keys::ExtendedRight);
    Keys(Enter);  // Full Mask
};

// Where two cases expect the same line, the inner wait keeps the context around it: F1 in the Int
// Var entry shows the page of its pull-down, and the quit question shows the bar's. The Execute
// items have pages of their own, both in the confirm box and while the procedure runs.
INSTANTIATE_TEST_SUITE_P(
    Everywhere, HelpContextTest,
    ::testing::Values(HelpCase{"bar", [] {}, "Welcome to the Orbelle Computing User-Interface Maker"},
                      HelpCase{"quit question", [] { OpenPullDown(QuitItem); },
                               "Welcome to the Orbelle Computing User-Interface Maker"},
                      HelpCase{"data entry pull-down", [] { OpenPullDown(DataEntryItem); }, "Menu Data-Entry Demo"},
                      HelpCase{"int var entry", [] { EditIntVar(); }, "Menu Data-Entry Demo"},
                      HelpCase{"set mask list",
                               [] {
                                   OpenPullDown(DataEntryItem);
                                   Keys(Enter);
                               },
                               "Demonstrates use of"},
                      HelpCase{"pick num",
                               [] {
                                   FullMask();
                                   // The full mask enables every item, so nothing is skipped and
                                   // seven Downs lead from item 1 to item 8, Pick Num.
                                   for (int i = 0; i < 7; ++i) Key(keys::ExtendedDown);
                                   Keys(Enter);
                               },
                               "Numbers can be entered directly"},
                      HelpCase{"file select pull-down", [] { OpenPullDown(FileSelectItem); }, "Set File Search Path"},
                      HelpCase{"colour list",
                               [] {
                                   OpenPullDown(FileSelectItem);
                                   Keys({keys::ExtendedDown, keys::ExtendedDown, keys::ExtendedDown});
                                   Keys(Enter);
                               },
                               "Set File Search Path"},
                      HelpCase{"execute pull-down", [] { Keys(Enter); }, "User 1 - Shows Global Vars"},
                      HelpCase{"confirming user 1",
                               [] {
                                   Keys(Enter);
                                   Keys(Enter);
                               },
                               "User Procedure 1 Help"},
                      HelpCase{"running user 2",
                               [] {
                                   Keys(Enter);
                                   Key(keys::ExtendedDown);
                                   Keys(Enter);
                                   // This last Enter confirms, so F1 arrives while User Procedure
                                   // 2 is already waiting for its integer.
                                   Keys(Enter);
                               },
                               "User Procedure 2 Help"}),
    [](const ::testing::TestParamInfo<HelpCase>& test) {
        std::string name;
        // The cast is needed because isalnum is undefined for a negative char value.
        for (const char* c = test.param.where; *c; ++c) name += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
        return name;
    });

TEST_F(ShellTest, HelpDuringFieldEntryPagesOnAndTheEditGoesOn) {
    const auto toIntVarHelp = [] {
        EditIntVar();
        Key(keys::ExtendedF1);
    };
    Screen screen = RunShell([&] {
        toIntVarHelp();
        Keys("N");
    });
    EXPECT_TRUE(Shows(screen, "These Variables can be used by your programs"));

    // A second start-up in the same test: the first run used up its keys, so these begin with an
    // empty queue. N and B page forward and back, Esc closes the help, and the digits then have to
    // reach the field entry that was open beneath it.
    screen = RunShell([&] {
        toIntVarHelp();
        Keys("NB");
        Keys(Esc);
        Keys("123\r");
    });
    EXPECT_FALSE(Shows(screen, "Help on Current Choices"));
    EXPECT_EQ(Data().IntVar, 123);
    EXPECT_EQ(toolkit::State().HelpContext, 2);
}

// ---- Data Entry ----------------------------------------------------------------

TEST_F(ShellTest, DataEntryPullDownAfterStartUp) {
    RunShell([] {
        OpenPullDown(DataEntryItem);
    });
    toolkit_test::ExpectGolden(GOLDEN_DIR, "data_entry", 1, 1, 30, 12);
}

TEST_F(ShellTest, DataEntryStartsWithTheOddMaskAndStoresAnInteger) {
    const Screen screen = RunShell([] {
        EditIntVar();
        Keys("-123\r");
    });
    // The value columns count from 0 and the items from 1: Int Var is item 5, its value
    // DataValues[4], and its row on the screen 7.
    EXPECT_EQ(Data().IntVar, -123);
    EXPECT_EQ(Data().DataValues[4].Text.str(), "-123");
    EXPECT_EQ(Row(screen, 7).substr(1, 28), "       Int Var         -123 ");
    // Items 2 and 4, in rows 4 and 6, are off under the start mask and drawn in this colour. Row 5
    // holds item 3, which is on, and serves as the counter-check.
    const auto disabled = console::MakeAttribute(console::Black, console::Cyan);
    EXPECT_EQ(console::ReadCell(10, 4).attribute, disabled) << "String Var";
    EXPECT_EQ(console::ReadCell(10, 6).attribute, disabled) << "Real Var #2";
    EXPECT_NE(console::ReadCell(10, 5).attribute, disabled) << "Real Var #1";
}

TEST_F(ShellTest, InvalidIntegerShowsTheErrorAndKeepsTheValue) {
    const Screen screen = RunShell([] {
        EditIntVar();
        // 40000 is above 32767, the largest value of the 16-bit IntVar. The queue ends here, so
        // the error window is still open on the returned screen and IntVar keeps its start value
        // of 400.
        Keys("40000\r");
    });
    EXPECT_TRUE(Shows(screen, "Invalid Input, Ignored"));
    EXPECT_TRUE(Shows(screen, "Error # 1"));
    EXPECT_EQ(Data().IntVar, 400);
}

TEST_F(ShellTest, SetMaskAutoModeSwitchVarAndPickNum) {
    RunShell([] {
        OpenPullDown(DataEntryItem);
        Keys(Enter);  // Set Mask
        Keys({keys::ExtendedDown});  // Last Half, the second row of the list
        Keys(Enter);
        Keys({keys::ExtendedDown, keys::ExtendedDown});  // Auto Mode, past the masked items 2..5
        // Auto Mode changes at this one Enter without opening a list; the Downs that follow
        // already move the pull-down's highlight, past item 8 to item 9.
        Keys(Enter);
        Keys({keys::ExtendedDown, keys::ExtendedDown});  // Switch Var
        Keys(Enter);
        Keys(Enter);
        Key(keys::ExtendedUp);  // Pick Num
        Keys(Enter);
        Keys({keys::ExtendedDown, keys::ExtendedDown});  // 256
        Keys(Enter);
    });
    const demoshell::ShellData& d = Data();
    // substr(1) drops item 1, so the text begins with item 2: four blanks turn items 2 to 5 off
    // and six stars leave items 6 to 11 on.
    EXPECT_EQ(d.DataMenu.Mask.str().substr(1), "    ******") << "item 1 is enabled in any case";
    EXPECT_EQ(d.DataValues[0].Text.str(), "Last Half");
    EXPECT_TRUE(d.AutoConfirm);
    EXPECT_EQ(d.DataValues[6].Text.str(), "On");
    EXPECT_EQ(d.SwitchIndex, 3);
    EXPECT_EQ(d.DataValues[8].Text.str(), "String");
    EXPECT_EQ(d.PickNum, 256);
    EXPECT_EQ(d.DataValues[7].Text.str(), "256");
}

// ---- File Select ---------------------------------------------------------------

TEST_F(ShellTest, FilePathThatIsNoDirectoryIsRefusedAtTheNextPass) {
    const std::string start = dos::CurrentDirectory();
    const Screen screen = RunShell([] {
        OpenPullDown(FileSelectItem);
        Keys(Enter);
        Keys("C:\\NOWHERE\\AT\\ALL\r");
    });
    EXPECT_TRUE(Shows(screen, "Error # 2"));
    EXPECT_TRUE(Shows(screen, "Path not Found, Ignored"));
    // FilePath holds 50 characters, so this comparison needs a test directory whose DOS name is no
    // longer than that.
    EXPECT_EQ(Data().FilePath.str(), start);
    // The value column shows a path longer than 12 characters by its first 10 and " >".
    EXPECT_EQ(Data().FileValues[0].Text.str(), start.size() > 12 ? start.substr(0, 10) + " >" : start);
    EXPECT_EQ(dos::CurrentDirectory(), start);
}

TEST_F(ShellTest, AStartDirectoryLongerThanFiftyCharactersIsTheOneComeBackTo) {
    // Directories nested so that the start directory's first 50 characters
    // name its parent.
    std::string dosPath = dos::CurrentDirectory();
    std::filesystem::path hostPath = ".";
    // Adds a level to both names at once: hostPath is what the host creates and enters, dosPath
    // the upper-case name the shell should report for it. They have to stay in step for the check
    // after chdir.
    const auto descend = [&](const std::string& name) {
        hostPath /= name;
        dosPath += "\\" + rts::UpperAscii(name);
    };
    // From 40 characters or fewer at least one level of 9 (a backslash and eight letters) still
    // fits within the 50.
    if (dosPath.size() > 40) GTEST_SKIP() << "the test's directory is too deep already: " << dosPath;
    // From 20 characters this gives 29, 38 and 47, then stops because 56 would be too long. The
    // next line adds a name of 50 - 47 - 1 = 2 letters, which makes exactly 50. At 49 only the
    // backslash would fit, so that length is left as it is.
    for (char letter = 'a'; dosPath.size() + 9 <= 50; ++letter) descend(std::string(8, letter));
    if (dosPath.size() < 49) descend(std::string(50 - dosPath.size() - 1, 'z'));
    descend("inner");  // from column 51, or 50 with its backslash
    std::filesystem::create_directories(hostPath);
    ASSERT_EQ(chdir(hostPath.c_str()), 0);
    ASSERT_EQ(dos::CurrentDirectory(), dosPath);
    // The fixture wrote its help file into the directory just left. Without one here, start-up
    // would ask for a path and use up the keys meant for the menus.
    ASSERT_EQ(toolkit::WriteHelpFile(toolkit::HelpFileName, helpgen::HelpPages()), dos::DosError::None);

    RunShell([] {
        OpenPullDown(FileSelectItem);
        Keys(Enter);  // File Path, shown as its first 50 characters
        Keys(Enter);
    });
    // The two checks belong together. The edited path is cut to 50 characters and names the
    // parent, an existing directory, so going there would succeed without an error; the current
    // directory shows that the shell came back to the full start path instead.
    EXPECT_EQ(Data().FilePath.str(), dosPath.substr(0, 50));
    EXPECT_EQ(dos::CurrentDirectory(), dosPath);
}

TEST_F(ShellTest, GetFileFromANewPathAndUserProcedureOneShowsIt) {
    std::filesystem::create_directory("sub");
    std::ofstream("sub/notes.txt") << "x";
    const std::string start = dos::CurrentDirectory();
    const std::string sub = start + "\\SUB";
    // The path typed the DOS way, and the Linux way (the test's directory has
    // names that are valid 8.3 names, such as /tmp/t1a2b3c).
    for (const std::string& typed : {sub, std::filesystem::current_path().string() + "/sub"}) {
        SCOPED_TRACE(typed);
        // SetUp ran once but the shell runs twice in this test. The console, the toolkit's state
        // and the shell's data are renewed in its place, so the second path does not find the
        // first one's results.
        console::StartHeadless();
        toolkit::ResetState();
        demoshell::ResetShell();
        RunShell([&typed] {
            OpenPullDown(FileSelectItem);
            Keys(Enter);
            Keys(typed + "\r");
            Key(keys::ExtendedDown);
            Key(keys::ExtendedDown);
            Keys(Enter);                                                         // Get File
            Keys({keys::ExtendedRight, keys::ExtendedRight, keys::ExtendedRight});  // past "", "." and ".."
            Keys(Enter);
            Keys(Esc);  // back to the bar
            // Esc leaves the bar's highlight on File Select, its second item, so a single Left
            // reaches Execute.
            Key(keys::ExtendedLeft);
            Keys(Enter);  // Execute
            Keys(Enter);  // User 1
            Keys(Enter);  // Confirm
        });
        // The file was picked in SUB, yet the current directory has to be the start directory
        // again afterwards.
        EXPECT_EQ(dos::CurrentDirectory(), start);
        EXPECT_EQ(toolkit::State().ErrorCode, toolkit::NoError);
        EXPECT_EQ(Data().FilePath.str(), typed == sub ? sub : sub.substr(2));  // without the drive
        const std::string path = Data().FilePath.str();
        EXPECT_EQ(Data().FileValues[0].Text.str(), path.size() > 12 ? path.substr(0, 10) + " >" : path);
        EXPECT_EQ(Data().FileName.str(), "NOTES.TXT");
        EXPECT_EQ(Data().FileValues[2].Text.str(), "NOTES.TXT");
        const Screen screen = toolkit_test::TakeScreen();
        EXPECT_TRUE(Shows(screen, "    The current file selected = NOTES.TXT"));
    }
}

TEST_F(ShellTest, ColourListsOfferSixteenAndEightColours) {
    const auto openList = [](int item) {
        // item is captured by value because the returned lambda runs later, inside RunShell, when
        // openList's parameter is gone.
        return [item] {
            OpenPullDown(FileSelectItem);
            for (int i = 1; i < item; ++i) Key(keys::ExtendedDown);
            Keys(Enter);
        };
    };
    Screen screen = RunShell(openList(4));
    EXPECT_TRUE(Shows(screen, "LightGray"));
    EXPECT_TRUE(Shows(screen, "White"));
    // A text background has eight colours, ending with LightGray; DarkGray and White belong to the
    // upper eight and must be missing from this list.
    screen = RunShell(openList(5));
    EXPECT_TRUE(Shows(screen, "LightGray"));
    EXPECT_FALSE(Shows(screen, "DarkGray"));
    EXPECT_FALSE(Shows(screen, "White"));
}

TEST_F(ShellTest, FgColourIsChosenAndShownAtTheNextPass) {
    RunShell([] {
        OpenPullDown(FileSelectItem);
        Keys({keys::ExtendedDown, keys::ExtendedDown, keys::ExtendedDown});
        Keys(Enter);
        // Counted from Black, the first entry: Blue, then Green.
        Keys({keys::ExtendedRight, keys::ExtendedRight});  // Green
        Keys(Enter);
    });
    EXPECT_EQ(Data().FileMenu.ValueFg, console::Green);
    EXPECT_EQ(Data().FileValues[3].Text.str(), "Green");
    // Reads the value column of item 1, not of the colour item, as the colour applies to the whole
    // column. The background is still Black here, and the test below finds the foreground still
    // Yellow, so neither choice disturbs the other.
    EXPECT_EQ(console::ReadCell(28, 3).attribute, console::MakeAttribute(console::Green, console::Black));
}

TEST_F(ShellTest, BgColourIsChosenAndShownAtTheNextPass) {
    RunShell([] {
        OpenPullDown(FileSelectItem);
        for (int i = 0; i < 4; ++i) Key(keys::ExtendedDown);
        Keys(Enter);
        Key(keys::ExtendedRight);  // Blue
        Keys(Enter);
    });
    EXPECT_EQ(Data().FileMenu.ValueBg, console::Blue);
    EXPECT_EQ(Data().FileValues[4].Text.str(), "Blue");
    EXPECT_EQ(console::ReadCell(28, 3).attribute, console::MakeAttribute(console::Yellow, console::Blue));
    // Both colour items share the one ColourList. Its count has to be back at 16 after the
    // background choice, or the next foreground list would lack the upper eight colours.
    EXPECT_EQ(Data().ColourList.Count, 16);
}

struct ListCase {
    // Used unchanged as the test's name, so it may hold only letters, digits and underscores.
    const char* list;
    BarItem pullDown;
    int item;  // the pull-down's item that opens the list
};

void PrintTo(const ListCase& c, std::ostream* out) { *out << c.list; }

class F10InAListTest : public ShellTest, public ::testing::WithParamInterface<ListCase> {};

TEST_P(F10InAListTest, EndsThePullDownAndBringsBackTheBar) {
    const Screen screen = RunShell([] {
        OpenPullDown(GetParam().pullDown);
        for (int i = 1; i < GetParam().item; ++i) Key(keys::ExtendedDown);
        Keys(Enter);
        Key(keys::ExtendedF10);
    });
    EXPECT_EQ(Row(screen, 2).find_first_not_of(' '), std::string::npos) << GetParam().list << ": " << Row(screen, 2);
    // These two checks run for each of the lists: leaving with F10 must neither change the mask
    // nor store a file name, whichever list was open.
    EXPECT_EQ(Data().DataMenu.Mask.str(), "* * * * * *");
    EXPECT_EQ(Data().FileName.str(), "");
}

INSTANTIATE_TEST_SUITE_P(Lists, F10InAListTest,
                         ::testing::Values(ListCase{"SetMask", DataEntryItem, 1},
                                           ListCase{"GetFile", FileSelectItem, 3},
                                           ListCase{"FgColor", FileSelectItem, 4}),
                         [](const ::testing::TestParamInfo<ListCase>& test) { return std::string(test.param.list); });

// ---- Execute and the user procedures ----------------------------------------------

TEST_F(ShellTest, UserProcedureOneReportsTheVariables) {
    const Screen screen = RunShell([] {
        Keys(Enter);
        Keys(Enter);
        Keys(Enter);
    });
    EXPECT_NE(Row(screen, 6).find("User Procedure #1..."), std::string::npos);
    EXPECT_EQ(Row(screen, 13).substr(5, 58), "    The current file selected = No File Currently Selected");
    EXPECT_EQ(Row(screen, 14).substr(5, 49), "                   RealVar #1 = -4.6300000000E+01");
    EXPECT_EQ(Row(screen, 15).substr(5, 38), "and when formatted for output = -46.30");
    const auto entry = console::MakeAttribute(console::Yellow, console::Blue);
    // The window's text starts in column 6 and the label up to "= " takes 32 characters, so this
    // is the first cell of the value, which has its own colour beside the label's White on Red.
    EXPECT_EQ(console::ReadCell(6 + 32, 14).attribute, entry);
    EXPECT_EQ(console::ReadCell(6, 14).attribute, console::MakeAttribute(console::White, console::Red));
    EXPECT_EQ(console::ReadCell(6, 19).attribute, entry | console::Blink) << Row(screen, 19);
}

struct ProcTwoCase {
    const char* keys;
    const char* shown;  // a line of the window
    int myInteger;
};

void PrintTo(const ProcTwoCase& c, std::ostream* out) { *out << c.shown; }

std::string ProcTwoName(const ::testing::TestParamInfo<ProcTwoCase>& info) {
    // Looked up by the case's position in the list of values below, so a case added or moved there
    // needs its name added or moved here.
    static const char* const names[] = {"Accepted", "Cancelled", "OutOfRange"};
    return names[info.index];
}

class UserProcedureTwoTest : public ShellTest, public ::testing::WithParamInterface<ProcTwoCase> {};

TEST_P(UserProcedureTwoTest, ReadsAnInteger) {
    const Screen screen = RunShell([] {
        Keys(Enter);
        Key(keys::ExtendedDown);
        Keys(Enter);
        Keys(Enter);
        Keys(GetParam().keys);
    });
    EXPECT_TRUE(Shows(screen, GetParam().shown)) << GetParam().keys;
    EXPECT_TRUE(Shows(screen, "My procedure integer NOW = " + std::to_string(GetParam().myInteger)));
    EXPECT_EQ(Data().MyInteger, GetParam().myInteger);
}

// The integer starts at 79. Esc at the entry keeps it and brings the "No input" line; 40000 does
// not fit 16 bits, and the Esc after it answers the error window so that the procedure can go on
// to its last line.
INSTANTIATE_TEST_SUITE_P(Entries, UserProcedureTwoTest,
                         ::testing::Values(ProcTwoCase{"123\r", "My procedure integer WAS = 79", 123},
                                           ProcTwoCase{"\x1b", "What?  No input?", 79},
                                           ProcTwoCase{"40000\r\x1b", "My procedure integer WAS = 79", 79}),
                         ProcTwoName);

TEST_F(ShellTest, InvalidIntegerInUserProcedureTwoShowsErrorOne) {
    const Screen screen = RunShell([] {
        Keys(Enter);
        Key(keys::ExtendedDown);
        Keys(Enter);
        Keys(Enter);
        Keys("40000\r");
    });
    EXPECT_TRUE(Shows(screen, "Invalid Input, Ignored"));
    EXPECT_TRUE(Shows(screen, "User Procedure #2..."));
}

TEST_F(ShellTest, BeepsAskForConfirmationUnlessAutoModeIsOn) {
    RunShell([] {
        Keys(Enter);
        Keys({keys::ExtendedDown, keys::ExtendedDown});
        Keys(Enter);
        Keys(Enter);  // confirm Good Beep
        Key(keys::ExtendedDown);
        Keys(Enter);
        // Moves from Confirm to Cancel. The count of zero bad beeps below shows that the item did
        // not run and that cancelling makes no beep of its own here, unlike cancelling Quit.
        Key(keys::ExtendedDown);
        Keys(Enter);  // cancel Bad Beep
    });
    EXPECT_EQ(toolkit_test::GoodBeeps(), 1);
    EXPECT_EQ(toolkit_test::BadBeeps(), 0);

}

TEST_F(ShellTest, AutoModeRunsExecuteItemsWithoutTheConfirmBox) {
    const Screen screen = RunShell([] {
        OpenPullDown(DataEntryItem);
        // Three Downs under the start mask go over items 3 and 5 to 7. The mask test above needs
        // only two, since its mask enables item 6 and disables 2 to 5.
        Keys({keys::ExtendedDown, keys::ExtendedDown, keys::ExtendedDown});  // Auto Mode
        Keys(Enter);
        Keys(Esc);
        Keys({keys::ExtendedLeft, keys::ExtendedLeft});
        Keys(Enter);
        Keys({keys::ExtendedDown, keys::ExtendedDown});
        Keys(Enter);  // Good Beep at once
    });
    EXPECT_EQ(toolkit_test::GoodBeeps(), 1);
    EXPECT_FALSE(Shows(screen, "Confirm"));
}

// ---- Quit --------------------------------------------------------------------------

TEST_F(ShellTest, QuitCancelledStaysAtTheBarWithTheTitleBack) {
    const Screen screen = RunShell([] {
        OpenPullDown(QuitItem);
        Key(keys::ExtendedDown);
        Keys(Enter);  // Cancel
    });
    EXPECT_EQ(toolkit_test::BadBeeps(), 1);
    EXPECT_EQ(Data().ConfirmMenu.Title.str(), "");
    EXPECT_FALSE(Shows(screen, "Quit?"));
}

TEST_F(ShellTest, QuitIsAskedEvenInAutoModeAndEndsWithTheScreenCleared) {
    const std::string start = dos::CurrentDirectory();
    // Confirming Quit ends the process, so the run takes place in a child and the parent checks
    // its exit code and output.
    testing_support::ChildResult result = testing_support::RunInChild([] {
        console::SetAttribute(0x0A);
        // Registered before the run because RunShell does not come back after Quit. The action
        // looks at the screen, the directory and the help file while the child is ending and
        // prints them for the parent to compare.
        rts::AddExitAction([] {
            std::string blank = "blank";
            for (int y = 1; y <= console::ScreenHeight; ++y) {
                for (int x = 1; x <= console::ScreenWidth; ++x) {
                    if (console::ReadCell(x, y) != console::Cell{' ', 0x0A}) blank = "not blank";
                }
            }
            std::printf("%s %s %s\n", blank.c_str(), dos::CurrentDirectory().c_str(),
                        toolkit::State().OpenedHelpFile.IsOpen() ? "open" : "closed");
        });
        RunShell([] {
            OpenPullDown(DataEntryItem);
            Keys({keys::ExtendedDown, keys::ExtendedDown, keys::ExtendedDown});
            Keys(Enter);  // Auto Mode on
            Keys(Esc);
            Key(keys::ExtendedRight);
            Keys(Enter);  // Quit
            Keys(Enter);  // Confirm
        });
        // Reached only if Quit did not end the program; the 3 then fails the check for exit code
        // 0.
        return 3;
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "blank " + start + " closed\n");
}

// ---- Texts ------------------------------------------------------------------------

TEST(ScientificText, SignDigitsAndExponent) {
    // A number that is not negative has a blank in place of the sign. 99999999999.5 rounds up
    // through all its nines, so the exponent rises from 10 to 11, and -1.5e-39 comes out with zero
    // digits but keeps its minus.
    const std::pair<double, const char*> cases[] = {
        {-46.3, "-4.6300000000E+01"},  {0.00012, " 1.2000000000E-04"},   {0.0, " 0.0000000000E+00"},
        {1e38, " 1.0000000000E+38"},   {99999999999.5, " 1.0000000000E+11"}, {2.00000000005, " 2.0000000001E+00"},
        {-1.5e-39, "-0.0000000000E+00"},
    };
    for (auto [value, text] : cases) EXPECT_EQ(demoshell::ScientificText(value), text) << value;
}

}  // namespace
