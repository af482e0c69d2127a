/*
 * Opens and closes framed boxes by copying the covered cells into a buffer supplied by the caller
 * and copying them back later. Opening claims the buffer, records cursor and active window, saves
 * the cells, draws the frame and then clears the inside; closing releases the claim and undoes the
 * rest except the colours. The claims live in the shared State() list, keyed by buffer address, so
 * a buffer must stay at the same address from open to close.
 */
#include "toolkit/windows.h"

#include <algorithm>
#include <vector>

#include "console/console.h"
#include "toolkit/beeps.h"
#include "toolkit/state.h"

namespace toolkit {
namespace {

// Single-line box characters of code page 437.
constexpr char Horizontal = static_cast<char>(196);
constexpr char Vertical = static_cast<char>(179);
constexpr char TopLeft = static_cast<char>(218);
constexpr char TopRight = static_cast<char>(191);
constexpr char BottomLeft = static_cast<char>(192);
constexpr char BottomRight = static_cast<char>(217);

// Coordinates are relative to the active window. Writing also advances the cursor, so a character
// put in the window's last cell scrolls it.
void PutAt(int x, int y, char c) {
    console::MoveTo(x, y);
    console::WriteText(c);
}

// Half of n rounded to the nearest whole number, halves away from zero.
int HalfRoundedAway(int n) { return n >= 0 ? (n + 1) / 2 : -((1 - n) / 2); }

struct FrameCorners {
    std::uint8_t x1, y1, x2, y2;
};

// The frame of a window; the far sides are 8-bit sums, as stored.
FrameCorners FrameOf(const WindowRec& w) {
    // The casts wrap at 256: Left 200 with Width 60 gives 261, stored as 5. The right side is then
    // left of the left side, and SaveRect copies nothing.
    return {w.Left, w.Top, static_cast<std::uint8_t>(w.Left + w.Width + 1),
            static_cast<std::uint8_t>(w.Top + w.Height + 1)};
}

// Writes title centred on the top side of the frame from x1 to x2 on row y1;
// an empty title writes nothing.
void WriteFrameTitle(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::string_view title) {
    if (title.empty()) return;
    // The length is cast to int to keep the difference signed; a title wider than the frame needs
    // a negative offset.
    int h = HalfRoundedAway(x2 - x1 - static_cast<int>(title.size()));
    console::MoveTo(x1 + h, y1);
    console::WriteText(title);
}

// Compares addresses, not contents. The iterator is good only until the list next grows or loses
// an entry.
std::vector<HeldSaveBuffer>::iterator FindHeld(const std::uint8_t* buffer) {
    std::vector<HeldSaveBuffer>& held = State().HeldSaveBuffers;
    return std::find_if(held.begin(), held.end(), [buffer](const HeldSaveBuffer& h) { return h.buffer == buffer; });
}

}  // namespace

void SaveRect(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t* buffer) {
    // The counters are int because an 8-bit one could never exceed a limit of 255 and the loop
    // would not end.
    for (int x = x1; x <= x2; ++x) {
        for (int y = y1; y <= y2; ++y) {
            console::Cell cell = console::ReadCell(x, y);
            *buffer++ = cell.character;
            *buffer++ = cell.attribute;
        }
    }
}

void RestoreRect(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, const std::uint8_t* buffer) {
    for (int x = x1; x <= x2; ++x) {
        for (int y = y1; y <= y2; ++y) {
            console::Cell cell;
            cell.character = *buffer++;
            cell.attribute = *buffer++;
            console::WriteCell(x, y, cell);
        }
    }
}

void DrawFrame(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t fg, std::uint8_t bg) {
    console::SetForeground(fg);
    console::SetBackground(bg);
    for (int x = x1 + 1; x <= x2 - 1; ++x) {
        PutAt(x, y1, Horizontal);
        PutAt(x, y2, Horizontal);
    }
    for (int y = y1 + 1; y <= y2 - 1; ++y) {
        PutAt(x1, y, Vertical);
        PutAt(x2, y, Vertical);
    }
    // Corners come last, the bottom right one after the others: if it scrolls the window, the
    // finished frame moves up as a whole.
    PutAt(x1, y1, TopLeft);
    PutAt(x2, y1, TopRight);
    PutAt(x1, y2, BottomLeft);
    PutAt(x2, y2, BottomRight);
}

bool HoldSaveBuffer(const std::uint8_t* buffer) {
    auto it = FindHeld(buffer);
    if (it == State().HeldSaveBuffers.end()) {
        State().HeldSaveBuffers.push_back({buffer, 0});
        return true;
    }
    // Counts refusals so that closes can be paired: open, refused open, close, close takes the
    // count 0, 1, 0, and the last close frees the buffer.
    ++it->refusedOpens;
    BadBeep();
    return false;
}

bool ReleaseSaveBuffer(const std::uint8_t* buffer) {
    auto it = FindHeld(buffer);
    if (it == State().HeldSaveBuffers.end()) return true;  // not held: the buffer's cells go back as they are
    if (it->refusedOpens > 0) {
        --it->refusedOpens;
        return false;
    }
    State().HeldSaveBuffers.erase(it);
    return true;
}

void OpenFrame(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t* buffer,
               std::uint8_t fg, std::uint8_t bg, std::string_view title) {
    // Must come before any drawing, or the buffer would hold the frame instead of what it covers.
    SaveRect(x1, y1, x2, y2, buffer);
    // With the whole screen active, the window-relative coordinates used for drawing equal screen
    // coordinates.
    console::SetWindow(1, 1, console::ScreenWidth, console::ScreenHeight);
    DrawFrame(x1, y1, x2, y2, fg, bg);
    WriteFrameTitle(x1, y1, x2, title);
    console::SetWindow(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
}

void GetActiveWindow(ScreenPoint& min, ScreenPoint& max) {
    console::Window active = console::GetWindow();
    min = {static_cast<std::uint8_t>(active.left), static_cast<std::uint8_t>(active.top)};
    max = {static_cast<std::uint8_t>(active.right), static_cast<std::uint8_t>(active.bottom)};
}

void SetActiveWindow(ScreenPoint min, ScreenPoint max) { console::SetWindow(min.X, min.Y, max.X, max.Y); }

bool OpenWindow(WindowRec& w) {
    // Comes before any write to w: reopening a record that is still open would otherwise replace
    // the cursor and window its close has to restore.
    if (!HoldSaveBuffer(w.SaveBuf)) return false;
    // Cursor and active window are read before OpenFrame, which changes both.
    w.SavedX = static_cast<std::uint8_t>(console::CursorColumn());
    w.SavedY = static_cast<std::uint8_t>(console::CursorRow());
    GetActiveWindow(w.SavedMin, w.SavedMax);

    auto [x1, y1, x2, y2] = FrameOf(w);
    OpenFrame(x1, y1, x2, y2, w.SaveBuf, w.FrameFg, w.FrameBg, w.Title);
    // Replaces the frame colours OpenFrame left current, so that the clearing below uses the text
    // colours.
    console::SetBackground(w.TextBg);
    console::SetForeground(w.TextFg);
    console::ClearWindow();
    return true;
}

void CloseWindow(WindowRec& w) {
    if (!ReleaseSaveBuffer(w.SaveBuf)) return;
    // The rectangle is worked out again from the record, so position and size must not change
    // while the window is open.
    auto [x1, y1, x2, y2] = FrameOf(w);
    RestoreRect(x1, y1, x2, y2, w.SaveBuf);
    SetActiveWindow(w.SavedMin, w.SavedMax);
    // Follows the window change because the saved cursor is relative to the restored window.
    console::MoveTo(w.SavedX, w.SavedY);
}

}  // namespace toolkit
