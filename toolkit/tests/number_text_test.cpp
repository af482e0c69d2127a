#include "toolkit/number_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string_view>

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

}  // namespace
