/*
 * Translates both ways between scan codes and characters through one table, Caps, indexed by scan
 * code. KeyWordOf picks a column by the keyboard flags and packs scan code and character into a
 * word; KeyForCharacter searches the same table for the key and Shift that give a character. The
 * shift and lock lookups give the flag bit a key stands for.
 */
#include "platform/pc/scan_codes.h"

#include <algorithm>
#include <array>

namespace pc {
namespace {

struct KeyCaps {
    char plain;
    char shifted;
};

// Characters of the keys 00h..39h, without and with Shift.
constexpr std::array<KeyCaps, 0x3A> Caps = {{
    {0, 0},       {27, 27},     {'1', '!'},   {'2', '@'},   {'3', '#'},   {'4', '$'},
    {'5', '%'},   {'6', '^'},   {'7', '&'},   {'8', '*'},   {'9', '('},   {'0', ')'},
    {'-', '_'},   {'=', '+'},   {8, 8},       {9, 0},       {'q', 'Q'},   {'w', 'W'},
    {'e', 'E'},   {'r', 'R'},   {'t', 'T'},   {'y', 'Y'},   {'u', 'U'},   {'i', 'I'},
    {'o', 'O'},   {'p', 'P'},   {'[', '{'},   {']', '}'},   {13, 13},     {0, 0},
    {'a', 'A'},   {'s', 'S'},   {'d', 'D'},   {'f', 'F'},   {'g', 'G'},   {'h', 'H'},
    {'j', 'J'},   {'k', 'K'},   {'l', 'L'},   {';', ':'},   {'\'', '"'},  {'`', '~'},
    {0, 0},       {'\\', '|'},  {'z', 'Z'},   {'x', 'X'},   {'c', 'C'},   {'v', 'V'},
    {'b', 'B'},   {'n', 'N'},   {'m', 'M'},   {',', '<'},   {'.', '>'},   {'/', '?'},
    {0, 0},       {'*', '*'},   {0, 0},       {' ', ' '},
}};

bool IsLetter(char c) { return c >= 'a' && c <= 'z'; }

}  // namespace

std::uint8_t ShiftBitOf(std::uint8_t scan) {
    switch (scan) {
        case keys::ScanRightShift:
            return keys::ShiftRight;
        case keys::ScanLeftShift:
            return keys::ShiftLeft;
        case keys::ScanCtrl:
            return keys::ShiftCtrl;
        case keys::ScanAlt:
            return keys::ShiftAlt;
        default: return 0;
    }
}

std::uint8_t LockBitOf(std::uint8_t scan) {
    switch (scan) {
        case keys::ScanScrollLock:
            return keys::LockScroll;
        case keys::ScanNumLock:
            return keys::LockNum;
        case keys::ScanCapsLock:
            return keys::LockCaps;
        case keys::ScanIns:
            return keys::LockInsert;
        default: return 0;
    }
}

std::optional<std::uint8_t> KeypadDigitOf(std::uint8_t scan) {
    const auto* key = std::find(keys::ScanKeypadDigits.begin(), keys::ScanKeypadDigits.end(), scan);
    if (key == keys::ScanKeypadDigits.end()) return std::nullopt;
    // The position in the list is the digit itself, so the order of ScanKeypadDigits matters.
    return static_cast<std::uint8_t>(key - keys::ScanKeypadDigits.begin());
}

// Scan code 1Eh shows the cases: 1E61h plain, 1E41h with Shift or Caps Lock, 1E61h again with
// both, 1E01h with Ctrl, 1E00h with Alt. Alt is tested first and wins over Ctrl.
std::uint16_t KeyWordOf(std::uint8_t scan, std::uint8_t flags) {
    const std::uint16_t high = static_cast<std::uint16_t>(scan << 8);
    if (scan >= Caps.size()) return scan <= keys::ScanDel ? high : 0;  // function and keypad keys
    const KeyCaps caps = Caps[scan];
    if (caps.plain == 0) return 0;
    if (flags & keys::ShiftAlt) return high;
    if (flags & keys::ShiftCtrl) {
        return IsLetter(caps.plain) ? static_cast<std::uint16_t>(high | (caps.plain - 'a' + 1)) : 0;
    }
    bool shifted = (flags & (keys::ShiftLeft | keys::ShiftRight)) != 0;
    if (IsLetter(caps.plain) && (flags & keys::LockCaps)) shifted = !shifted;
    const char ch = shifted ? caps.shifted : caps.plain;
    return static_cast<std::uint16_t>(high | static_cast<std::uint8_t>(ch));
}

std::optional<KeyStroke> KeyForCharacter(std::uint8_t ch) {
    // Comes before the Ctrl range, which would otherwise turn 10 into Ctrl+J.
    if (ch == '\n') return KeyStroke{keys::ScanEnter};
    if (ch >= 0x80) return KeyStroke{.shifts = keys::ShiftAlt, .keypadCode = ch};
    // Codes 1 to 26 are Ctrl and a letter, 3 being Ctrl+C, but 8, 9 and 13 have keys of their own
    // in the table. The inner call finds every letter there, so its result needs no test.
    if (ch >= 1 && ch <= 26 && ch != 8 && ch != 9 && ch != 13) {
        return KeyStroke{KeyForCharacter('a' + ch - 1)->scan, keys::ShiftCtrl};
    }
    for (std::uint8_t scan = 1; scan < Caps.size(); ++scan) {
        // The lowest scan code wins: '*' is found as Shift with key 09h, not at 37h.
        if (static_cast<std::uint8_t>(Caps[scan].plain) == ch) return KeyStroke{scan};
        if (static_cast<std::uint8_t>(Caps[scan].shifted) == ch && ch != 0) return KeyStroke{scan, keys::ShiftLeft};
    }
    return std::nullopt;
}

}  // namespace pc
