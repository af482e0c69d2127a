#pragma once
// Beeps, simple key waits that read the console directly (no key codes, no
// help), and the text cursor switched off and on.
#include <bitset>
#include <cstdint>
#include <string_view>

namespace toolkit {

// A set of 8-bit characters.
using CharSet = std::bitset<256>;
CharSet MakeCharSet(std::string_view chars);

// 700 Hz for 30 ms.
void GoodBeep();
// 200 Hz for 150 ms: the answer to every refused key.
void BadBeep();

// Read characters until Enter (13) or Esc (27); every other character,
// including each half of an extended key, gets a bad beep.
void WaitForEnter();
void WaitForEsc();

// Reads characters, upper-cased, until one is in allowed; the accepted one is
// left in ch. A refused extended key is read whole and counts as character 255,
// so a set holding 255 accepts any extended key after one bad beep.
void ReadKeyFromSet(const CharSet& allowed, std::uint8_t& ch);

void HideCursor();
// The cursor shape CursorStart..CursorEnd of the toolkit state.
void ShowCursor();

}  // namespace toolkit
