/*
 * Keeps a text screen in memory as cells of character and attribute, with no terminal output of
 * its own. Written text lands at a cursor counted from 1 within the current window, which also
 * bounds wrapping, scrolling and clearing. ReadCell and WriteCell instead take whole-screen
 * positions and leave the cursor alone.
 */
#include "console/internal/screen_model.h"

#include <algorithm>

namespace console {

void ScreenModel::Reset() {
    cells_.fill(Cell{});
    window_ = Window{};
    x_ = y_ = 1;
    attribute_ = NormalAttribute;
    cursorFirst_ = 6;
    cursorLast_ = 7;
}

void ScreenModel::SetWindow(int left, int top, int right, int bottom) {
    // A refused window changes nothing: the old one stays and the cursor does not go home.
    if (right < left || bottom < top) return;
    if (left < 1 || top < 1 || right > ScreenWidth || bottom > ScreenHeight) return;
    window_ = Window{left, top, right, bottom};
    x_ = y_ = 1;
}

void ScreenModel::BlankRow(int y, int fromX, int toX) {
    for (int x = fromX; x <= toX; ++x) At(x, y) = Cell{' ', attribute_};
}

void ScreenModel::ClearWindow() {
    for (int y = window_.top; y <= window_.bottom; ++y) BlankRow(y, window_.left, window_.right);
    x_ = y_ = 1;
}

void ScreenModel::ClearToEndOfLine() {
    BlankRow(CursorScreenRow(), CursorScreenColumn(), window_.right);
}

void ScreenModel::MoveTo(int x, int y) {
    if (x < 1 || y < 1 || x > WindowWidth() || y > WindowHeight()) return;
    x_ = x;
    y_ = y;
}

void ScreenModel::SetForeground(int c) {
    // Outside 0 to 15 the low four bits give the colour and bit 7 turns blink on: 20 becomes 84h.
    // A plain colour turns blink off, since the mask 70h keeps only the background.
    int foreground = c >= 0 && c <= 15 ? c : (c & 0x0F) | 0x80;
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x70) | foreground);
}

void ScreenModel::SetBackground(int c) {
    attribute_ = static_cast<std::uint8_t>((attribute_ & 0x8F) | ((c & 7) << 4));
}

void ScreenModel::LineFeed() {
    if (y_ < WindowHeight()) {
        ++y_;
        return;
    }
    // Copying from the top down reads each row before it is overwritten. The cursor's column stays
    // as it was.
    for (int y = window_.top; y < window_.bottom; ++y) {
        std::copy_n(&At(window_.left, y + 1), WindowWidth(), &At(window_.left, y));
    }
    BlankRow(window_.bottom, window_.left, window_.right);
}

int ScreenModel::Write(std::string_view text) {
    int bells = 0;
    for (char ch : text) {
        auto c = static_cast<std::uint8_t>(ch);
        switch (c) {
            case 7: ++bells; break;
            case 8: if (x_ > 1) --x_; break;
            case 10: LineFeed(); break;
            case 13: x_ = 1; break;
            default:
                At(CursorScreenColumn(), CursorScreenRow()) = Cell{c, attribute_};
                            // The wrap comes at once, so filling the window's bottom right cell
                            // scrolls it.
                            if (++x_ > WindowWidth()) {
                    x_ = 1;
                    LineFeed();
                }
        }
    }
    return bells;
}

Cell ScreenModel::ReadCell(int x, int y) const {
    if (x < 1 || y < 1 || x > ScreenWidth || y > ScreenHeight) return Cell{};
    return cells_[static_cast<std::size_t>((y - 1) * ScreenWidth + (x - 1))];
}

void ScreenModel::WriteCell(int x, int y, Cell cell) {
    if (x < 1 || y < 1 || x > ScreenWidth || y > ScreenHeight) return;
    At(x, y) = cell;
}

}  // namespace console
