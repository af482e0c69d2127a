#pragma once
// The keyboard's scan codes (US layout) and what the BIOS makes of them.
#include <cstdint>
#include <optional>

namespace pc {

inline constexpr std::uint8_t ScanEsc = 0x01;
inline constexpr std::uint8_t ScanBackspace = 0x0E;
inline constexpr std::uint8_t ScanTab = 0x0F;
inline constexpr std::uint8_t ScanEnter = 0x1C;
inline constexpr std::uint8_t ScanCtrl = 0x1D;
inline constexpr std::uint8_t ScanLeftShift = 0x2A;
inline constexpr std::uint8_t ScanRightShift = 0x36;
inline constexpr std::uint8_t ScanAlt = 0x38;
inline constexpr std::uint8_t ScanSpace = 0x39;
inline constexpr std::uint8_t ScanCapsLock = 0x3A;
inline constexpr std::uint8_t ScanNumLock = 0x45;
inline constexpr std::uint8_t ScanScrollLock = 0x46;
inline constexpr std::uint8_t ScanUp = 0x48;
inline constexpr std::uint8_t ScanLeft = 0x4B;
inline constexpr std::uint8_t ScanRight = 0x4D;
inline constexpr std::uint8_t ScanDown = 0x50;
inline constexpr std::uint8_t ScanInsert = 0x52;
inline constexpr std::uint8_t ScanDelete = 0x53;

// The bit of the keyboard flag byte a shift key holds, or 0.
std::uint8_t ShiftBitOf(std::uint8_t scan);
// The bit of the keyboard flag byte a lock key toggles, or 0.
std::uint8_t LockBitOf(std::uint8_t scan);
// The word the BIOS stores for a make code (scan code high, character low)
// with the given keyboard flags, or 0 when the key gives nothing.
std::uint16_t KeyWordOf(std::uint8_t scan, std::uint8_t flags);

// How a character is typed: its key and whether Shift is held for it.
struct TypedKey {
    std::uint8_t scan = 0;
    bool shift = false;
    bool ctrl = false;
};
std::optional<TypedKey> KeyForCharacter(std::uint8_t ch);

}  // namespace pc
