#include "toolkit/field_entry.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "console/console.h"
#include "platform/rts/numbers.h"
#include "toolkit/boxes.h"
#include "toolkit/key_reader.h"
#include "toolkit/state.h"
#include "toolkit/windows.h"

namespace toolkit {
namespace {

void SetEntryColours() {
    console::SetForeground(State().EntryFg);
    console::SetBackground(State().EntryBg);
}

void WriteBlanks(std::size_t n) { console::WriteText(std::string(n, ' ')); }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

int HexDigitValue(char c) {
    if (IsDigit(c)) return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// Index of the first character that is not a blank, or the text's length.
std::size_t SkipBlanks(std::string_view t) { return std::min(t.find_first_not_of(' '), t.size()); }

// Index behind the run of decimal digits starting at i.
std::size_t SkipDigits(std::string_view t, std::size_t i) {
    while (i < t.size() && IsDigit(t[i])) ++i;
    return i;
}

// A real text: leading blanks, an optional sign, digits, optionally a point
// and digits, optionally E or e, an optional sign and digits; nothing behind.
// The value is checked against the range of the toolkit's reals: too large
// is not a real, too small is 0.
bool ReadRealText(std::string_view t, double& value) {
    std::size_t i = SkipBlanks(t);
    const bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    const std::size_t start = i;
    std::size_t intEnd = SkipDigits(t, i);
    if (intEnd == i) return false;
    std::size_t fracStart = intEnd, fracEnd = intEnd;
    i = intEnd;
    if (i < t.size() && t[i] == '.') {
        fracStart = i + 1;
        fracEnd = SkipDigits(t, fracStart);
        if (fracEnd == fracStart) return false;
        i = fracEnd;
    }
    long exponent = 0;
    if (i < t.size() && (t[i] == 'E' || t[i] == 'e')) {
        ++i;
        const bool negativeExponent = i < t.size() && t[i] == '-';
        if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
        const std::size_t digitsEnd = SkipDigits(t, i);
        if (digitsEnd == i) return false;
        for (; i < digitsEnd; ++i) exponent = std::min(exponent * 10 + (t[i] - '0'), 100000L);
        if (negativeExponent) exponent = -exponent;
    }
    if (i != t.size()) return false;

    // The decimal order of the first significant digit, so that the
    // conversion below never leaves the range of a double.
    std::string_view intDigits = t.substr(start, intEnd - start);
    std::string_view fracDigits = t.substr(fracStart, fracEnd - fracStart);
    long order = 0;
    if (std::size_t nz = intDigits.find_first_not_of('0'); nz != std::string_view::npos) {
        order = static_cast<long>(intDigits.size() - nz) - 1 + exponent;
    } else if (nz = fracDigits.find_first_not_of('0'); nz != std::string_view::npos) {
        order = -static_cast<long>(nz) - 1 + exponent;
    } else {
        value = 0.0;
        return true;
    }
    if (order > 38) return false;
    if (order < -60) {
        value = 0.0;
        return true;
    }
    double magnitude = 0.0;
    std::from_chars(t.data() + start, t.data() + t.size(), magnitude, std::chars_format::general);
    if (magnitude > MaxRealMagnitude) return false;
    if (magnitude < MinRealMagnitude) magnitude = 0.0;
    value = negative && magnitude != 0.0 ? -magnitude : magnitude;
    return true;
}

// A decimal number 0.d1 d2 d3 ... times 10 to the power point.
struct Decimal {
    std::string digits;
    int point = 0;

    char DigitAt(int i) const {
        return i >= 0 && i < static_cast<int>(digits.size()) ? digits[static_cast<std::size_t>(i)] : '0';
    }
};

// The shortest decimal digits that read back as the same double.
Decimal DecimalOf(double magnitude) {
    char buffer[64];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, magnitude, std::chars_format::scientific);
    std::string_view text(buffer, static_cast<std::size_t>(end - buffer));  // "d.ddde+XX"
    std::size_t e = text.find('e');
    Decimal d;
    for (char c : text.substr(0, e)) {
        if (c != '.') d.digits += c;
    }
    int exponent = 0;
    std::string_view exponentText = text.substr(e + 1);
    if (exponentText.front() == '+') exponentText.remove_prefix(1);
    std::from_chars(exponentText.data(), exponentText.data() + exponentText.size(), exponent);
    d.point = exponent + 1;
    return d;
}

// Keeps the first keep digits, rounding half up on the next one; a carry out
// of the first digit gives a new leading 1 and raises the point.
void RoundHalfUp(Decimal& d, int keep) {
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    const bool up = d.DigitAt(keep) >= '5';
    d.digits.resize(static_cast<std::size_t>(keep), '0');
    if (!up) return;
    int i = keep - 1;
    for (; i >= 0 && d.digits[static_cast<std::size_t>(i)] == '9'; --i) d.digits[static_cast<std::size_t>(i)] = '0';
    if (i >= 0) {
        ++d.digits[static_cast<std::size_t>(i)];
    } else {
        d.digits.insert(d.digits.begin(), '1');
        ++d.point;
    }
}

std::string FixedText(Decimal d, int decimals) {
    RoundHalfUp(d, d.point + decimals);
    std::string text;
    for (int i = 0; i < d.point; ++i) text += d.DigitAt(i);
    if (text.empty()) text = "0";
    if (decimals > 0) text += '.';
    for (int i = d.point; i < d.point + decimals; ++i) text += d.DigitAt(i);
    return text;
}

std::string ScientificText(Decimal d, int fraction) {
    RoundHalfUp(d, 1 + fraction);
    const int exponent = d.point - 1;
    std::string text(1, d.DigitAt(0));
    text += '.';
    for (int i = 1; i <= fraction; ++i) text += d.DigitAt(i);
    text += exponent < 0 ? "E-" : "E+";
    std::string exponentDigits = rts::DecimalText(std::abs(exponent));
    if (exponentDigits.size() < 2) exponentDigits.insert(0, 1, '0');
    return text + exponentDigits;
}

// Writes text from (x0, y0) over the old length plus one, so no character
// of the previous text stays behind.
void Repaint(int x0, int y0, std::size_t oldLength, std::string_view text) {
    console::MoveTo(x0, y0);
    WriteBlanks(oldLength + 1);
    console::MoveTo(x0, y0);
    console::WriteText(text);
}

}  // namespace

const CharSet& RealEntryChars() {
    static const CharSet chars = MakeCharSet("+-.0123456789E\r\x1b\b");
    return chars;
}

void EditLine(std::string_view initial, std::uint8_t maxLen, EntryText& text, EntryResult& status) {
    const int x0 = console::CursorColumn();
    const int y0 = console::CursorRow();
    WriteBlanks(maxLen);
    console::MoveTo(x0, y0);
    console::WriteText(initial.substr(0, maxLen));
    console::MoveTo(x0, y0);
    std::string t(EntryText(initial).view());
    std::size_t p = 1;  // cursor position in the text, from 1
    // A field wider than an edited text may be takes no more characters than
    // the text holds, so nothing typed is lost.
    const std::size_t room = std::min<std::size_t>(maxLen, EntryText::Capacity);

    for (;;) {
        std::uint8_t ch = 0;
        const KeyCode code = GetKey(ch);
        const std::size_t n = t.size();
        if (State().ExtendedKey) {
            switch (code) {
                case KeyLeft:
                    if (p > 1) --p; else BadBeep();
                    break;
                case KeyRight:
                    if (n >= p) ++p; else BadBeep();
                    break;
                case KeyHome:
                    p = 1;
                    break;
                case KeyEnd:
                    // Behind the text, or on its last character when the
                    // field is full; never before position 1.
                    p = n < maxLen || n == 0 ? n + 1 : n;
                    break;
                case KeyIns:
                    if (n < room && n >= p) {
                        t.insert(p - 1, 1, ' ');
                        Repaint(x0, y0, n, t);
                    } else {
                        BadBeep();
                    }
                    break;
                case KeyDel:
                    if (n > 0) {
                        if (p <= n) t.erase(p - 1, 1);
                        Repaint(x0, y0, n, t);
                    } else {
                        BadBeep();
                    }
                    break;
                default:
                    BadBeep();
                    break;
            }
        } else if (code == KeyEnter) {
            status = EntryAccepted;
            break;
        } else if (code == KeyEsc) {
            status = EntryCancelled;
            t.clear();
            break;
        } else if (code == KeyBackspace) {
            if (p > 1) {
                --p;
                t.erase(p - 1, 1);
                Repaint(x0, y0, n, t);
            } else {
                BadBeep();
            }
        } else if (p <= room) {
            const char c = static_cast<char>(ch);
            if (p == 1) {
                WriteBlanks(maxLen);
                console::MoveTo(x0, y0);
                t.assign(1, c);
            } else if (p == n + 1) {
                t += c;
            } else {
                t[p - 1] = c;
            }
            console::WriteText(c);
            ++p;
        } else {
            BadBeep();
        }
        console::MoveTo(x0 + static_cast<int>(p) - 1, y0);
    }
    text = t;
}

bool ReadIntegerText(std::string_view t, std::int32_t& value) {
    std::size_t i = SkipBlanks(t);
    const bool negative = i < t.size() && t[i] == '-';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) ++i;
    std::uint64_t magnitude = 0;
    const std::size_t start = i;
    if (i < t.size() && t[i] == '$') {
        for (++i; i < t.size() && HexDigitValue(t[i]) >= 0; ++i) {
            magnitude = magnitude * 16 + static_cast<std::uint64_t>(HexDigitValue(t[i]));
            if (magnitude > 0xFFFFFFFFu) return false;
        }
        if (i == start + 1) return false;
    } else {
        for (; i < t.size() && IsDigit(t[i]); ++i) {
            magnitude = magnitude * 10 + static_cast<std::uint64_t>(t[i] - '0');
            if (magnitude > 2147483647u) return false;
        }
        if (i == start) return false;
    }
    if (i != t.size()) return false;
    auto bits = static_cast<std::uint32_t>(magnitude);
    if (negative) bits = 0u - bits;
    value = static_cast<std::int32_t>(bits);
    return true;
}

void ParseFieldValue(EntryText& text, std::uint8_t width, FieldKind kind, EntryResult& status,
                     FieldTarget target) {
    std::int32_t integer = 0;
    double real = 0.0;
    bool valid = false;
    switch (kind) {
        case LongIntField:
            valid = ReadIntegerText(text, integer);
            break;
        case IntegerField:
            valid = ReadIntegerText(text, integer) && integer >= -32768 && integer <= 32767;
            break;
        case RealField:
            // An empty text is no real; any other gets a second try with a
            // "0" in front, so that .02 reads as 0.02.
            valid = ReadRealText(text, real);
            if (!valid && !text.empty()) {
                text = "0" + text.str();
                valid = ReadRealText(text, real);
            }
            break;
        case StringField:
            valid = true;
            break;
        default:
            break;
    }
    if (!valid) {
        status = EntryInvalid;
        return;
    }
    // A variable of another kind than the field's counts as none.
    if (target.Kind() != kind) {
        status = EntryNoTarget;
        return;
    }
    status = EntryAccepted;
    switch (kind) {
        case LongIntField:
            target.LongInt() = integer;
            text = rts::DecimalText(integer);
            break;
        case IntegerField:
            target.Integer() = static_cast<std::int16_t>(integer);
            text = rts::DecimalText(integer);
            break;
        case RealField:
            target.Real() = real;
            text = FormatReal(real, width, 2);
            break;
        default:
            target.AssignString(text);
            break;
    }
}

rts::ShortString<20> FormatReal(double value, std::uint8_t width, std::uint8_t decimals) {
    std::string text;
    const double magnitude = std::fabs(value);
    if (!std::isfinite(value)) {
        char buffer[8];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value);
        text.assign(buffer, end);
    } else if (magnitude < MinRealMagnitude) {
        text = FixedText(Decimal{}, decimals);
    } else {
        const Decimal d = DecimalOf(magnitude);
        const bool fixed = magnitude >= 0.01 && magnitude < 100000;
        text = (value < 0 ? "-" : "") +
               (fixed ? FixedText(d, decimals) : ScientificText(d, std::clamp(width - 7, 1, 10)));
    }
    return rts::ShortString<20>(text);
}

std::string ScientificMagnitudeText(double magnitude, int fraction) {
    return ScientificText(magnitude < MinRealMagnitude ? DecimalOf(0.0) : DecimalOf(magnitude), fraction);
}

void EditMenuField(MenuRec& menu, std::uint16_t& status, FieldTarget target) {
    const int k = menu.Current;
    if (menu.Values == nullptr || k < 1 || k > menu.Count) {
        status = EntryCancelled;
        return;
    }
    ToolkitState& s = State();
    ValueEntry& slot = (*menu.Values)[static_cast<std::size_t>(k - 1)];
    ShowCursor();
    const std::uint8_t attribute = console::GetAttribute();
    SetEntryColours();

    const int room = std::min(menu.Width - menu.ItemWidth - 2, ValueColumnWidth);
    const std::uint8_t w = slot.MaxLen;
    EntryText text;
    EntryResult result = EntryCancelled;
    if (w <= room) {
        console::MoveTo(menu.ItemWidth + 2 + (room - w), k);
        EditLine(slot.Text, w, text, result);
    } else if (slot.Kind == StringField) {
        OpenWindow(s.EntryWindow);
        console::WriteText(menu.Items[static_cast<std::size_t>(k - 1)].view());
        console::WriteText(" : ");
        SetEntryColours();
        const std::string_view initial = target.Kind() == StringField ? target.StringValue() : slot.Text.view();
        EditLine(initial, w, text, result);
        CloseWindow(s.EntryWindow);
    }

    if (result != EntryAccepted) {
        status = EntryCancelled;
    } else {
        ParseFieldValue(text, w, slot.Kind, result, target);
        if (result == EntryAccepted) slot.Text = text;
        if (result == EntryInvalid) {
            s.ErrorCode = InvalidInputError;
            ShowError();
        }
        status = result;
    }
    HideCursor();
    console::SetAttribute(attribute);
}

void CycleChoice(const ChoiceList& list, std::uint8_t& choice) {
    // A choice out of range starts again at the first.
    choice = choice >= list.Count ? 1 : static_cast<std::uint8_t>(choice + 1);
}

void PickNumber(std::int32_t& value, std::int32_t& scratch, MenuRec& menu) {
    OpenMenu(menu);
    for (;;) {
        RefreshMenu(menu);
        const std::uint8_t c = SelectFromMenu(menu);
        if (c == 0) break;
        if (c < menu.Count) {
            std::int32_t number = 0;
            value = ReadIntegerText(menu.Items[c - 1u].view(), number) ? number : 0;
            break;
        }
        std::uint16_t status = EntryCancelled;
        EditMenuField(menu, status, &scratch);
        if (status == EntryAccepted) {
            value = scratch;
            break;
        }
    }
    CloseMenu(menu);
}

}  // namespace toolkit
