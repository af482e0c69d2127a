/*
 * Draws and runs a framed pull-down menu and a one-row menu bar on the text console. A pull-down
 * is opened, refreshed if its values are to show, asked for a choice and closed; its save buffer
 * is held from opening to closing and gives back the covered screen. Items and values are placed
 * relative to the console window set at opening, so that window must be active whenever they are
 * drawn. Both kinds of menu take their keys from GetKey and keep the highlighted item in Current.
 */
#include "toolkit/menus.h"

#include <string>

#include "console/console.h"
#include "toolkit/beeps.h"
#include "toolkit/key_reader.h"
#include "toolkit/state.h"

namespace toolkit {
namespace {

constexpr char EnabledMark = '*';

struct MenuFrame {
    std::uint8_t x1, y1, x2, y2;
};

// The frame adds one cell on each side of the inside: with Left 10 and Width 20 it spans columns
// 10 to 31, 22 in all. Opening and closing both work the rectangle out here, so position, Width
// and Count must not change in between.
MenuFrame FrameOf(const MenuRec& m) {
    return {m.Left, m.Top, static_cast<std::uint8_t>(m.Left + m.Width + 1),
            static_cast<std::uint8_t>(m.Top + m.Count + 1)};
}

bool Enabled(const MenuRec& m, int i) { return m.Mask.at1(static_cast<std::size_t>(i)) == EnabledMark; }

// Writes text right-aligned in width columns; a longer text is written whole.
void WriteRightAligned(std::string_view text, int width) {
    if (static_cast<int>(text.size()) < width) console::WriteText(std::string(width - text.size(), ' '));
    console::WriteText(text);
}

void WriteItem(const MenuRec& m, int i) {
    console::MoveTo(1, i);
    WriteRightAligned(m.Items[i - 1].view(), m.ItemWidth);
}

void DrawHighlighted(const MenuRec& m, int i) {
    console::SetForeground(m.HighlightFg);
    console::SetBackground(m.HighlightBg);
    WriteItem(m, i);
    console::MoveTo(1, i);
}

// Sets only the background. The caller must have put the foreground back to ItemFg, or the item
// keeps the highlight's colour.
void DrawNormal(const MenuRec& m, int i) {
    console::SetBackground(m.ItemBg);
    WriteItem(m, i);
    console::MoveTo(1, i);
}

// Item 1 is always enabled, and the highlight never starts on a masked item.
void EnsureCurrentEnabled(MenuRec& m) {
    m.Mask.at1(1) = EnabledMark;
    if (!Enabled(m, m.Current)) m.Current = 1;
}

// Every item on ItemBg, in ItemFg or DisabledFg by the mask, then the highlight.
void DrawItems(const MenuRec& m) {
    console::SetBackground(m.ItemBg);
    for (int i = 1; i <= m.Count; ++i) {
        console::SetForeground(Enabled(m, i) ? m.ItemFg : m.DisabledFg);
        WriteItem(m, i);
    }
    console::SetForeground(m.ItemFg);
    DrawHighlighted(m, m.Current);
}

// The value column's texts, each shortened for good to what the column shows.
void DrawValues(MenuRec& m) {
    // Two columns go to the blanks around the value: Width 30 with ItemWidth 15 leaves 13. A
    // 14-character text is then cut to 11 characters plus " >", which fills the 13 exactly.
    const int valueWidth = m.Width - m.ItemWidth - 2;
    for (int i = 1; i <= m.Count; ++i) {
        rts::ShortString<ValueColumnWidth>& text = (*m.Values)[i - 1].Text;
        console::MoveTo(m.ItemWidth + 1, i);
        console::WriteText(' ');
        if (static_cast<int>(text.size()) > valueWidth) {
            std::string cut(text.view().substr(0, valueWidth - 2));
            text = cut + " >";
        }
        WriteRightAligned(text.view(), valueWidth);
        console::WriteText(' ');
    }
}

// Steps cur by one in direction step, wrapping over 1..count, until an
// enabled item is found; item 1 is always enabled.
int NextEnabled(const MenuRec& m, int cur, int step) {
    // The step comes before the test, so with item 1 alone enabled the search goes round once and
    // ends on it again. With Count 5, a step down from 5 gives 6, which wraps to 1.
    do {
        cur += step;
        if (cur < 1) cur = m.Count;
        if (cur > m.Count) cur = 1;
    } while (!Enabled(m, cur));
    return cur;
}

void WriteBarItem(const BarRec& b, int i, std::uint8_t row, std::uint8_t fg, std::uint8_t bg) {
    console::SetForeground(fg);
    console::SetBackground(bg);
    console::MoveTo((i - 1) * BarItemSpacing + 1, row);
    console::WriteText(b.Items[i - 1].view());
}

}  // namespace

bool OpenMenu(MenuRec& m) {
    if (!HoldSaveBuffer(m.SaveBuf)) return false;
    GetActiveWindow(m.SavedMin, m.SavedMax);
    auto [x1, y1, x2, y2] = FrameOf(m);
    OpenFrame(x1, y1, x2, y2, m.SaveBuf, m.FrameFg, m.FrameBg, m.Title);
    console::SetBackground(m.ValueBg);
    // Clearing has to come before the window is widened, or it would wipe the frame's right side
    // too.
    console::ClearWindow();
    // The inside plus the frame's right column, so a full line never wraps.
    console::SetWindow(x1 + 1, y1 + 1, x2, y2 - 1);
    EnsureCurrentEnabled(m);
    DrawItems(m);
    return true;
}

std::uint8_t SelectFromMenu(MenuRec& m) {
    console::SetForeground(m.ItemFg);
    // The mask may have changed since the menu was opened, and NextEnabled needs item 1 enabled
    // for its loop to end.
    EnsureCurrentEnabled(m);
    int cur = m.Current;
    DrawHighlighted(m, cur);
    std::uint8_t result = 0;
    for (bool done = false; !done;) {
        console::SetForeground(m.ItemFg);
        std::uint8_t ch = 0;
        KeyCode key = GetKey(ch);
        switch (key) {
            case KeyEnter:
                result = static_cast<std::uint8_t>(cur);
                done = true;
                break;
            case KeyEsc:
                done = true;
                break;
            case KeyF10:
                // Esc and F10 both return 0; this flag is what tells them apart.
                State().BackToBar = true;
                done = true;
                break;
            case KeyUp:
            case KeyDown:
                DrawNormal(m, cur);
                cur = NextEnabled(m, cur, key == KeyUp ? -1 : 1);
                DrawHighlighted(m, cur);
                break;
            default:
                BadBeep();
        }
    }
    m.Current = static_cast<std::uint8_t>(cur);
    return result;
}

void RefreshMenu(MenuRec& m) {
    bool anyEnabled = false;
    for (int i = 1; i <= m.Count; ++i) anyEnabled = anyEnabled || Enabled(m, i);
    // A mask that enables nothing is taken as no restriction, and all items are enabled before
    // they are drawn.
    if (!anyEnabled) {
        for (int i = 1; i <= m.Count; ++i) m.Mask.at1(static_cast<std::size_t>(i)) = EnabledMark;
    }
    console::SetForeground(m.ValueFg);
    console::SetBackground(m.ValueBg);
    if (m.Values != nullptr) DrawValues(m);
    DrawItems(m);
}

void CloseMenu(MenuRec& m) {
    // When the release is refused, neither the screen nor the active window is touched.
    if (!ReleaseSaveBuffer(m.SaveBuf)) return;
    auto [x1, y1, x2, y2] = FrameOf(m);
    RestoreRect(x1, y1, x2, y2, m.SaveBuf);
    SetActiveWindow(m.SavedMin, m.SavedMax);
}

std::uint8_t SelectFromBar(std::uint8_t row, BarRec& b) {
    const ToolkitState& s = State();
    std::uint8_t attribute = console::GetAttribute();
    console::SetForeground(s.NormalFg);
    console::SetBackground(s.NormalBg);
    console::MoveTo(1, row);
    console::ClearToEndOfLine();
    for (int i = 1; i <= b.Count; ++i) WriteBarItem(b, i, row, s.NormalFg, s.NormalBg);
    int cur = b.Current;
    WriteBarItem(b, cur, row, s.HighlightFg, s.HighlightBg);
    for (;;) {
        std::uint8_t ch = 0;
        KeyCode key = GetKey(ch);
        if (key == KeyEnter) break;
        if (key != KeyLeft && key != KeyRight) {
            BadBeep();
            continue;
        }
        WriteBarItem(b, cur, row, s.NormalFg, s.NormalBg);
        if (key == KeyLeft) {
            cur = cur == 1 ? b.Count : cur - 1;
        } else {
            cur = cur == b.Count ? 1 : cur + 1;
        }
        WriteBarItem(b, cur, row, s.HighlightFg, s.HighlightBg);
    }
    b.Current = static_cast<std::uint8_t>(cur);
    // WriteBarItem leaves the highlight colours set, so the caller's attribute is put back.
    console::SetAttribute(attribute);
    return static_cast<std::uint8_t>(cur);
}

}  // namespace toolkit
