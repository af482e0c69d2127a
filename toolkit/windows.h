#pragma once
// Screen windows: saving and restoring screen rectangles, single-line frames
// and the framed window that leaves the screen as it found it.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "platform/rts/short_string.h"

namespace toolkit {

// A screen position or window corner: column and row, from 1.
struct ScreenPoint {
    std::uint8_t X = 0;
    std::uint8_t Y = 0;
};

// A screen rectangle, (x1, y1) its top left and (x2, y2) its bottom right
// cell: a frame, or an area saved and put back.
struct ScreenRect {
    std::uint8_t x1, y1, x2, y2;
};

struct WindowRec {
    std::uint8_t Left = 0;    // screen column of the frame's left side
    std::uint8_t Top = 0;     // screen row of the frame's top side
    std::uint8_t Width = 0;   // inner width
    std::uint8_t Height = 0;  // inner height
    rts::ShortString<60> Title;
    std::uint8_t* SaveBuf = nullptr;  // at least 2 * (Width + 2) * (Height + 2) bytes; not owned
    ScreenPoint SavedMin;             // active window's corners at open time
    ScreenPoint SavedMax;
    std::uint8_t FrameBg = 0;
    std::uint8_t FrameFg = 0;
    std::uint8_t TextFg = 0;
    std::uint8_t TextBg = 0;
    std::uint8_t FieldFg = 0;  // for the application; no window operation reads it
    std::uint8_t FieldBg = 0;
    std::uint8_t SavedX = 0;  // cursor, relative to the active window, at open time
    std::uint8_t SavedY = 0;
};

// Bytes a save buffer needs for the rectangle (x1, y1)-(x2, y2).
constexpr std::size_t SaveBufferSize(int x1, int y1, int x2, int y2) {
    return 2u * static_cast<std::size_t>(x2 - x1 + 1) * static_cast<std::size_t>(y2 - y1 + 1);
}

// Copies the cells of the rectangle (screen coordinates) into buffer, column
// by column, each cell as its character byte then its attribute byte. Nothing
// is copied when x1 > x2 or y1 > y2. The buffer's size is not checked.
void SaveRect(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t* buffer);
// The reverse copy, in the same order.
void RestoreRect(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, const std::uint8_t* buffer);

// Draws a single-line frame in coordinates of the active window and leaves
// fg on bg as the current colours.
void DrawFrame(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t fg, std::uint8_t bg);

// Every box on the screen (window, pull-down, pick list) holds its save
// buffer from its open to its close. Opening a box whose buffer is held, the
// same record again before it was closed or a second record sharing the
// buffer, would overwrite what the first one covers: that open is refused
// with the bad beep and changes nothing, and the close paired with it does
// nothing either. True when the buffer was free and is now held.
bool HoldSaveBuffer(const std::uint8_t* buffer);
// At a box's close: true when it is to put the screen back (and the buffer
// is free again), false for the close paired with a refused open.
bool ReleaseSaveBuffer(const std::uint8_t* buffer);

// The common start of every box: saves the rectangle (x1, y1)-(x2, y2) into
// buffer, draws its frame and title on the whole screen and makes the inside
// the active window. The frame colours stay current.
void OpenFrame(std::uint8_t x1, std::uint8_t y1, std::uint8_t x2, std::uint8_t y2, std::uint8_t* buffer,
               std::uint8_t fg, std::uint8_t bg, std::string_view title);

// The active window's corners, and making such corners the active window.
void GetActiveWindow(ScreenPoint& min, ScreenPoint& max);
void SetActiveWindow(ScreenPoint min, ScreenPoint max);

// Saves what the window covers, draws its frame and title and makes its
// cleared inside the active window. False, after the bad beep and with
// nothing changed, when the window is open already (HoldSaveBuffer).
bool OpenWindow(WindowRec& w);
// Puts back the covered cells, the previous active window and the cursor.
// The colours are not restored.
void CloseWindow(WindowRec& w);

}  // namespace toolkit
