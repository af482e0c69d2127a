#pragma once
// ASCII upper case: "a".."z" become "A".."Z"; every other byte stays as it is.
#include <cstdint>
#include <string>
#include <string_view>

namespace rts {

constexpr char UpperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

constexpr std::uint8_t UpperAscii(std::uint8_t c) {
    return c >= 'a' && c <= 'z' ? static_cast<std::uint8_t>(c - 'a' + 'A') : c;
}

inline std::string UpperAscii(std::string_view s) {
    std::string out(s);
    for (char& c : out) c = UpperAscii(c);
    return out;
}

}  // namespace rts
