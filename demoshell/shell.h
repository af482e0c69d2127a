#pragma once
// The demo shell's start-up, welcome box, status line and main loop.
namespace demoshell {

inline constexpr const char* StatusLine =
    "<Arrows>-Move  <Enter>-Select/Change  <Esc>-Cancel  F1-Help  F10-Main Menu";

// The start-up report on the plain screen, the data built, the help file
// sought, then the welcome box and the status line on the cleared screen.
void StartUp();
// The welcome box in UserWindow; waits for Enter.
void ShowWelcome();
// The menu bar and its pull-downs, until a confirmed Quit ends the program.
[[noreturn]] void MainLoop();
// Asks "Quit?"; when confirmed closes the help file, goes back to the start
// directory and attribute, clears the screen and ends with exit code 0.
void QuitConfirm();

}  // namespace demoshell
