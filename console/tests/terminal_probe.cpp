// A small full-screen program for the end-to-end test of the terminal
// backend: draws a framed box, then shows the codes of the keys read.
// Rows 10 to 17 show every byte of code page 437, 32 to a row.
// 'q' ends through a run-time stop, 'n' ends normally, 'h' hides the cursor,
// 's' shows it, 'c' clears the line of key codes, 'b' writes character 7,
// 't' sounds a tone of 200 Hz for 150 ms, 'l' one of 18 Hz (too low), 'r'
// writes every cell of the screen anew in colours that change from cell to
// cell (an update of some 20 KB).
#include <string>

#include "console/console.h"
#include "platform/rts/exit.h"
#include "platform/rts/numbers.h"

int main() {
    using namespace console;
    StartTerminal();
    SetBackground(Blue);
    SetForeground(Yellow);
    ClearWindow();
    SetWindow(10, 3, 40, 8);
    SetBackground(Black);
    SetForeground(White);
    WriteText("\xC9" + std::string(29, '\xCD') + "\xBB");
    for (int y = 2; y <= 5; ++y) {
        MoveTo(1, y);
        WriteText("\xBA");
        MoveTo(31, y);
        WriteText("\xBA");
    }
    MoveTo(1, 6);
    WriteText("\xC8" + std::string(29, '\xCD'));
    WriteCell(40, 8, Cell{0xBC, GetAttribute()});
    MoveTo(3, 3);
    SetForeground(LightRed + Blink);
    WriteText(std::string("Gr\xE1\x81" "e \x01 ") + (DisplayKind() == Display::Colour ? "colour" : "mono"));
    for (int b = 0; b < 256; ++b) {
        WriteCell(b % 32 + 1, b / 32 + 10, Cell{static_cast<std::uint8_t>(b), NormalAttribute});
    }
    SetWindow(1, 20, 80, 20);
    SetAttribute(NormalAttribute);
    WriteText("keys:");
    for (;;) {
        std::uint8_t c = ReadKeyCode();
        if (c == 'q') rts::RunError(rts::DivisionByZeroError);
        if (c == 'n') return 0;
        if (c == 'h') SetCursorShape(32, 0);
        if (c == 's') SetCursorShape(6, 7);
        if (c == 'b') WriteText("\a");
        if (c == 't' || c == 'l') {
            StartTone(c == 't' ? 200 : 18);
            Pause(150);
            StopTone();
        }
        if (c == 'r') {
            for (int cell = 0; cell < ScreenWidth * ScreenHeight; ++cell) {
                WriteCell(cell % ScreenWidth + 1, cell / ScreenWidth + 1,
                          Cell{static_cast<std::uint8_t>('A' + cell % 26), static_cast<std::uint8_t>(cell % 128)});
            }
            continue;
        }
        if (c == 'c') {
            ClearWindow();
            WriteText("keys:");
            continue;
        }
        WriteText(" " + rts::DecimalText(c));
    }
}
