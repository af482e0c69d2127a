#pragma once
// Pick lists: up to 50 short texts in a framed grid of columns and rows, one
// of them highlighted, chosen with the arrow keys and Enter.
#include <array>
#include <cstdint>

#include "platform/rts/short_string.h"
#include "toolkit/windows.h"

namespace toolkit {

inline constexpr int MaxPickItems = 50;
inline constexpr int PickCellWidth = 14;  // each item is right-aligned in a cell this wide

struct PickList {
    std::array<rts::ShortString<13>, MaxPickItems> Items;  // item k is Items[k - 1]
    std::uint16_t Count = 0;   // items in use, 1..MaxPickItems
    std::uint8_t Columns = 1;  // items per row
    std::uint8_t Current = 1;  // highlighted item, kept between calls
    std::uint8_t Top = 0;      // screen row of the top frame line
    std::uint8_t Left = 0;     // screen column of the left frame line
    rts::ShortString<60> Title;  // centred in the top frame line; empty for none
    // 2 bytes for every cell of the box (see PickListBox); not owned.
    std::uint8_t* SaveBuf = nullptr;
    ScreenPoint SavedMin;  // active window's corners at open time
    ScreenPoint SavedMax;
    std::uint8_t FrameBg = 0;
    std::uint8_t FrameFg = 0;
    std::uint8_t HighlightFg = 0;
    std::uint8_t HighlightBg = 0;
    std::uint8_t NormalBg = 0;
    std::uint8_t NormalFg = 0;
};

// The box of a list in screen coordinates, frame included: 14 columns per
// item column plus one, and one row per Columns items. The far sides are
// 8-bit sums, as stored.
ScreenRect PickListBox(const PickList& list);

// Saves what the box covers, draws it with its title and items and highlights
// Current (item 1 when Current is 0 or beyond Count). The interior becomes
// the active window. False, after the bad beep and with nothing changed, when
// the list is open already (HoldSaveBuffer).
bool OpenPickList(PickList& list);
// Lets the user move the highlight from Current and returns the chosen item,
// or 0 after Esc or F10 (F10 also sets BackToBar). The highlighted item is
// stored back into Current either way.
std::uint8_t SelectFromPickList(PickList& list);
// Puts back what the box covered and the previous active window. The colours
// are not restored.
void ClosePickList(PickList& list);

}  // namespace toolkit
