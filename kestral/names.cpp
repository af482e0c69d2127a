/*
 * Splits, fits and upper-cases DOS names, working on text alone. FindExtDot settles where an
 * extension starts, and the functions that add, replace, read or cut one build on it. FitDosPath
 * applies FitDosName to each component, and UnitFileName chains default extension, upper case and
 * fit. UpStr and FitDosName both test for UTF-8 first, so a host name keeps its bytes and length.
 */
#include "kestral/names.h"

#include <array>
#include <cstdint>

#include "platform/rts/ascii.h"

namespace kestral {
namespace {

constexpr std::size_t MaxNamePart = 64;

// Upper case of the code page 437 characters 0x81 to 0xA7.
constexpr std::array<std::uint8_t, 39> UpCaseTable = {
    0x9A, 0x90, 0x41, 0x8E, 0x41, 0x8F, 0x80, 0x45, 0x45, 0x45, 0x49, 0x49, 0x49,
    0x8E, 0x8F, 0x90, 0x92, 0x92, 0x4F, 0x99, 0x4F, 0x55, 0x55, 0x59, 0x99, 0x9A,
    0x9B, 0x9C, 0x9D, 0x9E, 0x9F, 0x41, 0x49, 0x4F, 0x55, 0xA5, 0xA5, 0x41, 0x4F};

bool IsDelimiter(char c) { return c == ':' || c == '\\'; }

// Whether s is well-formed UTF-8 holding at least one non-ASCII character.
bool IsUtf8WithNonAscii(std::string_view s) {
    bool nonAscii = false;
    for (std::size_t i = 0; i < s.size();) {
        auto lead = static_cast<std::uint8_t>(s[i]);
        // Bytes 0x80 to 0xC1 and those above 0xF4 start no character and give 0, so a lone code
        // page 437 letter such as 0x81 fails the next test.
        std::size_t length = lead < 0x80                    ? 1
                             : lead >= 0xC2 && lead <= 0xDF ? 2
                             : lead >= 0xE0 && lead <= 0xEF ? 3
                             : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                            : 0;
        // Without the stop on 0, i would never advance; the size check keeps the loop below inside
        // s.
        if (length == 0 || i + length > s.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<std::uint8_t>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        nonAscii = nonAscii || length > 1;
        i += length;
    }
    return nonAscii;
}

}  // namespace

ExtDot FindExtDot(std::string_view name) {
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos) return {};
    bool backslashAfter = name.find('\\', dot + 1) != std::string_view::npos;
    // Counted from 1, the dot's position is also the index from 0 of the character after it:
    // LIB.TPL gives 4, where TPL begins.
    return {dot + 1, !backslashAfter};
}

std::string WithDefaultExt(std::string_view name, std::string_view ext) {
    std::string result(name);
    // A name ending in a dot counts as having an extension, so "LIB." stays as it is.
    if (!FindExtDot(name).hasExt) (result += '.') += ext;
    return result;
}

std::string WithExt(std::string_view name, std::string_view ext) {
    ExtDot dot = FindExtDot(name);
    if (!dot.hasExt) return WithDefaultExt(name, ext);
    std::string result(name.substr(0, dot.pos));
    result += ext;
    return result;
}

std::string ExtOf(std::string_view name) {
    ExtDot dot = FindExtDot(name);
    if (!dot.hasExt) return {};
    return std::string(name.substr(dot.pos, 3));
}

std::string NamePart(std::string_view path) {
    std::size_t last = path.find_last_of(":\\");
    std::string_view part = last == std::string_view::npos ? path : path.substr(last + 1);
    return std::string(part.substr(0, MaxNamePart));
}

std::string FitDosName(std::string_view component) {
    // A name typed in UTF-8 names a host file by its own name: cut, it would
    // name none (or a character cut in two).
    if (IsUtf8WithNonAscii(component)) return std::string(component);
    ExtDot dot = FindExtDot(component);
    if (!dot.hasExt) return std::string(component.substr(0, 8));
    // LONGLIBRARY.TPLX becomes LONGLIBR.TPL; pos - 1 leaves the dot out of the base name.
    std::string result(component.substr(0, dot.pos - 1).substr(0, 8));
    result += '.';
    result += component.substr(dot.pos, 3);
    return result;
}

// Works from the right: each round fits the last component, puts it and the delimiter before it in
// front of the result, and drops both from path, which therefore shrinks until no delimiter is
// left.
std::string FitDosPath(std::string_view path) {
    std::string result;
    for (;;) {
        std::size_t i = 0;  // position of the last delimiter, from 1
        for (std::size_t k = path.size(); k > 0; --k) {
            if (IsDelimiter(path[k - 1])) {
                i = k;
                break;
            }
        }
        result.insert(0, FitDosName(path.substr(i)));
        if (i == 0) return result;
        result.insert(result.begin(), path[i - 1]);
        path = path.substr(0, i - 1);
    }
}

char UpChar(char c) {
    auto byte = static_cast<std::uint8_t>(c);
    if (byte >= 0x81 && byte <= 0xA7) return static_cast<char>(UpCaseTable[byte - 0x81]);
    return rts::UpperAscii(c);
}

std::string UpStr(std::string_view s) {
    // Typed on the host, a name with non-ASCII letters comes in UTF-8, whose
    // bytes are no code page 437 letters: only its ASCII letters change.
    if (IsUtf8WithNonAscii(s)) return rts::UpperAscii(s);
    std::string result(s);
    for (char& c : result) c = UpChar(c);
    return result;
}

std::string PadToWidth(std::string_view s, char ch, std::size_t width) {
    std::string result(s);
    if (result.size() < width) result.append(width - result.size(), ch);
    return result;
}

std::string UnitNameOf(std::string_view arg) {
    std::string name = UpStr(NamePart(arg));
    // Without a dot, find gives npos and substr keeps the whole name.
    return name.substr(0, name.find('.'));
}

// MYLONGUNIT gives MYLONGUN.TPU here, while UnitNameOf keeps all ten characters.
std::string UnitFileName(std::string_view arg) { return FitDosPath(UpStr(WithDefaultExt(arg, "TPU"))); }

}  // namespace kestral
