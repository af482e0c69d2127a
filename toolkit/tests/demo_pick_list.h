#pragma once
// A pick list placed at row 13, column 1 as the demo places its lists, in
// colours that tell frame, items and highlight apart.
#include "console/console.h"
#include "console/headless.h"
#include "toolkit/pick_list.h"

namespace toolkit_test {

inline void PlaceAsTheDemo(toolkit::PickList& list, int columns) {
    list.Columns = static_cast<std::uint8_t>(columns);
    list.Top = 13;
    list.Left = 1;
    list.FrameBg = console::Blue;
    list.FrameFg = console::Yellow;
    list.HighlightFg = console::White;
    list.HighlightBg = console::Red;
    list.NormalBg = console::Cyan;
    list.NormalFg = console::Black;
}

inline constexpr std::uint8_t PickHighlight = console::MakeAttribute(console::White, console::Red);
inline constexpr std::uint8_t PickNormal = console::MakeAttribute(console::Black, console::Cyan);

// The two ways out of a list without a choice: Esc, and F10 back to the bar.
struct WayOut {
    bool f10;
    void Push() const {
        if (f10) {
            console::headless::PushExtendedKey(keys::ExtendedF10);
        } else {
            console::headless::PushKeys("\x1b");
        }
    }
};
inline constexpr WayOut WaysOut[] = {{false}, {true}};

}  // namespace toolkit_test
