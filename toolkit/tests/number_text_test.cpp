#include "toolkit/number_text.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace {

TEST(NumberText, FormatRealCases) {
    struct Case {
        double value;
        std::uint8_t width, decimals;
        std::string_view text;
    } cases[] = {
        {1234.5, 12, 2, "1234.50"},
        {0.25, 12, 2, "0.25"},
        {0, 12, 2, "0.00"},
        {-0.0, 12, 2, "0.00"},
        {123456, 12, 2, "1.23456E+05"},
        {-0.0025, 12, 2, "-2.50000E-03"},
        {-46.3, 10, 2, "-46.30"},
        {0.00012, 12, 2, "1.20000E-04"},
        // Half up at the last digit, in decimal: none of these is what the
        // C library's rounding of the binary value gives.
        {0.125, 12, 2, "0.13"},
        {-0.125, 12, 2, "-0.13"},
        {1.005, 12, 2, "1.01"},
        {2.675, 12, 2, "2.68"},
        {1234565, 12, 2, "1.23457E+06"},
        {0.5, 12, 0, "1"},
        {1234.5, 12, 0, "1235"},
        {999999.6, 12, 2, "1.00000E+06"},  // the carry raises the exponent
        {0.0099999996, 12, 2, "1.00000E-02"},
        {99999.999, 12, 2, "100000.00"},  // below 100000: fixed, even when it rounds up to it
        {0.01, 12, 2, "0.01"},
        {0.0099, 12, 2, "9.90000E-03"},
        {99999.994, 12, 2, "99999.99"},
        // Digits behind the point: width - 7, from 1 to 10.
        {123456, 7, 2, "1.2E+05"},
        {123456, 3, 2, "1.2E+05"},
        {123456, 17, 2, "1.2345600000E+05"},
        {123456, 30, 2, "1.2345600000E+05"},
        // The range of the reals.
        {1.7e38, 12, 2, "1.70000E+38"},
        {-1.7e38, 12, 2, "-1.70000E+38"},
        {2.9e-39, 12, 2, "2.90000E-39"},
        {2.8e-39, 12, 2, "0.00"},
        {-1e-40, 12, 2, "0.00"},
        // At most 20 characters.
        {1.5, 12, 30, "1.500000000000000000"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toolkit::FormatReal(c.value, c.width, c.decimals), c.text)
            << c.value << " width " << int(c.width) << " decimals " << int(c.decimals);
    }
}

// The digits of a real are the shortest that read back, as the C++
// library's shortest conversion gives them: at every power of two, where the
// doubles below are closer together than those above, and at random doubles
// across the range of the reals.
TEST(NumberText, DigitsAreTheShortestThatReadBack) {
    std::vector<double> values;
    for (int power = -128; power <= 127; ++power) values.push_back(std::ldexp(1.0, power));
    std::mt19937_64 random(42);
    std::uniform_real_distribution<double> mantissa(1.0, 2.0);
    std::uniform_int_distribution<int> power(-128, 126);
    for (int i = 0; i < 20000; ++i) values.push_back(std::ldexp(mantissa(random), power(random)));
    for (double value : {0.1, 0.3, 2.675, 1.005, 5e-324 * 1e300, 1.7e38, 2.9e-39}) values.push_back(value);
    for (double value : values) {
        char buffer[64];
        auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
        const std::string shortest(buffer, end);  // d.ddde+XX
        const std::size_t e = shortest.find('e');
        std::string digits = shortest.substr(0, 1) + (e > 1 ? shortest.substr(2, e - 2) : "");
        digits.resize(17, '0');
        const int exponent = std::stoi(shortest.substr(e + 1));
        const std::string exponentText = std::to_string(std::abs(exponent));
        const std::string expected = digits.substr(0, 1) + "." + digits.substr(1) + (exponent < 0 ? "E-" : "E+") +
                                     (exponentText.size() < 2 ? "0" : "") + exponentText;
        EXPECT_EQ(toolkit::ScientificMagnitudeText(value, 16), expected) << shortest;
    }
}

TEST(NumberText, ReadRealTextCases) {
    struct Case {
        std::string_view text;
        bool valid;
        double value;
    } cases[] = {
        {"1.5", true, 1.5},
        {"  -2.25E1", true, -22.5},
        {"+0.1", true, 0.1},
        {"12e-3", true, 0.012},
        {"9007199254740993", true, 9007199254740992.0},  // halfway: to the even double
        {"0.000000000000000000000000000000000000003", true, 3e-39},
        {"1.7E38", true, 1.7e38},
        {"1.71E38", false, 0},
        {"2.8E-39", true, 0},
        {"1E-100000", true, 0},
        {"0000000000000000000000000000000000000000012.5", true, 12.5},
        {"1.", false, 0},
        {".5", false, 0},
        {"1E", false, 0},
        {"1.5x", false, 0},
        {"", false, 0},
    };
    for (const Case& c : cases) {
        double value = -1;
        EXPECT_EQ(toolkit::ReadRealText(c.text, value), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }
}

// Every real text reads as the double nearest to it, as the C++ library's
// conversion finds it: long digit runs, points and exponents at random.
TEST(NumberText, RealTextsReadAsTheNearestDouble) {
    std::mt19937_64 random(7);
    std::uniform_int_distribution<int> digit(0, 9), length(1, 30), exponent(-60, 30), coin(0, 1);
    for (int i = 0; i < 20000; ++i) {
        std::string text;
        for (int n = length(random); n > 0; --n) text += static_cast<char>('0' + digit(random));
        if (coin(random)) {
            text += '.';
            for (int n = length(random); n > 0; --n) text += static_cast<char>('0' + digit(random));
        }
        if (coin(random)) text += "E" + std::to_string(exponent(random));
        double expected = 0;
        std::from_chars(text.data(), text.data() + text.size(), expected);
        if (expected > toolkit::MaxRealMagnitude) continue;
        if (expected < toolkit::MinRealMagnitude) expected = 0;
        double value = -1;
        ASSERT_TRUE(toolkit::ReadRealText(text, value)) << text;
        EXPECT_EQ(value, expected) << text;
    }
}

}  // namespace
