/*
 * Checks window opening and closing, frame drawing and rectangle save and restore by reading cells
 * back from the console. A test either builds a WindowRec through the Window helper or calls the
 * rectangle and frame functions directly, then compares characters, attributes, cursor and active
 * window with expected values. Cells are read in screen coordinates counted from 1, while cursor
 * positions are relative to the active window. Tests that loop over cases restart the headless
 * console at the start of each case.
 */
#include "toolkit/windows.h"

#include "testing/toolkit_fixture.h"

namespace {

using namespace toolkit_test;
using toolkit::WindowRec;

class Windows : public ToolkitTest {
protected:
    // Width and height describe the inside, so the frame adds two columns and two rows and the
    // buffer is sized for the whole: 70 by 13 needs 2 * 72 * 15 = 2160 bytes. Frame and text
    // colours differ, so a cell's attribute tells which of the two drew it.
    WindowRec Window(std::uint8_t left, std::uint8_t top, std::uint8_t width, std::uint8_t height,
                     std::string_view title = "") {
        WindowRec w;
        w.Left = left;
        w.Top = top;
        w.Width = width;
        w.Height = height;
        w.Title = title;
        w.FrameFg = console::Yellow;
        w.FrameBg = console::Magenta;
        w.TextFg = console::White;
        w.TextBg = console::Red;
        w.SaveBuf = Buffer(toolkit::SaveBufferSize(1, 1, width + 2, height + 2));
        return w;
    }
};

// Left 5 and width 70 put the right side at 5 + 70 + 1 = 76; top 6 and height 13 put the bottom
// side at 6 + 13 + 1 = 20. The inside is then columns 6 to 75 and rows 7 to 19.
TEST_F(Windows, OpenDrawsFrameTitleAndClearedInsideAsTheActiveWindow) {
    WindowRec w = Window(5, 6, 70, 13, "Welcome!");
    toolkit::OpenWindow(w);

    const std::uint8_t frame = console::MakeAttribute(console::Yellow, console::Magenta);
    const std::uint8_t inside = console::MakeAttribute(console::White, console::Red);
    EXPECT_EQ(console::ReadCell(5, 6), (console::Cell{218, frame}));
    EXPECT_EQ(console::ReadCell(76, 6), (console::Cell{191, frame}));
    EXPECT_EQ(console::ReadCell(5, 20), (console::Cell{192, frame}));
    EXPECT_EQ(console::ReadCell(76, 20), (console::Cell{217, frame}));
    // Column 36 is the last cell before the title, which starts at 37, so the line must still show
    // there.
    EXPECT_EQ(console::ReadCell(36, 6), (console::Cell{196, frame}));
    EXPECT_EQ(console::ReadCell(36, 20), (console::Cell{196, frame}));
    EXPECT_EQ(console::ReadCell(5, 13), (console::Cell{179, frame}));
    EXPECT_EQ(console::ReadCell(76, 13), (console::Cell{179, frame}));
    EXPECT_EQ(RowText(6, 37, 44), "Welcome!");  // (71 - 8) / 2 = 31.5, rounded up
    EXPECT_EQ(console::ReadCell(37, 6).attribute, frame);
    EXPECT_EQ(console::ReadCell(6, 7), (console::Cell{' ', inside}));
    EXPECT_EQ(console::ReadCell(75, 19), (console::Cell{' ', inside}));
    EXPECT_EQ(console::ReadCell(77, 13), (console::Cell{}));  // outside untouched

    EXPECT_EQ(console::GetWindow(), (console::Window{6, 7, 75, 19}));
    // Relative to the new active window, so (1, 1) is screen cell (6, 7).
    EXPECT_EQ(console::CursorColumn(), 1);
    EXPECT_EQ(console::CursorRow(), 1);
    EXPECT_EQ(console::GetAttribute(), inside);
}

// The offset is half of (right side - left side - title length). A title longer than that makes it
// negative and starts left of the frame: left 10 and width 4 give a frame over columns 10 to 15,
// and ten characters start at 10 - 3 = 7.
TEST_F(Windows, TitleIsCentredWithHalvesRoundedAwayFromZero) {
    struct Case {
        std::uint8_t left, width;
        std::string_view title;
        int column;
    } cases[] = {
        {5, 70, "Welcome!", 37},  // 63 / 2 = 31.5 -> 32
        {5, 70, "Welcome", 37},   // 64 / 2 = 32
        {10, 4, "Long title", 7},  // (5 - 10) / 2 = -2.5 -> -3
        {10, 4, "Too long", 8},   // (5 - 8) / 2 = -1.5 -> -2
    };
    for (const Case& c : cases) {
        console::StartHeadless();
        WindowRec w = Window(c.left, 3, c.width, 2, c.title);
        toolkit::OpenWindow(w);
        EXPECT_EQ(RowText(3, c.column, c.column + static_cast<int>(c.title.size()) - 1), c.title) << c.title;
        // The cell just before the title must not hold its first letter, which pins the start to
        // this column.
        EXPECT_NE(RowText(3, c.column - 1, c.column - 1), c.title.substr(0, 1)) << c.title;
    }
}

TEST_F(Windows, NestedWindowsClosedInReverseOrderLeaveTheScreenAsItWas) {
    PaintBackground();
    console::SetWindow(3, 4, 60, 20);
    // Relative to the window set above: screen column 3 + 7 - 1 = 9, row 4 + 9 - 1 = 12.
    console::MoveTo(7, 9);
    const Screen before = TakeScreen();

    WindowRec outer = Window(5, 6, 40, 10, "Outer");
    // The inner frame covers columns 20 to 61 and rows 10 to 19, reaching past the outer one,
    // which ends at column 46 and row 17. Its save therefore holds both background cells and cells
    // of the outer window.
    WindowRec inner = Window(20, 10, 40, 8, "Inner");
    toolkit::OpenWindow(outer);
    // Moves the cursor off (1, 1), where opening leaves it, so that the check after closing the
    // inner window shows a position really restored.
    console::MoveTo(3, 4);
    toolkit::OpenWindow(inner);
    toolkit::CloseWindow(inner);
    EXPECT_EQ(console::GetWindow(), (console::Window{6, 7, 45, 16}));
    EXPECT_EQ(console::CursorColumn(), 3);
    EXPECT_EQ(console::CursorRow(), 4);
    toolkit::CloseWindow(outer);

    EXPECT_EQ(TakeScreen(), before);
    EXPECT_EQ(console::GetWindow(), (console::Window{3, 4, 60, 20}));
    EXPECT_EQ(console::CursorColumn(), 7);
    EXPECT_EQ(console::CursorRow(), 9);
}

// Closing the first window puts the background back over columns 5 to 46 and rows 6 to 17. Closing
// the second then writes back its own save, and in the overlap, columns 20 to 46 and rows 10 to
// 17, that brings the first window's cells back.
TEST_F(Windows, ClosingInTheWrongOrderLeavesPartsOfTheFirstWindow) {
    PaintBackground();
    const Screen before = TakeScreen();
    WindowRec first = Window(5, 6, 40, 10);
    WindowRec second = Window(20, 10, 40, 8);
    toolkit::OpenWindow(first);
    toolkit::OpenWindow(second);
    toolkit::CloseWindow(first);
    toolkit::CloseWindow(second);

    EXPECT_NE(TakeScreen(), before);
    // Where the two overlap, the second window's save held the first one's cells.
    EXPECT_EQ(console::ReadCell(46, 17).character, 217);  // the first's bottom-right corner
    EXPECT_EQ(console::ReadCell(46, 12).character, 179);  // its right side
    // The second window's top-left corner lay over the first one's cleared inside, so a blank in
    // the text colours returns here.
    EXPECT_EQ(console::ReadCell(20, 10), (console::Cell{' ', console::MakeAttribute(console::White, console::Red)}));
    // Index is (row - 1) * 80 + (column - 1), here row 6 and column 5.
    EXPECT_EQ(console::ReadCell(5, 6), before[5 * 80 + 4]);  // outside the overlap all is back
}

TEST_F(Windows, AWindowWhoseSaveBufferIsHeldIsNotOpenedAgain) {
    struct Case {
        const char* what;
        bool sharedBuffer;  // a second record on the first one's buffer, else the same record again
    } cases[] = {{"the same record", false}, {"a record sharing the buffer", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        console::StartHeadless();
        PaintBackground();
        const Screen before = TakeScreen();
        WindowRec first = Window(5, 6, 40, 10, "First");
        WindowRec second = Window(5, 6, 40, 10, "Second");
        // Holding goes by the buffer's address, so the two records now count as one box even
        // though their titles differ.
        second.SaveBuf = first.SaveBuf;
        WindowRec& again = c.sharedBuffer ? second : first;

        ASSERT_TRUE(toolkit::OpenWindow(first));
        console::WriteText("inside");
        // When both names mean the same record, the two closes are identical calls and only the
        // count of refused opens tells them apart: the first uses up the refusal, the second
        // restores the screen.
        ExpectSecondOpenRefused(
            before, [&] { return toolkit::OpenWindow(again); }, [&] { toolkit::CloseWindow(again); },
            [&] { toolkit::CloseWindow(first); });

        ASSERT_TRUE(toolkit::OpenWindow(again)) << "free again once closed";
        toolkit::CloseWindow(again);
        EXPECT_EQ(TakeScreen(), before);
    }
}

TEST_F(Windows, SaveAndRestoreCopyCellsColumnByColumnAndExactly) {
    PaintBackground();
    // Two columns by two rows at two bytes a cell make 8 bytes.
    std::uint8_t buffer[8] = {};
    toolkit::SaveRect(2, 3, 3, 4, buffer);
    // Both rows of column 2 come before column 3; a row-by-row copy would swap the middle two
    // entries.
    const console::Cell order[] = {console::ReadCell(2, 3), console::ReadCell(2, 4), console::ReadCell(3, 3),
                                   console::ReadCell(3, 4)};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(buffer[2 * i], order[i].character) << i;
        EXPECT_EQ(buffer[2 * i + 1], order[i].attribute) << i;
    }

    const Screen before = TakeScreen();
    console::SetAttribute(0x1E);
    // Overwrites the cells first, so that the comparison below can pass only if RestoreRect wrote
    // them.
    console::ClearWindow();
    toolkit::RestoreRect(2, 3, 3, 4, buffer);
    for (int x = 2; x <= 3; ++x) {
        for (int y = 3; y <= 4; ++y) {
            EXPECT_EQ(console::ReadCell(x, y), before[static_cast<std::size_t>((y - 1) * 80 + x - 1)]);
        }
    }
    // Column 1 lies just outside the rectangle and keeps the cleared blank.
    EXPECT_EQ(console::ReadCell(1, 3), (console::Cell{' ', 0x1E}));

    std::uint8_t untouched[2] = {0xAA, 0xAA};
    // Reversed columns here and reversed rows in the next call: either way no cell is visited and
    // the marker bytes stay.
    toolkit::SaveRect(3, 3, 2, 4, untouched);
    toolkit::SaveRect(2, 4, 3, 3, untouched);
    EXPECT_EQ(untouched[0], 0xAA);
}

// Writing the bottom-right corner at (80, 25) moves the cursor past the last cell and scrolls
// everything up one row. The bottom side ends on row 24, and row 1 shows what was row 2, a
// vertical side.
TEST_F(Windows, FrameEndingAtTheLastCellScrollsTheScreen) {
    toolkit::DrawFrame(1, 1, 80, 25, console::White, console::Blue);
    EXPECT_EQ(console::ReadCell(1, 24).character, 192);
    EXPECT_EQ(console::ReadCell(80, 24).character, 217);
    EXPECT_EQ(console::ReadCell(40, 24).character, 196);
    EXPECT_EQ(console::ReadCell(1, 1).character, 179);  // the top side went up and out
    EXPECT_EQ(console::ReadCell(80, 25).character, ' ');
    EXPECT_EQ(console::GetAttribute(), console::MakeAttribute(console::White, console::Blue));
}

TEST_F(Windows, BackgroundsEightToFifteenActAsZeroToSeven) {
    for (std::uint8_t bg = 8; bg <= 15; ++bg) {
        console::StartHeadless();
        WindowRec w = Window(2, 2, 5, 2);
        w.FrameBg = bg;
        // Runs the text background down from 15 to 8 while the frame's runs up, so the two differ
        // in each case: bg 10 gives 13 here, which act as 2 and 5.
        w.TextBg = static_cast<std::uint8_t>(23 - bg);
        toolkit::OpenWindow(w);
        EXPECT_EQ(console::ReadCell(2, 2).attribute, console::MakeAttribute(console::Yellow, bg - 8)) << int(bg);
        EXPECT_EQ(console::ReadCell(3, 3).attribute, console::MakeAttribute(console::White, 15 - bg)) << int(bg);
    }
}

// Blink added to the foreground must end up as bit 7 of the attribute, with the magenta background
// kept.
TEST_F(Windows, BlinkingFrameForeground) {
    WindowRec w = Window(2, 2, 5, 2);
    w.FrameFg = console::Yellow + console::Blink;
    toolkit::OpenWindow(w);
    EXPECT_EQ(console::ReadCell(2, 2).attribute, console::MakeAttribute(console::Yellow, console::Magenta) | 0x80);
}

}  // namespace
