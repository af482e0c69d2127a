#pragma once
// The PC keyboard's vocabulary, shared by the console and the simulated PC:
//   - Scan...: the scan code a key sends from the keyboard when it goes down
//     (its make code; the break code when it comes up is the same with bit 7
//     set), on the US layout;
//   - Extended...: the code the BIOS gives for a key without a character (in
//     the high byte of its key word, the low byte 0), which the console's
//     ReadKeyCode gives after its 0. For most keys it is the key's scan code,
//     but a shift key held can change it (Ctrl+Left is 115), and F11 and F12
//     have codes of their own (133 and 134, scan codes 57h and 58h);
//   - Shift... and Lock...: the bits of the BIOS keyboard flag byte.
#include <array>
#include <cstddef>
#include <cstdint>

namespace keys {

inline constexpr std::uint8_t ScanEsc = 0x01;
inline constexpr std::uint8_t ScanBackspace = 0x0E;
inline constexpr std::uint8_t ScanTab = 0x0F;
inline constexpr std::uint8_t ScanEnter = 0x1C;
inline constexpr std::uint8_t ScanCtrl = 0x1D;
inline constexpr std::uint8_t ScanLeftShift = 0x2A;
inline constexpr std::uint8_t ScanRightShift = 0x36;
inline constexpr std::uint8_t ScanAlt = 0x38;
inline constexpr std::uint8_t ScanCapsLock = 0x3A;
inline constexpr std::uint8_t ScanF1 = 0x3B;  // F2..F10: 3Ch..44h
inline constexpr std::uint8_t ScanNumLock = 0x45;
inline constexpr std::uint8_t ScanScrollLock = 0x46;
inline constexpr std::uint8_t ScanHome = 0x47;
inline constexpr std::uint8_t ScanUp = 0x48;
inline constexpr std::uint8_t ScanPgUp = 0x49;
inline constexpr std::uint8_t ScanLeft = 0x4B;
inline constexpr std::uint8_t ScanKeypad5 = 0x4C;
inline constexpr std::uint8_t ScanRight = 0x4D;
inline constexpr std::uint8_t ScanEnd = 0x4F;
inline constexpr std::uint8_t ScanDown = 0x50;
inline constexpr std::uint8_t ScanPgDn = 0x51;
inline constexpr std::uint8_t ScanIns = 0x52;
inline constexpr std::uint8_t ScanDel = 0x53;
inline constexpr std::uint8_t ScanF11 = 0x57;
inline constexpr std::uint8_t ScanF12 = 0x58;
// The numeric keypad's keys by the digit they bear.
inline constexpr std::array<std::uint8_t, 10> ScanKeypadDigits = {ScanIns,     ScanEnd,   ScanDown, ScanPgDn, ScanLeft,
                                                                  ScanKeypad5, ScanRight, ScanHome, ScanUp,   ScanPgUp};

inline constexpr std::uint8_t ExtendedCtrlAt = 3;  // Ctrl+@ (Ctrl+2): the character 0
inline constexpr std::uint8_t ExtendedShiftTab = 15;
inline constexpr std::uint8_t ExtendedF1 = 59;  // F2..F9: 60..67
inline constexpr std::uint8_t ExtendedF6 = 64;
inline constexpr std::uint8_t ExtendedF10 = 68;
inline constexpr std::uint8_t ExtendedHome = 71;
inline constexpr std::uint8_t ExtendedUp = 72;
inline constexpr std::uint8_t ExtendedPgUp = 73;
inline constexpr std::uint8_t ExtendedLeft = 75;
inline constexpr std::uint8_t ExtendedRight = 77;
inline constexpr std::uint8_t ExtendedEnd = 79;
inline constexpr std::uint8_t ExtendedDown = 80;
inline constexpr std::uint8_t ExtendedPgDn = 81;
inline constexpr std::uint8_t ExtendedIns = 82;
inline constexpr std::uint8_t ExtendedDel = 83;
inline constexpr std::uint8_t ExtendedCtrlLeft = 115;
inline constexpr std::uint8_t ExtendedCtrlRight = 116;

inline constexpr std::uint8_t ShiftRight = 0x01;
inline constexpr std::uint8_t ShiftLeft = 0x02;
inline constexpr std::uint8_t ShiftCtrl = 0x04;
inline constexpr std::uint8_t ShiftAlt = 0x08;
inline constexpr std::uint8_t LockScroll = 0x10;
inline constexpr std::uint8_t LockNum = 0x20;
inline constexpr std::uint8_t LockCaps = 0x40;
inline constexpr std::uint8_t LockInsert = 0x80;

// The keys without a character that terminals name: function keys, cursor
// and editing keys.
enum class Named : std::uint8_t {
    F1,
    F2,
    F3,
    F4,
    F5,
    F6,
    F7,
    F8,
    F9,
    F10,
    F11,
    F12,
    Home,
    Up,
    PgUp,
    Left,
    Right,
    End,
    Down,
    PgDn,
    Ins,
    Del,
};
inline constexpr std::size_t NamedCount = static_cast<std::size_t>(Named::Del) + 1;

// A named key's scan code and its extended codes, plain and with Shift, Ctrl
// or Alt held; 0 where the BIOS has none (the plain code is given then).
struct NamedKey {
    std::uint8_t scan, plain, shift, ctrl, alt;
};

inline constexpr std::array<NamedKey, NamedCount> NamedKeys = {{
    {ScanF1, ExtendedF1, 84, 94, 104},
    {0x3C, 60, 85, 95, 105},
    {0x3D, 61, 86, 96, 106},
    {0x3E, 62, 87, 97, 107},
    {0x3F, 63, 88, 98, 108},
    {0x40, 64, 89, 99, 109},
    {0x41, 65, 90, 100, 110},
    {0x42, 66, 91, 101, 111},
    {0x43, 67, 92, 102, 112},
    {0x44, ExtendedF10, 93, 103, 113},
    {ScanF11, 133, 135, 137, 139},
    {ScanF12, 134, 136, 138, 140},
    {ScanHome, ExtendedHome, 0, 119, 151},
    {ScanUp, ExtendedUp, 0, 141, 152},
    {ScanPgUp, ExtendedPgUp, 0, 132, 153},
    {ScanLeft, ExtendedLeft, 0, ExtendedCtrlLeft, 155},
    {ScanRight, ExtendedRight, 0, ExtendedCtrlRight, 157},
    {ScanEnd, ExtendedEnd, 0, 117, 159},
    {ScanDown, ExtendedDown, 0, 145, 160},
    {ScanPgDn, ExtendedPgDn, 0, 118, 161},
    {ScanIns, ExtendedIns, 0, 146, 162},
    {ScanDel, ExtendedDel, 0, 147, 163},
}};

constexpr const NamedKey& CodesOf(Named key) { return NamedKeys[static_cast<std::size_t>(key)]; }

}  // namespace keys
