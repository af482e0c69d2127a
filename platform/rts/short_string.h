#pragma once
// Length-prefixed string with a declared maximum of N characters (N <= 255).
// Assigning a longer text keeps its first N characters.
#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace rts {

template <std::size_t N>
class ShortString {
    static_assert(N >= 1 && N <= 255, "a short string holds 1 to 255 characters");

public:
    static constexpr std::size_t Capacity = N;

    ShortString() = default;
    ShortString(std::string_view text) { assign(text); }  // NOLINT: implicit like a string literal
    ShortString(const char* text) { assign(text); }       // NOLINT

    ShortString& operator=(std::string_view text) { assign(text); return *this; }
    ShortString& operator=(const char* text) { assign(text); return *this; }
    template <std::size_t M>
    ShortString& operator=(const ShortString<M>& other) { assign(other.view()); return *this; }

    void assign(std::string_view text) {
        length_ = static_cast<std::uint8_t>(std::min(text.size(), N));
        std::copy_n(text.data(), length_, chars_.begin());
    }

    std::size_t length() const { return length_; }
    std::size_t size() const { return length_; }
    bool empty() const { return length_ == 0; }
    std::string_view view() const { return {chars_.data(), length_}; }
    std::string str() const { return std::string(view()); }
    operator std::string_view() const { return view(); }  // NOLINT

    // Characters numbered from 1, as the length byte is character 0.
    char& at1(std::size_t i) { return chars_[i - 1]; }
    char at1(std::size_t i) const { return chars_[i - 1]; }
    char operator[](std::size_t i) const { return chars_[i]; }

    // Appends what fits; the rest is cut.
    ShortString& operator+=(std::string_view more) {
        std::size_t room = N - length_;
        std::size_t n = std::min(room, more.size());
        std::copy_n(more.data(), n, chars_.begin() + length_);
        length_ = static_cast<std::uint8_t>(length_ + n);
        return *this;
    }
    ShortString& operator+=(char c) { return *this += std::string_view(&c, 1); }

    friend bool operator==(const ShortString& a, std::string_view b) { return a.view() == b; }

private:
    std::uint8_t length_ = 0;
    std::array<char, N> chars_{};
};

}  // namespace rts
