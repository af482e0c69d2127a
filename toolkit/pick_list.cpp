/*
 * Draws a pick list as a framed grid and runs the key loop that moves its highlight. OpenPickList
 * claims the save buffer, saves the screen under the box and the active window, then leaves the
 * interior as the window that the item drawing counts its coordinates in. SelectFromPickList
 * therefore needs an open list, and may run repeatedly because the position is kept in Current.
 * ClosePickList undoes the opening, working out the same box again from the list.
 */
#include "toolkit/pick_list.h"

#include <cmath>
#include <string>

#include "console/console.h"
#include "toolkit/beeps.h"
#include "toolkit/key_reader.h"
#include "toolkit/state.h"

namespace toolkit {
namespace {

// Rounds up to whole rows: 7 items in 3 columns give 6 / 3 + 1 = 3. Columns must not be 0.
int RowsOf(const PickList& list) { return (list.Count - 1) / list.Columns + 1; }

// Writes item k at its cell of the interior, right-aligned, and leaves the
// cursor at the start of the cell.
void WriteItem(const PickList& list, int k) {
    const int row = (k - 1) / list.Columns + 1;
    const int column = PickCellWidth * ((k - 1) % list.Columns) + 1;
    const std::string_view text = list.Items[static_cast<std::size_t>(k - 1)].view();
    console::MoveTo(column, row);
    // Items hold at most 13 characters, so the unsigned difference from 14 stays positive and at
    // least one blank separates neighbours.
    console::WriteText(std::string(PickCellWidth - text.size(), ' '));
    console::WriteText(text);
    console::MoveTo(column, row);
}

void Highlight(const PickList& list, int k) {
    console::SetForeground(list.HighlightFg);
    console::SetBackground(list.HighlightBg);
    WriteItem(list, k);
}

void Unhighlight(const PickList& list, int k) {
    console::SetForeground(list.NormalFg);
    console::SetBackground(list.NormalBg);
    WriteItem(list, k);
}

// Up from the first row goes to the lowest row holding an item in the same
// column; Down from the lowest such row to the first row.
int ItemAbove(const PickList& list, int k) {
    if (k > list.Columns) return k - list.Columns;
    // Only the last row can be short, so one step back is enough. With 7 items in 3 columns, Up
    // from 2 tries 2 * 3 + 2 = 8, which is beyond 7, and lands on 5.
    int lowest = (RowsOf(list) - 1) * list.Columns + k;
    return lowest > list.Count ? lowest - list.Columns : lowest;
}

int ItemBelow(const PickList& list, int k) {
    if (k <= list.Count - list.Columns) return k + list.Columns;
    return (k - 1) % list.Columns + 1;
}

// The column of a title centred on the top side from x1 to x2: half the
// spare width, a half rounded up, also when the title is the wider.
int TitleColumn(int x1, int x2, std::size_t length) {
    const int spare = x2 - x1 - static_cast<int>(length);
    // The floor matters for a negative spare width, where integer division would round towards
    // zero: -4 gives floor(-1.5) = -2, not -1.
    return x1 + static_cast<int>(std::floor((spare + 1) / 2.0));
}

}  // namespace

ScreenRect PickListBox(const PickList& list) {
    return {list.Left, list.Top, static_cast<std::uint8_t>(list.Left + PickCellWidth * list.Columns + 2),
            static_cast<std::uint8_t>(list.Top + RowsOf(list) + 1)};
}

bool OpenPickList(PickList& list) {
    // Must come before SaveRect: saving again for a box already open would overwrite the
    // background with the box itself.
    if (!HoldSaveBuffer(list.SaveBuf)) return false;
    if (list.Current < 1 || list.Current > list.Count) list.Current = 1;
    auto [x1, y1, x2, y2] = PickListBox(list);
    SaveRect(x1, y1, x2, y2, list.SaveBuf);
    GetActiveWindow(list.SavedMin, list.SavedMax);
    // The frame and title use screen coordinates, so the window is the full screen until they are
    // drawn.
    console::SetWindow(1, 1, console::ScreenWidth, console::ScreenHeight);
    DrawFrame(x1, y1, x2, y2, list.FrameFg, list.FrameBg);
    if (!list.Title.empty()) {
        console::MoveTo(TitleColumn(x1, x2, list.Title.size()), y1);
        console::WriteText(list.Title.view());
    }
    console::SetWindow(x1 + 1, y1 + 1, x2 - 1, y2 - 1);
    console::SetForeground(list.NormalFg);
    console::SetBackground(list.NormalBg);
    console::ClearWindow();
    for (int k = 1; k <= list.Count; ++k) WriteItem(list, k);
    Highlight(list, list.Current);
    return true;
}

std::uint8_t SelectFromPickList(PickList& list) {
    int k = list.Current;
    Highlight(list, k);
    for (;;) {
        std::uint8_t ch = 0;
        const KeyCode key = GetKey(ch);
        int next = k;
        switch (key) {
            case KeyEnter:
                list.Current = static_cast<std::uint8_t>(k);
                return list.Current;
            case KeyF10:
                State().BackToBar = true;
                [[fallthrough]];
            case KeyEsc:
                list.Current = static_cast<std::uint8_t>(k);
                return 0;
            case KeyLeft:
                next = k == 1 ? list.Count : k - 1;
                break;
            case KeyRight:
                next = k == list.Count ? 1 : k + 1;
                break;
            case KeyUp:
                next = ItemAbove(list, k);
                break;
            case KeyDown:
                next = ItemBelow(list, k);
                break;
            case KeyHome:
                next = 1;
                break;
            case KeyEnd:
                next = list.Count;
                break;
            default:
                BadBeep();
                // Goes straight to the next key, so a refused key redraws nothing.
                continue;
        }
        Unhighlight(list, k);
        k = next;
        Highlight(list, k);
    }
}

void ClosePickList(PickList& list) {
    if (!ReleaseSaveBuffer(list.SaveBuf)) return;
    // Left, Top, Count and Columns must be as they were at opening, or another rectangle would be
    // restored.
    auto [x1, y1, x2, y2] = PickListBox(list);
    RestoreRect(x1, y1, x2, y2, list.SaveBuf);
    SetActiveWindow(list.SavedMin, list.SavedMax);
}

}  // namespace toolkit
