#include "toolkit/number_text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "platform/rts/numbers.h"

namespace toolkit {
namespace {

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

// A decimal number 0.d1 d2 d3 ... times 10 to the power point.
struct Decimal {
    std::string digits;
    int point = 0;

    char DigitAt(int i) const {
        return i >= 0 && i < static_cast<int>(digits.size()) ? digits[static_cast<std::size_t>(i)] : '0';
    }
};

// Adds one in the last place of the digits; a carry out of the first digit
// gives a new leading 1 and raises the point.
void AddOneInLastPlace(Decimal& d) {
    std::size_t i = d.digits.size();
    for (; i > 0 && d.digits[i - 1] == '9'; --i) d.digits[i - 1] = '0';
    if (i > 0) {
        ++d.digits[i - 1];
    } else {
        d.digits.insert(d.digits.begin(), '1');
        ++d.point;
    }
}

// The double nearest to the decimal. Its text has no decimal point, so the
// locale's radix character plays no part.
double NearestDouble(const Decimal& d) {
    const std::string text = d.digits + "e" + std::to_string(d.point - static_cast<long>(d.digits.size()));
    return std::strtod(text.c_str(), nullptr);
}

// The magnitude correctly rounded to significant digits (1 to 17).
Decimal RoundedDecimal(double magnitude, int significant) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.*e", significant - 1, magnitude);  // d.ddde-XX
    const std::string_view text(buffer);
    const std::size_t e = text.find('e');
    Decimal d;
    for (char c : text.substr(0, e)) {
        if (IsDigit(c)) d.digits += c;  // the point is the locale's own
    }
    d.point = static_cast<int>(std::strtol(buffer + e + 1, nullptr, 10)) + 1;
    return d;
}

// The shortest decimal digits that read back as the same double, the nearest
// of them where two do. With as many digits as the shortest, the nearest
// decimal can miss only below a power of two, where the doubles below lie
// closer than those above: then the next decimal up is tried too. 17 digits
// always read back. The C library's conversions serve here, since the C++
// library's load the floating-point library into the program at every start.
Decimal DecimalOf(double magnitude) {
    if (magnitude == 0) return Decimal{"0", 1};
    for (int significant = 1;; ++significant) {
        Decimal d = RoundedDecimal(magnitude, significant);
        if (significant == 17 || NearestDouble(d) == magnitude) return d;
        AddOneInLastPlace(d);
        if (NearestDouble(d) == magnitude) return d;
    }
}

// Keeps the first keep digits, rounding half up on the next one.
void RoundHalfUp(Decimal& d, int keep) {
    if (keep < 0) {
        d.digits.clear();
        return;
    }
    const bool up = d.DigitAt(keep) >= '5';
    d.digits.resize(static_cast<std::size_t>(keep), '0');
    if (up) AddOneInLastPlace(d);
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

}  // namespace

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
    double magnitude = NearestDouble(Decimal{std::string(intDigits) + std::string(fracDigits),
                                             static_cast<int>(static_cast<long>(intDigits.size()) + exponent)});
    if (magnitude > MaxRealMagnitude) return false;
    if (magnitude < MinRealMagnitude) magnitude = 0.0;
    value = negative && magnitude != 0.0 ? -magnitude : magnitude;
    return true;
}

rts::ShortString<20> FormatReal(double value, std::uint8_t width, std::uint8_t decimals) {
    std::string text;
    const double magnitude = std::fabs(value);
    if (!std::isfinite(value)) {
        text = std::signbit(value) ? "-" : "";
        text += std::isnan(value) ? "nan" : "inf";
    } else if (magnitude < MinRealMagnitude) {
        text = FixedText(Decimal{}, decimals);
    } else {
        const Decimal d = DecimalOf(magnitude);
        const bool fixed = magnitude >= 0.01 && magnitude < 100000;
        text =
            (value < 0 ? "-" : "") + (fixed ? FixedText(d, decimals) : ScientificText(d, std::clamp(width - 7, 1, 10)));
    }
    return rts::ShortString<20>(text);
}

std::string ScientificMagnitudeText(double magnitude, int fraction) {
    return ScientificText(magnitude < MinRealMagnitude ? DecimalOf(0.0) : DecimalOf(magnitude), fraction);
}

}  // namespace toolkit
