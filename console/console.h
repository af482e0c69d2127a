#pragma once
// The text console: an 80 by 25 screen of cells (a character byte of code
// page 437 and an attribute byte), an active window, a cursor relative to it,
// a current attribute, keys read as a character or as 0 followed by an
// extended code, tones and the cursor shape.
//
// One screen model serves three modes, chosen once at start-up:
//   - line mode (the default before any Start call): WriteText and WriteLine
//     also go to standard output, lines ending in CR LF; keys and lines are
//     read from standard input;
//   - terminal mode: the screen is shown in the terminal, keys are decoded
//     from what the terminal sends;
//   - headless mode, for tests: keys come from a script, tones are recorded
//     on a virtual clock, the screen is read back (console/headless.h).
//
// Texts are code page 437 bytes in every mode; only the terminal shows them
// as Unicode.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/keys/keys.h"

namespace console {

inline constexpr int ScreenWidth = 80;
inline constexpr int ScreenHeight = 25;

// Colours 0..15; backgrounds use 0..7. Blink added to a foreground (any value
// above 15) makes it blink.
inline constexpr std::uint8_t Black = 0;
inline constexpr std::uint8_t Blue = 1;
inline constexpr std::uint8_t Green = 2;
inline constexpr std::uint8_t Cyan = 3;
inline constexpr std::uint8_t Red = 4;
inline constexpr std::uint8_t Magenta = 5;
inline constexpr std::uint8_t Brown = 6;
inline constexpr std::uint8_t LightGray = 7;
inline constexpr std::uint8_t DarkGray = 8;
inline constexpr std::uint8_t LightBlue = 9;
inline constexpr std::uint8_t LightGreen = 10;
inline constexpr std::uint8_t LightCyan = 11;
inline constexpr std::uint8_t LightRed = 12;
inline constexpr std::uint8_t LightMagenta = 13;
inline constexpr std::uint8_t Yellow = 14;
inline constexpr std::uint8_t White = 15;
inline constexpr std::uint8_t Blink = 128;

// Attribute byte: bits 0-3 foreground, 4-6 background, 7 blink.
inline constexpr std::uint8_t MakeAttribute(std::uint8_t fg, std::uint8_t bg) {
    return static_cast<std::uint8_t>((fg & 0x0F) | ((bg & 0x07) << 4));
}
inline constexpr std::uint8_t NormalAttribute = MakeAttribute(LightGray, Black);

// Key characters. An extended key gives 0 and then its extended code
// (keys::Extended..., platform/keys/keys.h).
inline constexpr std::uint8_t KeyCharBackspace = 8;
inline constexpr std::uint8_t KeyCharTab = 9;
inline constexpr std::uint8_t KeyCharEnter = 13;
inline constexpr std::uint8_t KeyCharEsc = 27;

// A character typed that is no key of code page 437 (such as a euro sign): an
// extended key no PC key gives, so a dialogue refuses it with its bad beep.
inline constexpr std::uint8_t ExtendedUnknownCharacter = 255;

struct Cell {
    std::uint8_t character = ' ';
    std::uint8_t attribute = NormalAttribute;
    bool operator==(const Cell&) const = default;
};

// A screen rectangle in screen coordinates, from 1.
struct Window {
    int left = 1;
    int top = 1;
    int right = ScreenWidth;
    int bottom = ScreenHeight;
    bool operator==(const Window&) const = default;
};

enum class Display : std::uint8_t {
    Monochrome,  // video mode 7, screen memory at segment B000h
    Colour,      // screen memory at segment B800h
};

// ---- Start-up -------------------------------------------------------------
// Each start resets the screen model: blank cells in LightGray on Black, the
// whole screen as the window, the cursor at (1,1), the attribute LightGray on
// Black, the cursor visible.

// Line mode; also the mode in effect before any Start call.
void StartLineMode();

// Terminal mode (declared here, built in the console library with the
// terminal backend). Needs standard input and output to be a terminal; when
// they are not, writes a message on standard error and ends the program with
// exit code 1. The terminal is given back on every way out: a normal end, a
// stop (rts::Halt, rts::RunError: the message comes after the terminal is
// restored), and SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGPIPE, SIGALRM, SIGUSR1,
// SIGUSR2, SIGVTALRM, SIGPROF, SIGXCPU and SIGIO (exit status 128 + signal).
// A terminal whose type is not known, or that cannot place the cursor
// (TERM=dumb), is refused the same way. A terminal without colours, or
// NO_COLOR set in the environment, gives the monochrome display kind. While
// the terminal is smaller than 80 by 25 a message asks for a larger one and
// the program waits until it is. A lone ESC is the Esc key once no more
// bytes came for ESCDELAY milliseconds (EscapeDelayMs, console/key_decoder.h).
// The screen is written in the character set of the locale (LC_ALL, LC_CTYPE,
// LANG; UTF-8 when none is named): in one that is not UTF-8, frames come from
// the terminal's line-drawing set and glyphs the set lacks are shown as the
// nearest ASCII character; keys are read in that set too.
void StartTerminal();

// Headless mode for tests; see console/headless.h for its controls.
void StartHeadless(Display kind = Display::Colour);

// ---- Window and cursor ----------------------------------------------------

// Makes the rectangle the active window and moves the cursor to its (1,1).
// Ignored when right < left, bottom < top, or a side lies outside the screen.
void SetWindow(int left, int top, int right, int bottom);
Window GetWindow();

// Blanks the window in the current attribute; cursor to (1,1).
void ClearWindow();
// Blanks from the cursor to the window's right edge; the cursor stays.
void ClearToEndOfLine();

// Window-relative, from 1. A position outside the window is ignored.
void MoveTo(int x, int y);
int CursorColumn();
int CursorRow();

// ---- Attribute ------------------------------------------------------------

// c up to 15: foreground c, blink off; above 15: foreground c's low four
// bits, blink on. The background is kept.
void SetForeground(int c);
// Background bits 4-6 become c AND 7; foreground and blink are kept.
void SetBackground(int c);
std::uint8_t GetAttribute();
void SetAttribute(std::uint8_t attribute);

// ---- Writing --------------------------------------------------------------

// Writes at the cursor in the current attribute. After the window's right
// edge the cursor wraps to the next line; below the window's last line the
// window scrolls up one line (the new line blank in the current attribute).
// Control characters act as on the PC console: 7 sounds the bell, 8 moves
// one column back (not beyond column 1), 10 goes down a line (scrolling),
// 13 goes to column 1; none of them is put on the screen.
void WriteText(std::string_view text);
void WriteText(char character);
// WriteText, then a line end (column 1 of the next line, scrolling).
void WriteLine(std::string_view text = {});

// ---- Keys -----------------------------------------------------------------

// Waits for a key. An ordinary key gives its character; an extended key
// gives 0 and, on the next call, its extended code.
// Headless: when the script has no key left, see headless::SetKeysExhaustedHandler.
// Line mode: bytes of standard input as they come; at the end of input the
// run stops with run-time error 100 (read past the end).
std::uint8_t ReadKeyCode();
// A key, or the second half of an extended one, is ready.
bool KeyWaiting();

// Reads one line: line mode from standard input (CR LF or LF ends it);
// terminal and headless mode from the keys, echoing them, until Enter.
// Returns false at the end of input (headless: when the script runs out).
bool ReadLine(std::string& line);

// ---- Sound, time, cursor, display -----------------------------------------

// Speaker on at hz (below 19 Hz ignored), off. The terminal rings its bell.
void StartTone(int hz);
void StopTone();
// Waits ms milliseconds (headless: advances the virtual clock).
void Pause(int ms);

// Cursor scan lines; a first line with bit 5 set (32) hides the cursor.
void SetCursorShape(std::uint8_t first, std::uint8_t last);

Display DisplayKind();

// ---- Cells ----------------------------------------------------------------

// One cell of the visible screen, screen coordinates from 1; the cursor does
// not move and nothing scrolls. Outside the screen ReadCell gives a blank
// cell and WriteCell does nothing.
Cell ReadCell(int x, int y);
void WriteCell(int x, int y, Cell cell);

}  // namespace console
