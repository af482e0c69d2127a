/*
 * Holds the picture that the backends present, as plain state without input or output. The console
 * functions change it through one shared instance; bells met in a text are counted and returned,
 * so that the caller can ring them. Text positions are relative to the window, while cells are
 * addressed in screen coordinates.
 */
#pragma once
// The screen every backend shares: 80 by 25 cells, the active window, the
// cursor relative to it, the current attribute and the cursor shape.
#include <array>
#include <cstdint>
#include <string_view>

#include "console/console.h"

namespace console {

class ScreenModel {
public:
    ScreenModel() { Reset(); }
    void Reset();

    void SetWindow(int left, int top, int right, int bottom);
    const Window& GetWindow() const { return window_; }
    void ClearWindow();
    void ClearToEndOfLine();
    void MoveTo(int x, int y);
    int CursorColumn() const { return x_; }
    int CursorRow() const { return y_; }
    // With the window's left side at 10, cursor column 1 gives 10 + 1 - 1 = 10.
    int CursorScreenColumn() const { return window_.left + x_ - 1; }
    int CursorScreenRow() const { return window_.top + y_ - 1; }

    void SetForeground(int c);
    void SetBackground(int c);
    std::uint8_t Attribute() const { return attribute_; }
    void SetAttribute(std::uint8_t a) { attribute_ = a; }

    // Writes with wrap and scroll; returns how many bell characters it met.
    int Write(std::string_view text);

    Cell ReadCell(int x, int y) const;
    void WriteCell(int x, int y, Cell cell);

    void SetCursorShape(std::uint8_t first, std::uint8_t last) {
        cursorFirst_ = first;
        cursorLast_ = last;
    }
    std::uint8_t CursorFirstLine() const { return cursorFirst_; }
    std::uint8_t CursorLastLine() const { return cursorLast_; }
    bool CursorVisible() const { return (cursorFirst_ & 0x20) == 0; }

private:
    // Both sides belong to the window, hence the + 1.
    int WindowWidth() const { return window_.right - window_.left + 1; }
    int WindowHeight() const { return window_.bottom - window_.top + 1; }
    // Cells lie row by row: (1,2) is index 80 and (80,25) is 1999, the last. The coordinates must
    // already be on the screen.
    Cell& At(int x, int y) { return cells_[static_cast<std::size_t>((y - 1) * ScreenWidth + (x - 1))]; }
    void BlankRow(int y, int fromX, int toX);
    void LineFeed();

    std::array<Cell, ScreenWidth * ScreenHeight> cells_{};
    Window window_{};
    int x_ = 1;
    int y_ = 1;
    std::uint8_t attribute_ = NormalAttribute;
    std::uint8_t cursorFirst_ = 6;
    std::uint8_t cursorLast_ = 7;
};

}  // namespace console
