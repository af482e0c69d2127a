/*
 * Exercises the pick list, a framed grid of items numbered row by row from 1, on the headless
 * console. A test builds a PickList, opens it, queues keys, runs SelectFromPickList and closes it,
 * then compares the returned number, the list's Current and the screen. Current is what ties the
 * steps together: it says where the highlight starts, follows the arrows and outlives both a
 * cancelled selection and the closing of the list. Most grid cases use 10 items in 4 columns,
 * where the last row is only half full.
 */
#include "toolkit/pick_list.h"

#include <string>
#include <vector>

#include "testing/toolkit_fixture.h"
#include "toolkit/tests/demo_pick_list.h"

namespace {

using namespace toolkit_test;
namespace headless = console::headless;
using toolkit::PickList;
using toolkit::State;

constexpr std::uint8_t Left = keys::ExtendedLeft;
constexpr std::uint8_t Right = keys::ExtendedRight;
constexpr std::uint8_t Up = keys::ExtendedUp;
constexpr std::uint8_t Down = keys::ExtendedDown;
constexpr std::uint8_t Home = keys::ExtendedHome;
constexpr std::uint8_t End = keys::ExtendedEnd;

class PickLists : public ToolkitTest {
protected:
    // The demo's colour list: 16 names in 4 columns at row 13, column 1.
    PickList ColourList() {
        static const char* const names[] = {"Black",    "Blue",      "Green",      "Cyan",
                                            "Red",      "Magenta",   "Brown",      "LightGray",
                                            "DarkGray", "LightBlue", "LightGreen", "LightCyan",
                                            "LightRed", "LightMagenta", "Yellow",  "White"};
        // Takes place, size and save buffer from the numbered list and replaces only the texts, so
        // the count given here must match the number of names.
        PickList list = Numbered(16, 4);
        for (int i = 0; i < 16; ++i) list.Items[static_cast<std::size_t>(i)] = names[i];
        list.Title = "Choose Color";
        return list;
    }

    // count items "1", "2", ... in the given columns at row 13, column 1.
    PickList Numbered(int count, int columns) {
        PickList list;
        for (int i = 0; i < count; ++i) list.Items[static_cast<std::size_t>(i)] = std::to_string(i + 1);
        list.Count = static_cast<std::uint16_t>(count);
        PlaceAsTheDemo(list, columns);
        // Sized for everything from row 13 to the bottom right corner of the screen, not for the
        // box itself, so one size serves whatever count and columns a test asks for.
        list.SaveBuf = Buffer(toolkit::SaveBufferSize(1, 13, 80, 25));
        return list;
    }
};

void PushArrows(const std::vector<std::uint8_t>& scans) {
    for (std::uint8_t scan : scans) headless::PushExtendedKey(scan);
}

// Opens the list, lets the user press the extended keys and then the
// ordinary ones, and closes it again; returns what the selection gave.
int Choose(PickList& list, const std::vector<std::uint8_t>& scans, std::string_view keys) {
    toolkit::OpenPickList(list);
    PushArrows(scans);
    // The arrows are queued first, so they are read before these keys. The keys must include one
    // that ends the selection, as nothing here catches a queue that runs dry.
    headless::PushKeys(keys);
    const int chosen = toolkit::SelectFromPickList(list);
    toolkit::ClosePickList(list);
    return chosen;
}

// The right edge is Left + 14 * columns + 2: 4 columns at column 1 give 1 + 56 + 2 = 59. The rows
// are count / columns rounded up, plus two for the frame: 10 items in 4 columns need 3 rows, so
// the box runs from 13 to 17.
TEST_F(PickLists, BoxHasOneRowPerColumnsItemsAndFourteenColumnsPerItemColumn) {
    struct Case {
        int count, columns;
        toolkit::ScreenRect box;
    } cases[] = {
        {16, 4, {1, 13, 59, 18}},
        {10, 4, {1, 13, 59, 17}},
        {1, 5, {1, 13, 73, 15}},
        {50, 5, {1, 13, 73, 24}},
        {3, 1, {1, 13, 17, 17}},
    };
    for (const Case& c : cases) {
        toolkit::ScreenRect box = toolkit::PickListBox(Numbered(c.count, c.columns));
        EXPECT_EQ((std::vector<int>{box.x1, box.y1, box.x2, box.y2}),
                  (std::vector<int>{c.box.x1, c.box.y1, c.box.x2, c.box.y2}))
            << c.count << " in " << c.columns;
    }
}

TEST_F(PickLists, AListOpenAlreadyIsNotOpenedAgain) {
    PaintBackground();
    const Screen before = TakeScreen();
    PickList list = ColourList();
    ASSERT_TRUE(toolkit::OpenPickList(list));
    const auto close = [&] { toolkit::ClosePickList(list); };
    ExpectSecondOpenRefused(
        before, [&] { return toolkit::OpenPickList(list); }, close, close);
}

TEST_F(PickLists, ColourListShowsItsGridTitleAndHighlight) {
    PickList list = ColourList();
    // Items are counted from 1 along the rows, so this puts the highlight on Magenta, in the
    // second row and second column.
    list.Current = 6;
    toolkit::OpenPickList(list);
    ScreenWhenKeysRunOut([&] { toolkit::SelectFromPickList(list); });
    ExpectGolden(GOLDEN_DIR, "colour_pick_list", 1, 13, 59, 18);
}

// Up and Down stay in their column and wrap past a missing last cell: with 10 items in 4 columns,
// Up from 3 would land on 11, which does not exist, and so stops at 7. Left and Right follow the
// numbering instead, from 4 on to 5 and from 10 round to 1. In a single row Up and Down come back
// to the same item.
TEST_F(PickLists, ArrowsMoveOverTheGridAndWrapAtItsEdges) {
    struct Case {
        int count, columns, start;
        std::vector<std::uint8_t> keys;
        int chosen;
    } cases[] = {
        {10, 4, 3, {Up}, 7},     // column 3 has no item in row 3
        {10, 4, 2, {Up}, 10},
        {10, 4, 10, {Down}, 2},
        {10, 4, 7, {Down}, 3},
        {10, 4, 6, {Down}, 10},
        {10, 4, 10, {Up}, 6},
        {8, 4, 2, {Up}, 6},
        {10, 4, 10, {Right}, 1},
        {10, 4, 1, {Left}, 10},
        {10, 4, 4, {Right}, 5},  // Right runs on into the next row
        {10, 4, 5, {Left}, 4},
        {10, 4, 6, {Home}, 1},
        {10, 4, 2, {End}, 10},
        {3, 5, 2, {Up}, 2},  // a single row
        {3, 5, 2, {Down}, 2},
        {16, 4, 1, {Down, Down, Down, Right, Up}, 10},
        {1, 1, 1, {Left, Right, Up, Down}, 1},
    };
    for (const Case& c : cases) {
        PickList list = Numbered(c.count, c.columns);
        list.Current = static_cast<std::uint8_t>(c.start);
        EXPECT_EQ(Choose(list, c.keys, "\r"), c.chosen) << c.count << " in " << c.columns << " from " << c.start;
        EXPECT_EQ(list.Current, c.chosen);
    }
    // Wrapping and standing still count as accepted moves, so none of the cases may beep.
    EXPECT_EQ(BadBeeps(), 0);
}

TEST_F(PickLists, OnlyTheHighlightedItemIsInTheHighlightColours) {
    PickList list = Numbered(10, 4);
    toolkit::OpenPickList(list);
    // Right and Down lead from item 1 over 2 to 6.
    PushArrows({Right, Down});
    const Screen screen = ScreenWhenKeysRunOut([&] { toolkit::SelectFromPickList(list); });
    // These bounds are the whole interior, including the empty cells after item 10 and the spare
    // column 58 to the right of the four cells, which must all stay in the normal colours.
    for (int y = 14; y <= 16; ++y) {
        for (int x = 2; x <= 58; ++x) {
            const bool inSix = y == 15 && x >= 16 && x <= 29;  // item 6: row 2, second cell
            // The screen is one flat run of 80-column rows counted from 0, while x and y count
            // from 1.
            EXPECT_EQ(screen[static_cast<std::size_t>((y - 1) * 80 + x - 1)].attribute, inSix ? PickHighlight : PickNormal)
                << x << ", " << y;
        }
    }
    // The item is set to the right of its 14-column cell, so its single digit stands in column 29.
    EXPECT_EQ(RowText(screen, 15, 16, 29), std::string(13, ' ') + "6");
}

TEST_F(PickLists, EscAndF10LeaveWithNothingChosenAndKeepTheHighlightForTheNextOpening) {
    for (const WayOut& out : WaysOut) {
        // Cleared on every pass, as the flag is shared state and would otherwise carry over from
        // one way out to the next.
        State().BackToBar = false;
        PickList list = Numbered(10, 4);
        toolkit::OpenPickList(list);
        // Down and Right lead from item 1 over 5 to 6. The 0 returned below means that nothing was
        // chosen, yet Current stays at 6, and the next opening starts there.
        PushArrows({Down, Right});
        out.Push();
        EXPECT_EQ(toolkit::SelectFromPickList(list), 0);
        toolkit::ClosePickList(list);
        EXPECT_EQ(list.Current, 6);
        EXPECT_EQ(State().BackToBar, out.f10);
        EXPECT_EQ(Choose(list, {}, "\r"), 6);
    }
}

TEST_F(PickLists, SelectionMayGoOnWhileTheListStaysOpen) {
    PickList list = Numbered(10, 4);
    toolkit::OpenPickList(list);
    PushArrows({Down});
    headless::PushKeys("\x1b");
    EXPECT_EQ(toolkit::SelectFromPickList(list), 0);
    // The list is still open and its highlight stands on 5, where the cancelled selection left it,
    // so a single Right reaches 6.
    PushArrows({Right});
    headless::PushKeys("\r");
    EXPECT_EQ(toolkit::SelectFromPickList(list), 6);
    toolkit::ClosePickList(list);
}

TEST_F(PickLists, OtherKeysAreRefusedWithABadBeep) {
    PickList list = Numbered(10, 4);
    // Four extended keys and the characters a, 7 and space make the seven beeps. The scan code
    // right after that of F1 is among them, so only F1 itself brings up the help. Enter then picks
    // item 1, as nothing moved the highlight.
    EXPECT_EQ(Choose(list, {keys::ExtendedPgUp, keys::ExtendedPgDn, keys::ExtendedF1 + 1, keys::ExtendedIns}, "a7 \r"),
              1);
    EXPECT_EQ(BadBeeps(), 7);
}

TEST_F(PickLists, F1ShowsTheHelpOverTheListAndSelectionGoesOn) {
    OpenHelpPages({Page(0, "How to pick")});
    PickList list = Numbered(10, 4);
    toolkit::OpenPickList(list);
    headless::PushExtendedKey(keys::ExtendedF1);
    // The keys run out inside the help window, so the captured screen shows the help and not the
    // bare list.
    const Screen help = ScreenWhenKeysRunOut([&] { toolkit::SelectFromPickList(list); });
    EXPECT_EQ(RowText(help, 6, 6, 16), "How to pick");
    // The record has to be closed before it is used again below, since a list that is already open
    // refuses a second opening.
    toolkit::ClosePickList(list);

    // The selection above was cut off with the help window showing, so the second half starts on a
    // fresh console.
    console::StartHeadless();
    toolkit::OpenPickList(list);
    const Screen open = TakeScreen();
    headless::PushExtendedKey(keys::ExtendedF1);
    headless::PushKeys("\x1b");
    PushArrows({Right});
    headless::PushKeys("\r");
    EXPECT_EQ(toolkit::SelectFromPickList(list), 2);
    // Left takes the highlight back to item 1, where it stood when the screen was taken. Without
    // that step the comparison would fail on the highlight alone.
    PushArrows({Left});
    headless::PushKeys("\x1b");
    toolkit::SelectFromPickList(list);
    EXPECT_EQ(TakeScreen(), open);  // the help window left the list as it was
    EXPECT_EQ(BadBeeps(), 0);
    toolkit::ClosePickList(list);
}

TEST_F(PickLists, ACurrentOutsideTheItemsStartsOnItemOne) {
    // The values are one below the first item, one past the last of the 10, and the largest a byte
    // can hold.
    for (int current : {0, 11, 255}) {
        PickList list = Numbered(10, 4);
        list.Current = static_cast<std::uint8_t>(current);
        EXPECT_EQ(Choose(list, {}, "\r"), 1) << current;
    }
}

// The title starts at Left plus half the space left over, with halves rounded towards the right
// even when they are negative. The 17-column box gives (16 - 5) / 2 = 5.5, so 6, and column 7. A
// title of 19 characters gives -1.5, so -1, and starts one column to the left of the frame.
TEST_F(PickLists, TheTitleIsCentredWithAHalfColumnRoundedUp) {
    struct Case {
        int left;
        std::string_view title;
        int column;
    } cases[] = {
        {1, "Pick!", 7},                // frame 1..17: (17 - 1 - 5) / 2 = 5.5, rounded up
        {1, "Pick a number!", 2},       // (16 - 14) / 2 = 1
        {1, "Pick one of these", 1},    // wider than the box: -0.5 rounded up is 0
        {5, "Pick one of these!!", 4},  // -1.5 rounded up is -1
    };
    for (const Case& c : cases) {
        console::StartHeadless();
        PickList list = Numbered(3, 1);
        list.Left = static_cast<std::uint8_t>(c.left);
        list.Title = c.title;
        toolkit::OpenPickList(list);
        const int end = c.column + static_cast<int>(c.title.size()) - 1;
        EXPECT_EQ(RowText(13, c.column, end), c.title) << c.title;
        EXPECT_EQ(console::ReadCell(c.column, 13).attribute, console::MakeAttribute(console::Yellow, console::Blue));
        // Only a title that starts to the right of the corner leaves a piece of frame to look at:
        // the corner itself, then the line up to the title. For column 7 that is the corner and
        // five line characters.
        if (c.column > c.left) {
            EXPECT_EQ(RowText(13, c.left, c.column - 1), "\xDA" + std::string(c.column - c.left - 1, '\xC4'));
        }
        toolkit::ClosePickList(list);
    }
}

TEST_F(PickLists, OpeningMakesTheInteriorTheWindowAndClosingPutsEverythingBack) {
    PaintBackground();
    console::SetWindow(3, 3, 60, 22);
    const Screen before = TakeScreen();
    PickList list = Numbered(10, 4);
    toolkit::OpenPickList(list);
    // The box is 1 to 59 by 13 to 17, and the window is exactly what lies inside the frame. A
    // menu's window differs in taking in the right side of its frame.
    EXPECT_EQ(console::GetWindow(), (console::Window{2, 14, 58, 16}));
    headless::PushKeys("\r");
    toolkit::SelectFromPickList(list);
    toolkit::ClosePickList(list);
    EXPECT_EQ(TakeScreen(), before);
    EXPECT_EQ(console::GetWindow(), (console::Window{3, 3, 60, 22}));
}

}  // namespace
