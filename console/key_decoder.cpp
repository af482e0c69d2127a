/*
 * Turns the bytes a terminal sends into PC keys, one key per call. DecodeKey looks at the first
 * byte and hands escape sequences to DecodeEscape, which picks the CSI or SS3 form, and bytes from
 * 80h up to DecodeUtf8. The result says how many bytes were used; the caller removes them and
 * calls again with the rest. Length 0 asks for more input and is given only while moreMayFollow is
 * true, so at the end of input each call uses at least one byte.
 */
#include "console/key_decoder.h"

#include <optional>

#include "console/console.h"
#include "console/cp437.h"

namespace console {
namespace {

using keys::Named;

// Function key n, from 1.
Named FunctionKey(int n) { return static_cast<Named>(static_cast<int>(Named::F1) + n - 1); }

// Terminal modifier parameter: 1 + (1 shift, 2 alt, 4 ctrl).
constexpr int ModShift = 1, ModAlt = 2, ModCtrl = 4;

DecodedKey Extended(std::size_t length, std::uint8_t code) { return {length, true, Key{0, code}}; }
DecodedKey Character(std::size_t length, std::uint8_t c) { return {length, true, Key{c, 0}}; }
// Uses up bytes that make no key, so that the caller moves past them.
DecodedKey Nothing(std::size_t length) { return {length, false, {}}; }
DecodedKey NeedMore() { return {0, false, {}}; }

// Picks one code when several modifiers are held: Ctrl goes before Alt, and Alt before Shift. A
// code of 0 means the key has none for that modifier, and the next one is tried, down to the plain
// code. Modifiers 5 (Shift and Ctrl) thus give the Ctrl code where there is one.
DecodedKey ExtendedOf(std::size_t length, Named key, int modifiers) {
    const keys::NamedKey& codes = keys::CodesOf(key);
    std::uint8_t code = codes.plain;
    if ((modifiers & ModCtrl) && codes.ctrl)
        code = codes.ctrl;
    else if ((modifiers & ModAlt) && codes.alt)
        code = codes.alt;
    else if ((modifiers & ModShift) && codes.shift)
        code = codes.shift;
    return Extended(length, code);
}

// Keys named by a final letter, in CSI and SS3 form alike.
std::optional<Named> LetterKey(char final) {
    switch (final) {
        case 'A':
            return Named::Up;
        case 'B':
            return Named::Down;
        case 'C':
            return Named::Right;
        case 'D':
            return Named::Left;
        case 'H':
            return Named::Home;
        case 'F':
            return Named::End;
        case 'P':
            return Named::F1;
        case 'Q':
            return Named::F2;
        case 'R':
            return Named::F3;
        case 'S':
            return Named::F4;
        default: return std::nullopt;
    }
}

// Keys named by the number of "CSI n ~".
std::optional<Named> TildeKey(int n) {
    switch (n) {
        case 1:
        case 7:
            return Named::Home;
        case 2:
            return Named::Ins;
        case 3:
            return Named::Del;
        case 4:
        case 8:
            return Named::End;
        case 5:
            return Named::PgUp;
        case 6:
            return Named::PgDn;
        case 11:
        case 12:
        case 13:
        case 14:
        case 15:
            // The numbers skip 16 and 22, so the offset changes: 15 - 10 is F5, and below 17 - 11
            // is F6.
            return FunctionKey(n - 10);
        case 17:
        case 18:
        case 19:
        case 20:
        case 21:
            return FunctionKey(n - 11);
        case 23:
            return Named::F11;
        case 24:
            return Named::F12;
        default: return std::nullopt;
    }
}

// The numbers of a parameter string "n;m"; absent numbers are 1.
struct Parameters {
    int first = 1;
    // The Mod bits, already without the 1 that the terminal adds.
    int modifiers = 0;
    int count = 0;
    bool privateMarker = false;  // '<', '=', '>' or '?': a report, not a key
};

// Keeps the first two numbers and only counts further ones. "1;5" gives first 1, modifiers 4
// (Ctrl) and count 2; ";5" gives the same, as the empty field keeps its default.
Parameters ParseParameters(std::string_view text) {
    Parameters p;
    int values[2] = {1, 1};
    int index = 0;
    // -1 means no digit seen yet, which tells an empty field from a typed 0.
    int value = -1;
    for (char c : text) {
        if (c == ';') {
            if (index < 2 && value >= 0) values[index] = value;
            ++index;
            value = -1;
        } else if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            // The cap after each digit keeps a long run of digits from overflowing.
            if (value > 9999) value = 9999;
        } else if (c >= '<' && c <= '?') {
            p.privateMarker = true;
        }
    }
    if (index < 2 && value >= 0) values[index] = value;
    p.count = text.empty() ? 0 : index + 1;
    p.first = values[0];
    p.modifiers = values[1] > 1 ? values[1] - 1 : 0;
    return p;
}

// bytes begins with ESC '['.
DecodedKey DecodeCsi(std::string_view bytes, bool moreMayFollow) {
    if (bytes.size() >= 3 && bytes[2] == '[') {  // Linux console F1..F5: ESC [ [ A..E
        // Too short at the end of input: only the ESC is used, as the Esc key, and the brackets
        // are decoded as characters by the next calls.
        if (bytes.size() < 4) return moreMayFollow ? NeedMore() : Character(1, KeyCharEsc);
        char c = bytes[3];
        if (c >= 'A' && c <= 'E') return ExtendedOf(4, FunctionKey(c - 'A' + 1), 0);
        return Nothing(4);
    }
    if (bytes.size() >= 3 && bytes[2] == 'M') {  // a mouse report: button, column and row, a byte each
        constexpr std::size_t MouseReportLength = 6;
        if (bytes.size() >= MouseReportLength) return Nothing(MouseReportLength);
        // The report has no final letter to look for, so its length alone says where it ends; a
        // cut one is dropped whole.
        return moreMayFollow ? NeedMore() : Nothing(bytes.size());
    }
    // Parameter bytes come first, then intermediate bytes. '$' lies in the intermediate range but
    // ends an rxvt Shift key, so the scan must stop there.
    std::size_t i = 2;
    while (i < bytes.size() && bytes[i] >= 0x30 && bytes[i] <= 0x3F) ++i;
    while (i < bytes.size() && bytes[i] >= 0x20 && bytes[i] <= 0x2F && bytes[i] != '$') ++i;
    if (i == bytes.size()) return moreMayFollow ? NeedMore() : Character(1, KeyCharEsc);
    char final = bytes[i];
    std::size_t length = i + 1;
    // The byte that broke the sequence is not counted, so the next call decodes it as a key of its
    // own.
    if (final != '$' && (final < 0x40 || final > 0x7E)) return Nothing(i);  // broken off
    Parameters p = ParseParameters(bytes.substr(2, i - 2));
    // This must come before the switch: the reply ESC [ ? 1 ; 2 c would otherwise be taken for an
    // rxvt arrow key.
    if (p.privateMarker) return Nothing(length);
    switch (final) {
        case '~': case '^': case '$': case '@': {
            auto key = TildeKey(p.first);
            if (!key) return Nothing(length);
            int modifiers = p.modifiers;
            // ESC [ 3 ^ and ESC [ 3 ; 5 ~ both arrive at Ctrl+Del.
            if (final == '^' || final == '@') modifiers |= ModCtrl;  // rxvt
            if (final == '$') modifiers |= ModShift;
            return ExtendedOf(length, *key, modifiers);
        }
        case 'Z':
            return Extended(length, keys::ExtendedShiftTab);
        case 'a': case 'b': case 'c': case 'd':  // rxvt Shift+arrows
            return ExtendedOf(length, *LetterKey(static_cast<char>(final - 'a' + 'A')), 0);
        default: {
            auto key = LetterKey(final);
            if (!key) return Nothing(length);
            // Old xterm sends the modifier alone: ESC [ 5 D.
            int modifiers = p.count == 1 && p.first > 1 ? p.first - 1 : p.modifiers;
            // ESC [ 5 D has count 1 and gives 5 - 1 = 4; ESC [ 1 ; 5 D takes the same 4 from its
            // second number. Both are Ctrl+Left.
            return ExtendedOf(length, *key, modifiers);
        }
    }
}

// bytes begins with ESC 'O'.
DecodedKey DecodeSs3(std::string_view bytes, bool moreMayFollow) {
    std::size_t i = 2;
    while (i < bytes.size() && bytes[i] >= '0' && bytes[i] <= '9') ++i;  // old xterm modifier
    if (i == bytes.size()) return moreMayFollow ? NeedMore() : Character(1, KeyCharEsc);
    char final = bytes[i];
    std::size_t length = i + 1;
    Parameters p = ParseParameters(bytes.substr(2, i - 2));
    // Here the modifier is the only number: ESC O 5 P gives 5 - 1 = 4, Ctrl+F1.
    int modifiers = i > 2 ? p.first - 1 : 0;
    if (final >= 'a' && final <= 'd') {  // rxvt Ctrl+arrows
        return ExtendedOf(length, *LetterKey(static_cast<char>(final - 'a' + 'A')), ModCtrl);
    }
    if (final == 'M') return Character(length, KeyCharEnter);  // keypad Enter
    if (final >= 'j' && final <= 'y') {                        // keypad * + , - . / 0..9
        // The sixteen letters j to y index the sixteen characters: 'j' is '*', 'p' is '0' and 'y'
        // is '9'.
        return Character(length, static_cast<std::uint8_t>("*+,-./0123456789"[final - 'j']));
    }
    if (final == 'X') return Character(length, '=');
    if (auto key = LetterKey(final)) return ExtendedOf(length, *key, modifiers);
    if (final < 0x40 || final > 0x7E) return Character(1, KeyCharEsc);  // Esc, then the rest
    return Nothing(length);
}

DecodedKey DecodeEscape(std::string_view bytes, bool moreMayFollow) {
    // A lone ESC may be the Esc key or the start of a sequence; only the caller, by waiting, can
    // tell which.
    if (bytes.size() == 1) return moreMayFollow ? NeedMore() : Character(1, KeyCharEsc);
    if (bytes[1] == '[') return DecodeCsi(bytes, moreMayFollow);
    if (bytes[1] == 'O') return DecodeSs3(bytes, moreMayFollow);
    // Only the ESC is used, so the byte after it becomes the next key.
    return Character(1, KeyCharEsc);
}

DecodedKey DecodeUtf8(std::string_view bytes, bool moreMayFollow) {
    auto lead = static_cast<std::uint8_t>(bytes[0]);
    std::size_t length;
    char32_t code;
    // C0h and C1h could only begin overlong forms, and leads above F4h lie beyond Unicode, so
    // these are dropped as single bytes.
    if (lead >= 0xC2 && lead <= 0xDF) { length = 2; code = lead & 0x1F; }
    else if (lead >= 0xE0 && lead <= 0xEF) { length = 3; code = lead & 0x0F; }
    else if (lead >= 0xF0 && lead <= 0xF4) { length = 4; code = lead & 0x07; }
    else return Nothing(1);
    for (std::size_t i = 1; i < length; ++i) {
        if (i == bytes.size()) return moreMayFollow ? NeedMore() : Nothing(i);
        auto b = static_cast<std::uint8_t>(bytes[i]);
        // Drops the bytes before the bad one: after C3h, an 'A' is still read as a key.
        if ((b & 0xC0) != 0x80) return Nothing(i);
        code = (code << 6) | (b & 0x3F);
    }
    // E0h 80h 8Dh would otherwise come out as 0Dh, the Enter key.
    if (code < 0x80) return Nothing(length);  // an overlong form of ASCII is no character
    if (code <= 0x9F) {                       // C1: Alt with the control key 80h below
        const char control = static_cast<char>(code - 0x80);
        // C2h 8Dh is code 8Dh and decodes as 0Dh: Alt+Enter. Passing false matters for 9Bh, whose
        // 1Bh would otherwise ask for more bytes. The inner length is 1, so it is replaced by the
        // length of the UTF-8 form.
        DecodedKey d = DecodeKey(std::string_view(&control, 1), false);
        d.length = length;
        d.alt = true;
        return d;
    }
    // For é, C3h A9h gives 3 * 64 + 29h = E9h, which is byte 82h in code page 437.
    auto byte = UnicodeToCp437(code);
    // A glyph of the control characters (☺ is byte 1) is not typed as one.
    if (!byte || *byte < 0x80) return Extended(length, ExtendedUnknownCharacter);
    return Character(length, *byte);
}

}  // namespace

int EscapeDelayMs(const char* escdelay) {
    constexpr int MaxEscapeDelayMs = 10000;
    if (escdelay == nullptr || *escdelay == '\0') return DefaultEscapeDelayMs;
    int ms = 0;
    for (const char* c = escdelay; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9') return DefaultEscapeDelayMs;
        ms = ms * 10 + (*c - '0');
        // Checked after each digit, so ms cannot overflow; 10000 is still accepted, 10001 gives
        // the default.
        if (ms > MaxEscapeDelayMs) return DefaultEscapeDelayMs;
    }
    return ms;
}

// bytes must not be empty.
DecodedKey DecodeKey(std::string_view bytes, bool moreMayFollow) {
    auto c = static_cast<std::uint8_t>(bytes[0]);
    if (c == 0x1B) return DecodeEscape(bytes, moreMayFollow);
    // Character 0 marks an extended key, so a typed 0 cannot be passed on as a character.
    if (c == 0x00) return Extended(1, keys::ExtendedCtrlAt);  // Ctrl+Space, Ctrl+@
    if (c == 0x7F || c == 0x08) return Character(1, KeyCharBackspace);
    // A carriage return needs no case, as it already equals KeyCharEnter.
    if (c == 0x0A) return Character(1, KeyCharEnter);
    if (c >= 0x80) return DecodeUtf8(bytes, moreMayFollow);
    return Character(1, c);
}

}  // namespace console
