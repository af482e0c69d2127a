#pragma once
// Menus: the framed pull-down with masked items and an optional value column,
// and the menu bar on one screen row.
#include <array>
#include <cstdint>

#include "platform/rts/short_string.h"
#include "toolkit/windows.h"

namespace toolkit {

inline constexpr int MaxMenuItems = 11;
inline constexpr int MaxBarItems = 6;
inline constexpr int BarItemSpacing = 13;  // bar items start at columns 1, 14, 27, ...
// The widest text of a value column; field entry edits a wider one in EntryWindow.
inline constexpr int ValueColumnWidth = 14;

// The kind of value a field edits; NoField for an item that edits none.
enum FieldKind : std::uint8_t {
    NoField = 0,
    RealField = 1,
    IntegerField = 2,  // 16-bit signed
    LongIntField = 3,  // 32-bit signed
    StringField = 4,
};

// One line of a pull-down's value column.
struct ValueEntry {
    rts::ShortString<ValueColumnWidth> Text;  // the value as shown
    FieldKind Kind = NoField;                 // the field kind the item edits, read by field entry
    std::uint8_t MaxLen = 0;    // the longest text field entry accepts for it
};

using ValueColumn = std::array<ValueEntry, MaxMenuItems>;

struct MenuRec {
    std::array<rts::ShortString<15>, MaxMenuItems> Items;
    // Character i is "*" when item i is enabled. Characters 1..Count are read
    // whatever the string's length.
    rts::ShortString<MaxMenuItems> Mask;
    std::uint8_t Count = 0;    // items in use, 1..MaxMenuItems
    std::uint8_t Current = 1;  // highlighted item, 1..Count
    std::uint8_t Left = 0;     // screen column of the frame's left side
    std::uint8_t Top = 0;      // screen row of the frame's top side
    std::uint8_t Width = 0;    // inner width
    std::uint8_t ItemWidth = 0;  // items are right-aligned in this many columns
    std::uint8_t FrameBg = 0;
    std::uint8_t FrameFg = 0;
    std::uint8_t ItemFg = 0;
    std::uint8_t DisabledFg = 0;
    std::uint8_t HighlightBg = 0;
    std::uint8_t HighlightFg = 0;
    std::uint8_t ItemBg = 0;
    std::uint8_t ValueBg = 0;  // also the whole inside when the box opens
    std::uint8_t ValueFg = 0;
    rts::ShortString<60> Title;
    std::uint8_t* SaveBuf = nullptr;  // at least 2 * (Width + 2) * (Count + 2) bytes; not owned
    ValueColumn* Values = nullptr;    // none for a menu without values; not owned
    ScreenPoint SavedMin;             // active window's corners at open time
    ScreenPoint SavedMax;
};

struct BarRec {
    std::array<rts::ShortString<13>, MaxBarItems> Items;
    std::uint16_t Count = 0;   // items in use, 1..MaxBarItems
    std::uint8_t Current = 1;  // highlighted item
};

// Saves what the box covers and draws it with its items and highlight, but
// not its value column. False, after the bad beep and with nothing changed,
// when the menu is open already (HoldSaveBuffer).
bool OpenMenu(MenuRec& m);
// Lets the user move the highlight over the enabled items and returns the
// chosen item, or 0 after Esc or F10 (F10 also sets BackToBar). The
// highlighted item is stored back into Current.
std::uint8_t SelectFromMenu(MenuRec& m);
// Redraws the value column (when there is one) and every item. A value text
// longer than the column is shortened for good to what the column shows.
void RefreshMenu(MenuRec& m);
// Puts back what the box covered and the previous active window.
void CloseMenu(MenuRec& m);
// Draws the bar on a screen row and returns the item chosen with Enter; the
// bar cannot be left without a choice.
std::uint8_t SelectFromBar(std::uint8_t row, BarRec& b);

}  // namespace toolkit
