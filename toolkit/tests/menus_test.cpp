/*
 * Drives the pull-down menu and the menu bar through the headless console: a test fills a MenuRec
 * or BarRec, queues keys, runs the selection and then reads the result, the record and the screen
 * cells. A menu goes through OpenMenu, RefreshMenu where values or a new mask must be drawn,
 * SelectFromMenu and CloseMenu, and its Current carries the highlight from one call to the next.
 * The bar needs no opening and takes its colours from toolkit::State(), while a menu carries its
 * own. Key order matters, because the selection reads the queue from the front.
 */
#include "toolkit/menus.h"

#include "testing/toolkit_fixture.h"

namespace {

using namespace toolkit_test;
namespace headless = console::headless;
using toolkit::MenuRec;

// The demo's colour scheme on a colour display.
constexpr std::uint8_t FrameBg = 5, FrameFg = 14, HighlightFg = 15, ItemFg = 15, DisabledFg = 0, HighlightBg = 4,
                       NormalBg = 3, NormalFg = 15, ValueBg = 0, ValueFg = 14;

class Menus : public ToolkitTest {
protected:
    // Builds a menu at column 1, row 2. The width is that of the inside, without the frame, and
    // itemWidth is the part of it used for item names. Mask position n belongs to item n: '*'
    // enables the item and a space masks it.
    MenuRec Menu(std::vector<std::string_view> items, std::string_view mask, std::uint8_t width = 14,
                 std::uint8_t itemWidth = 14) {
        MenuRec m;
        for (std::size_t i = 0; i < items.size(); ++i) m.Items[i] = items[i];
        m.Mask = mask;
        m.Count = static_cast<std::uint8_t>(items.size());
        m.Current = 1;
        m.Left = 1;
        m.Top = 2;
        m.Width = width;
        m.ItemWidth = itemWidth;
        m.FrameBg = FrameBg;
        m.FrameFg = FrameFg;
        m.ItemFg = ItemFg;
        m.DisabledFg = DisabledFg;
        m.HighlightBg = HighlightBg;
        m.HighlightFg = HighlightFg;
        m.ItemBg = NormalBg;
        m.ValueBg = ValueBg;
        m.ValueFg = ValueFg;
        // The frame adds a column on each side and a row above and below, hence the two extra each
        // way. For nine items and width 28 that is 30 by 11 cells.
        m.SaveBuf = Buffer(toolkit::SaveBufferSize(1, 1, width + 2, m.Count + 2));
        return m;
    }

    // With width 28 and item width 14 the names fill columns 2 to 15, the values 16 to 29, and the
    // right side of the frame is column 30. The mask enables the odd items only. Every call writes
    // all nine value texts again, so a test that wants another text must set it after this call.
    MenuRec DataMenu() {
        MenuRec m = Menu({"Set Mask", "String Var", "Real Var #1", "Real Var #2", "Int Var", "LongInt", "Auto Mode",
                          "Pick Num", "Switch Var"},
                         "* * * * * *", 28, 14);
        m.Title = "Bullet-Proof Entry";
        const char* texts[] = {"Only Odd", "Orbelle Street", "-46.30", "1.20000E-04", "400",
                               "94236",    "Off",            "1000",   "Real"};
        for (int i = 0; i < 9; ++i) values_[i].Text = texts[i];
        // The menu holds only a pointer to the column, which is why the values live in the fixture
        // and not in this function: they have to outlast the returned record.
        m.Values = &values_;
        return m;
    }

    // Row of item i of a menu at Left 1, Top 2.
    static int RowOf(int item) { return 2 + item; }
    // Column 14 lies in the item part of the row, columns 2 to 15, and to the right of a short
    // name, so it also shows that the colours cover the padding.
    static std::uint8_t ItemAttribute(int item) { return console::ReadCell(14, RowOf(item)).attribute; }

    // Queues the extended keys ahead of the ordinary ones, whatever the order of the arguments
    // suggests. The keys should end with one that leaves the menu, such as Enter or Esc.
    std::uint8_t Select(MenuRec& m, std::string_view keys, std::vector<std::uint8_t> scans = {}) {
        for (std::uint8_t scan : scans) headless::PushExtendedKey(scan);
        headless::PushKeys(keys);
        return toolkit::SelectFromMenu(m);
    }

    toolkit::ValueColumn values_;
};

constexpr std::uint8_t Up = keys::ExtendedUp, Down = keys::ExtendedDown;

TEST_F(Menus, GoldenPullDownWithValues) {
    MenuRec m = DataMenu();
    toolkit::OpenMenu(m);
    toolkit::RefreshMenu(m);
    // Items 2 and 4 are masked, so two Downs take the highlight from item 1 over 3 to 5.
    headless::PushExtendedKey(Down);
    headless::PushExtendedKey(Down);
    ScreenWhenKeysRunOut([&] { toolkit::SelectFromMenu(m); });
    ExpectGolden(GOLDEN_DIR, "pulldown_values", 1, 2, 30, 12);
}

TEST_F(Menus, OpenMakesTheInsidePlusTheRightFrameColumnActive) {
    console::SetWindow(2, 3, 70, 20);
    MenuRec m = DataMenu();
    toolkit::OpenMenu(m);
    // The frame spans columns 1 to 30 and rows 2 to 12. The window leaves out its left, top and
    // bottom sides but takes in column 30, so it is one column wider than the 28 of the inside.
    EXPECT_EQ(console::GetWindow(), (console::Window{2, 3, 30, 11}));
    // Values are not drawn by the open; the inside is cleared in ValueBg,
    // the frame's foreground still current.
    EXPECT_EQ(RowText(4, 17, 28), std::string(12, ' '));
    EXPECT_EQ(console::ReadCell(20, 4).attribute, console::MakeAttribute(FrameFg, ValueBg));
}

TEST_F(Menus, HighlightWrapsAroundOverMaskedItems) {
    struct Case {
        std::vector<std::uint8_t> scans;
        std::uint8_t current;
    } cases[] = {
        {{Up}, 4},
        {{Up, Down}, 1},
        {{Down, Down, Down}, 4},
        {{Down, Down, Down, Down}, 1},
        {{Up, Up}, 3},
    };
    // Items 5 to 9 are masked here, so Up from item 1 wraps to the bottom and runs on to 4, and
    // Down from 4 passes over five items to reach 1.
    for (const Case& c : cases) {
        console::StartHeadless();
        MenuRec m = Menu({"1", "2", "3", "4", "5", "6", "7", "8", "9"}, "****     ");
        toolkit::OpenMenu(m);
        EXPECT_EQ(Select(m, "\r", c.scans), c.current);
        EXPECT_EQ(m.Current, c.current);
        EXPECT_EQ(ItemAttribute(c.current), console::MakeAttribute(HighlightFg, HighlightBg));
    }
}

// Opening with Current on a masked item 1 enables that item and writes the '*' into the record's
// own mask, so the caller's mask text is changed.
TEST_F(Menus, OnlyEvenMaskEnablesItemOneAndTheEvenItems) {
    MenuRec m = Menu({"1", "2", "3", "4", "5", "6", "7", "8", "9"}, " * * * * * ");
    toolkit::OpenMenu(m);
    EXPECT_EQ(m.Mask.at1(1), '*');
    std::vector<int> visited;
    for (int i = 0; i < 5; ++i) {
        // Esc gives 0 but leaves Current where Down put it, so each pass goes on from the last
        // one. After 8 the highlight skips the masked item 9 and wraps to 1.
        EXPECT_EQ(Select(m, "\x1b", {Down}), 0);
        visited.push_back(m.Current);
    }
    EXPECT_EQ(visited, (std::vector<int>{2, 4, 6, 8, 1}));

    // Set again while open: item 1 is drawn in DisabledFg until the highlight leaves it.
    m.Mask = " * * * * * ";
    m.Current = 2;
    toolkit::RefreshMenu(m);
    EXPECT_EQ(ItemAttribute(1), console::MakeAttribute(DisabledFg, NormalBg));
    EXPECT_EQ(ItemAttribute(3), console::MakeAttribute(DisabledFg, NormalBg));
    EXPECT_EQ(ItemAttribute(2), console::MakeAttribute(HighlightFg, HighlightBg));

    // With Current back on 1 the refresh highlights that item, and moving off it redraws it in
    // ItemFg, so from then on it looks like any enabled item.
    m.Current = 1;
    toolkit::RefreshMenu(m);
    EXPECT_EQ(ItemAttribute(1), console::MakeAttribute(HighlightFg, HighlightBg));
    EXPECT_EQ(Select(m, "\r", {Down}), 2);
    EXPECT_EQ(ItemAttribute(1), console::MakeAttribute(ItemFg, NormalBg));
}

TEST_F(Menus, ACurrentOnAMaskedItemStartsOnItemOne) {
    MenuRec m = Menu({"1", "2", "3"}, "* *");
    m.Current = 2;
    toolkit::OpenMenu(m);
    EXPECT_EQ(m.Current, 1);
    EXPECT_EQ(ItemAttribute(1), console::MakeAttribute(HighlightFg, HighlightBg));
    EXPECT_EQ(ItemAttribute(2), console::MakeAttribute(DisabledFg, NormalBg));
    m.Current = 2;  // masked again between open and select
    // The selection checks Current again and does not rely on the check made by OpenMenu, so a
    // caller may change it in between.
    EXPECT_EQ(Select(m, "\r"), 1);
}

TEST_F(Menus, AnEmptyMaskIsReadPastItsLengthAndAllMaskedBecomesAllEnabled) {
    MenuRec m = Menu({"1", "2", "3"}, "");
    toolkit::OpenMenu(m);
    EXPECT_EQ(Select(m, "\r", {Down}), 1);  // only item 1 is enabled
    // A mask with no enabled item would leave the highlight nowhere to go. The refresh turns it
    // into "***" in the record, and two Downs then reach item 3.
    m.Mask = "   ";
    toolkit::RefreshMenu(m);
    EXPECT_EQ(m.Mask.view(), "***");
    EXPECT_EQ(Select(m, "\r", {Down, Down}), 3);
}

// A value has 12 characters between two blanks. A longer text keeps its first 10 and ends in " >",
// so "Orbelle Street" becomes "Orbelle St >"; a shorter one is set to the right, as "400" after
// nine spaces. Exactly 12 characters fit uncut.
TEST_F(Menus, ValueTextsLongerThanTheColumnAreShownAndKeptCut) {
    struct Case {
        std::string_view text, shown;
    } cases[] = {
        {"Orbelle Street", "Orbelle St >"},
        {"C:\\TOOLS\\SRC\\", "C:\\TOOLS\\S >"},
        {"exactly12chr", "exactly12chr"},
        {"400", "         400"},
        {"", "            "},
    };
    for (const Case& c : cases) {
        console::StartHeadless();
        MenuRec m = DataMenu();
        values_[1].Text = c.text;
        toolkit::OpenMenu(m);
        toolkit::RefreshMenu(m);
        EXPECT_EQ(RowText(RowOf(2), 16, 29), " " + std::string(c.shown) + " ") << c.text;
        // Drawing writes the cut text back into the value, so the rest of a long text is lost to
        // the caller, while a short text is stored without its padding.
        EXPECT_EQ(values_[1].Text.view(), c.text.size() > 12 ? c.shown : c.text) << c.text;
        EXPECT_EQ(console::ReadCell(16, RowOf(2)).attribute, console::MakeAttribute(ValueFg, ValueBg));
        EXPECT_EQ(console::ReadCell(29, RowOf(2)).attribute, console::MakeAttribute(ValueFg, ValueBg));
        EXPECT_EQ(console::ReadCell(30, RowOf(2)).character, 179) << "the frame is not overwritten";
    }
}

TEST_F(Menus, EscAndF10ReturnZeroAndOnlyF10SetsBackToBar) {
    for (std::uint8_t leave : {std::uint8_t{27}, keys::ExtendedF10}) {
        console::StartHeadless();
        // The flag is shared state that outlives a pass, so it is cleared here to make sure that
        // the check below sees what this key did.
        toolkit::State().BackToBar = false;
        MenuRec m = Menu({"1", "2", "3"}, "***");
        toolkit::OpenMenu(m);
        headless::PushExtendedKey(Down);
        if (leave == 27) {
            headless::PushKeys("\x1b");
        } else {
            headless::PushExtendedKey(leave);
        }
        EXPECT_EQ(toolkit::SelectFromMenu(m), 0);
        EXPECT_EQ(m.Current, 2);
        EXPECT_EQ(toolkit::State().BackToBar, leave != 27);
    }
}

TEST_F(Menus, OtherKeysBeepAndAreIgnored) {
    MenuRec m = Menu({"1", "2", "3"}, "***");
    toolkit::OpenMenu(m);
    // Left, Home, x and 4 give one beep each, and Enter then chooses item 1, which shows that none
    // of them moved the highlight.
    EXPECT_EQ(Select(m, "x4\r", {keys::ExtendedLeft, keys::ExtendedHome}), 1);
    EXPECT_EQ(BadBeeps(), 4);
}

TEST_F(Menus, CloseMenuPutsBackTheScreenAndTheActiveWindow) {
    PaintBackground();
    console::SetWindow(2, 3, 70, 20);
    const Screen before = TakeScreen();
    MenuRec m = DataMenu();
    toolkit::OpenMenu(m);
    toolkit::RefreshMenu(m);
    // Item 2 is masked, so Down goes from 1 to 3. The moved highlight and the drawn values give
    // CloseMenu changes to undo.
    Select(m, "\r", {Down});
    toolkit::CloseMenu(m);
    EXPECT_EQ(TakeScreen(), before);
    EXPECT_EQ(console::GetWindow(), (console::Window{2, 3, 70, 20}));
    EXPECT_EQ(m.Current, 3);  // survives closing
}

TEST_F(Menus, AMenuOpenAlreadyIsNotOpenedAgain) {
    PaintBackground();
    const Screen before = TakeScreen();
    MenuRec m = DataMenu();
    // The rest of the test relies on an open menu, so a failure here ends it at once. The screen
    // was taken before this call and shows no menu.
    ASSERT_TRUE(toolkit::OpenMenu(m));
    const auto close = [&] { toolkit::CloseMenu(m); };
    ExpectSecondOpenRefused(
        before, [&] { return toolkit::OpenMenu(m); }, close, close);
}

class Bar : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        toolkit::ToolkitState& s = toolkit::State();
        // BarRec is given no colours, as the bar is drawn in those of the shared state; they have
        // to be set before SelectFromBar draws.
        s.NormalFg = NormalFg;
        s.NormalBg = NormalBg;
        s.HighlightFg = HighlightFg;
        s.HighlightBg = HighlightBg;
        const char* items[] = {"Execute", "File Select", "Data Entry", "Quit"};
        for (int i = 0; i < 4; ++i) bar.Items[i] = items[i];
        bar.Count = 4;
        bar.Current = 1;
    }
    toolkit::BarRec bar;
};

// Item n starts at column 13 * (n - 1) + 1, so item 2 is at 14 and item 6 at 66. The highlight
// covers just the text: "File Select" has 11 characters and lights columns 14 to 24, not the
// blanks up to 26.
TEST_F(Bar, ItemsStartEveryThirteenColumnsOnARowOfBarColours) {
    bar.Items[4] = "Fifth";
    bar.Items[5] = "Sixth item";
    bar.Count = 6;
    bar.Current = 2;
    headless::PushKeys("");
    Screen screen = ScreenWhenKeysRunOut([&] { toolkit::SelectFromBar(1, bar); });
    EXPECT_EQ(RowText(screen, 1, 1, 80), std::string("Execute      File Select  Data Entry   Quit         Fifth") +
                                             "        Sixth item     ");
    const std::uint8_t normal = console::MakeAttribute(NormalFg, NormalBg);
    const std::uint8_t highlight = console::MakeAttribute(HighlightFg, HighlightBg);
    for (int x = 1; x <= 80; ++x) {
        EXPECT_EQ(screen[x - 1].attribute, x >= 14 && x <= 24 ? highlight : normal) << x;
    }
}

// Left from item 1 wraps to 4, whose text starts at column 40. Esc, F10 and Up are refused with a
// beep each, unlike in a menu, where Esc and F10 leave. The attribute set beforehand must come
// back after the bar has drawn in its own colours.
TEST_F(Bar, LeftAndRightWrapAroundAndOnlyEnterLeaves) {
    console::SetAttribute(0x1F);
    headless::PushExtendedKey(keys::ExtendedLeft);
    headless::PushKeys("\x1b");
    headless::PushExtendedKey(keys::ExtendedF10);
    headless::PushExtendedKey(keys::ExtendedUp);
    headless::PushKeys("\r");
    EXPECT_EQ(toolkit::SelectFromBar(1, bar), 4);
    EXPECT_EQ(bar.Current, 4);
    EXPECT_EQ(BadBeeps(), 3);
    EXPECT_EQ(console::GetAttribute(), 0x1F);
    EXPECT_EQ(console::ReadCell(1, 1).attribute, console::MakeAttribute(NormalFg, NormalBg));
    EXPECT_EQ(console::ReadCell(40, 1).attribute, console::MakeAttribute(HighlightFg, HighlightBg));

    // The second selection starts from the Current the first one left, so Right wraps from 4 to 1.
    headless::PushExtendedKey(keys::ExtendedRight);
    headless::PushKeys("\r");
    EXPECT_EQ(toolkit::SelectFromBar(1, bar), 1);
    EXPECT_EQ(console::ReadCell(40, 1).attribute, console::MakeAttribute(NormalFg, NormalBg));
}

}  // namespace
