#pragma once
// What the BIOS makes of the keyboard's scan codes (platform/keys/keys.h),
// on the US layout.
#include <cstdint>
#include <optional>

#include "platform/keys/keys.h"
#include "platform/pc/keyboard.h"

namespace pc {

// The bit of the keyboard flag byte a shift key holds, or 0.
std::uint8_t ShiftBitOf(std::uint8_t scan);
// The bit of the keyboard flag byte a lock key toggles, or 0.
std::uint8_t LockBitOf(std::uint8_t scan);
// The word the BIOS stores for a make code (scan code high, character low)
// with the given keyboard flags, or 0 when the key gives nothing.
std::uint16_t KeyWordOf(std::uint8_t scan, std::uint8_t flags);

// The digit a key of the numeric keypad bears, or nothing for another key.
std::optional<std::uint8_t> KeypadDigitOf(std::uint8_t scan);

// How a character is typed: its key, with Shift or Ctrl held for it; a
// character of 80h and up, which has no key, as its code on the numeric
// keypad with Alt held.
std::optional<KeyStroke> KeyForCharacter(std::uint8_t ch);

}  // namespace pc
