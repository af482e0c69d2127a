// The screen model through the console's operations, in headless mode.
#include <gtest/gtest.h>

#include <string>

#include "console/console.h"
#include "console/headless.h"

namespace console {
namespace {

// Drives the console's drawing calls and checks the resulting cells, cursor, window and attribute.
// The console functions take no screen argument, so the tests share one state, and SetUp starts
// headless mode before each of them to get back the blank screen the first test describes. Two
// coordinate systems meet here: MoveTo, CursorColumn and CursorRow count from the window's corner,
// while ReadCell, WriteCell and Text count from the screen's. After a SetWindow the same numbers
// therefore name different cells.
class ScreenTest : public ::testing::Test {
protected:
    void SetUp() override { StartHeadless(); }

    // The text of cells x1..x2 of row y, in code page 437 bytes.
    static std::string Text(int x1, int x2, int y) {
        // Columns count from 1 and both ends are included: Text(20, 26, 11) takes 7 bytes from
        // offset 19. x1 must be at least 1, as 0 would turn into a huge unsigned offset.
        return headless::RowBytes(y).substr(static_cast<std::size_t>(x1 - 1),
                                            static_cast<std::size_t>(x2 - x1 + 1));
    }
};

TEST_F(ScreenTest, StartsBlankWithWholeScreenWindow) {
    EXPECT_EQ(GetWindow(), (Window{1, 1, 80, 25}));
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(GetAttribute(), 0x07);
    EXPECT_EQ(ReadCell(80, 25), (Cell{' ', 0x07}));
    EXPECT_TRUE(headless::CursorVisible());
}

TEST_F(ScreenTest, SetWindowIgnoresBadRectangles) {
    SetWindow(10, 5, 40, 15);
    MoveTo(3, 4);
    // Each rectangle breaks one rule: right past 80, bottom past 25, left 0, top 0, right before
    // left, bottom above top. The cursor must survive too, since a SetWindow that succeeds sends
    // it to 1,1.
    const Window bad[] = {
        {1, 1, 81, 25}, {1, 1, 80, 26}, {0, 1, 80, 25}, {1, 0, 80, 25},
        {20, 5, 19, 15}, {10, 9, 40, 8},
    };
    for (const Window& w : bad) {
        SetWindow(w.left, w.top, w.right, w.bottom);
        EXPECT_EQ(GetWindow(), (Window{10, 5, 40, 15})) << w.left << "," << w.top << "," << w.right << "," << w.bottom;
        EXPECT_EQ(CursorColumn(), 3);
        EXPECT_EQ(CursorRow(), 4);
    }
    SetWindow(7, 7, 7, 7);  // one cell is a window
    EXPECT_EQ(GetWindow(), (Window{7, 7, 7, 7}));
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
}

TEST_F(ScreenTest, CursorIsWindowRelativeAndStaysInside) {
    SetWindow(10, 5, 40, 15);
    // 40 - 10 + 1 = 31 columns and 15 - 5 + 1 = 11 rows.
    MoveTo(31, 11);  // the window's last cell
    EXPECT_EQ(headless::CursorScreenColumn(), 40);
    EXPECT_EQ(headless::CursorScreenRow(), 15);
    // A bad move is dropped whole, not clamped: {0, 1} clamped would land on 1,1, but the cursor
    // must stay at 31,11.
    const int outside[][2] = {{0, 1}, {1, 0}, {32, 1}, {1, 12}, {-1, -1}};
    for (const auto& p : outside) {
        MoveTo(p[0], p[1]);
        EXPECT_EQ(CursorColumn(), 31);
        EXPECT_EQ(CursorRow(), 11);
    }
}

TEST_F(ScreenTest, ClearWindowAndClearToEndOfLineUseCurrentAttribute) {
    // One character short of the 2000 cells, because filling the last one would scroll the screen.
    WriteText(std::string(80 * 25 - 1, 'x'));
    SetWindow(11, 6, 20, 8);
    SetAttribute(0x1E);
    ClearWindow();
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 1);
    EXPECT_EQ(Text(10, 21, 6), "x          x");
    EXPECT_EQ(ReadCell(11, 6), (Cell{' ', 0x1E}));
    EXPECT_EQ(Text(11, 20, 9), "xxxxxxxxxx");

    SetWindow(1, 1, 80, 25);
    // Row 2 lies outside the window cleared above, so it still holds x in 0x07. Clearing starts
    // with the cursor's own cell, 75, and leaves 74 alone.
    MoveTo(75, 2);
    SetAttribute(0x40);
    ClearToEndOfLine();
    EXPECT_EQ(Text(74, 80, 2), "x      ");
    EXPECT_EQ(ReadCell(80, 2), (Cell{' ', 0x40}));
    EXPECT_EQ(ReadCell(74, 2).attribute, 0x07);
    EXPECT_EQ(CursorColumn(), 75);
    EXPECT_EQ(Text(1, 80, 3), std::string(80, 'x'));
}

TEST_F(ScreenTest, WritingWrapsAtWindowEdgeAndScrollsTheWindow) {
    WriteText(std::string(80 * 25 - 1, '.'));
    SetWindow(21, 11, 25, 13);  // 5 by 3
    SetAttribute(0x2F);
    // 13 letters in rows of 5 make 5 + 5 + 3, which leaves the cursor in column 4 of the third
    // row.
    WriteText("ABCDEFGHIJKLM");
    EXPECT_EQ(Text(20, 26, 11), ".ABCDE.");
    EXPECT_EQ(Text(20, 26, 12), ".FGHIJ.");
    EXPECT_EQ(Text(20, 26, 13), ".KLM...");  // the rest of row 13 is not written yet
    EXPECT_EQ(CursorColumn(), 4);
    EXPECT_EQ(CursorRow(), 3);
    WriteLine("NO");  // fills row 3, wraps below the last line: scroll; then the line end scrolls again
    // N and O complete the row at 13, and the two scrolls lift it to 11. Rows that scrolling opens
    // are blank in the current attribute, 0x2F.
    EXPECT_EQ(Text(21, 25, 11), "KLMNO");
    EXPECT_EQ(Text(21, 25, 12), "     ");
    EXPECT_EQ(Text(21, 25, 13), "     ");
    EXPECT_EQ(ReadCell(21, 13), (Cell{' ', 0x2F}));
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 3);
    EXPECT_EQ(Text(1, 80, 10), std::string(80, '.'));  // outside the window nothing moved
    EXPECT_EQ(Text(1, 80, 14), std::string(80, '.'));
}

TEST_F(ScreenTest, WritingTheLastCellOfTheScreenScrollsIt) {
    WriteLine("top");
    MoveTo(80, 25);
    WriteText("\xD9");
    EXPECT_EQ(Text(1, 3, 1), "   ");  // "top" scrolled away
    // The scroll comes with the write itself, not with the next character, so the glyph is already
    // on row 24.
    EXPECT_EQ(Text(80, 80, 24), "\xD9");
    EXPECT_EQ(CursorColumn(), 1);
    EXPECT_EQ(CursorRow(), 25);
}

TEST_F(ScreenTest, ControlCharactersMoveTheCursorWithoutWriting) {
    MoveTo(5, 3);
    // a and b go to columns 5 and 6, the backspace returns to 6 and X replaces b. The carriage
    // return puts Y in column 1; the line feed keeps the column, so Z lands in column 2 of row 4.
    WriteText("ab\bX\rY\nZ\a");
    EXPECT_EQ(Text(1, 8, 3), "Y   aX  ");
    EXPECT_EQ(Text(1, 8, 4), " Z      ");
    EXPECT_EQ(headless::BellCount(), 1);
    MoveTo(1, 5);
    WriteText("\b");
    EXPECT_EQ(CursorColumn(), 1);
}

// One call of a colour setter: the attribute set beforehand, the colour passed and the attribute
// expected. The low four bits are the foreground, the next three the background and the top bit is
// blink.
struct AttributeCase {
    std::uint8_t before;
    bool foreground;  // else SetBackground
    // An int, so that negative values and values above 15 reach the setters as they are.
    int colour;
    std::uint8_t after;
};

TEST_F(ScreenTest, SetForegroundAndSetBackgroundChangeTheirBitsOnly) {
    const AttributeCase cases[] = {
        {0x07, true, Yellow, 0x0E},
        {0x9F, true, Blue, 0x11},                 // blink goes off, background kept
        {0x10, true, Yellow + Blink, 0x9E},       // 142: low four bits, blink on
        {0x10, true, 16, 0x90},                   // any value above 15 blinks
        {0x70, true, 31, 0xFF},
        {0x10, true, -2, 0x9E},                   // negative: its byte 254, above 15
        {0x8E, false, Red, 0xCE},                 // blink and foreground kept
        {0x0E, false, LightBlue, 0x1E},           // 9 AND 7 = 1
        {0xFF, false, Black, 0x8F},
        {0x0E, false, -1, 0x7E},                  // its byte 255 AND 7
    };
    for (const AttributeCase& c : cases) {
        SetAttribute(c.before);
        // SetForeground keeps only the background bits, so it decides blink anew: 0x9F with Blue
        // is 0x10 + 1 = 0x11. SetBackground keeps the other five bits: 0x8E with Red is 0x8E +
        // 0x40 = 0xCE.
        if (c.foreground) SetForeground(c.colour); else SetBackground(c.colour);
        EXPECT_EQ(GetAttribute(), c.after) << (c.foreground ? "fg " : "bg ") << c.colour;
    }
    SetAttribute(0x1E);
    WriteText("a");
    EXPECT_EQ(ReadCell(1, 1), (Cell{'a', 0x1E}));
}

TEST_F(ScreenTest, CellsAreCopiedExactlyWithoutMovingTheCursor) {
    SetWindow(30, 10, 50, 20);
    MoveTo(4, 5);
    for (int c = 0; c < 256; ++c) {
        // 80 cells to a row, so 255 lands in column 16 of row 4, outside the window. Character and
        // attribute add up to 255, which takes both through every byte value, and codes such as 7
        // and 13 are stored rather than acted on.
        WriteCell(c % 80 + 1, c / 80 + 1, Cell{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - c)});
    }
    for (int c = 0; c < 256; ++c) {
        EXPECT_EQ(ReadCell(c % 80 + 1, c / 80 + 1), (Cell{static_cast<std::uint8_t>(c), static_cast<std::uint8_t>(255 - c)}));
    }
    WriteCell(81, 1, Cell{'x', 1});
    WriteCell(1, 0, Cell{'x', 1});
    EXPECT_EQ(ReadCell(0, 1), Cell{});
    EXPECT_EQ(CursorColumn(), 4);
    EXPECT_EQ(CursorRow(), 5);
    EXPECT_EQ(GetWindow(), (Window{30, 10, 50, 20}));
}

TEST_F(ScreenTest, DumpsShowGlyphsAndAttributes) {
    SetAttribute(0x1F);
    WriteText("\xC9\xCD\xBB");
    WriteCell(80, 25, Cell{0x00, 0xCE});
    std::string text = headless::ScreenText();
    EXPECT_EQ(text.substr(0, text.find('\n')), "╔═╗" + std::string(77, ' '));
    EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
    // The text ends in a newline, so the search starts one byte before it to find the end of row
    // 24.
    std::string last = text.substr(text.rfind('\n', text.size() - 2) + 1);
    EXPECT_EQ(last, std::string(80, ' ') + "\n");  // character 0 shows blank
    std::string attributes = headless::AttributeText();
    EXPECT_EQ(attributes.substr(0, 8), "1F1F1F07");
    // Each row is 80 cells of two hex digits and a newline, 161 bytes.
    EXPECT_EQ(attributes.size(), 25u * 161u);
    EXPECT_EQ(attributes.substr(attributes.size() - 3), "CE\n");
}

}  // namespace
}  // namespace console
