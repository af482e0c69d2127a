#pragma once
// The texts of numbers typed and shown by field entry: reading integers and
// reals, and the display text of reals made by decimal rounding half up.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rts/short_string.h"

namespace toolkit {

// The range of the toolkit's reals: larger magnitudes are invalid, smaller
// ones are zero.
inline constexpr double MaxRealMagnitude = 1.7e38;
inline constexpr double MinRealMagnitude = 2.9e-39;

// Reads an integer text: leading blanks, an optional sign, then decimal digits
// (at most 2147483647) or "$" and hexadecimal digits (a 32-bit pattern), and
// nothing behind. False when the text is not one.
bool ReadIntegerText(std::string_view text, std::int32_t& value);

// Reads a real text: leading blanks, an optional sign, digits, optionally a
// point and digits, optionally E or e, an optional sign and digits; nothing
// behind. False when the text is not one or its magnitude is above
// MaxRealMagnitude; a magnitude below MinRealMagnitude reads as 0.
bool ReadRealText(std::string_view text, double& value);

// The display text of a real: fixed-point with decimals digits for 0 and
// magnitudes from 0.01 below 100000, else scientific with width - 7 digits
// (1 to 10) behind the point and a two-digit exponent; rounded half up in
// decimal.
rts::ShortString<20> FormatReal(double value, std::uint8_t width, std::uint8_t decimals);

// The scientific text of a real's magnitude, "d.ddddE+XX" with fraction
// digits behind the point, rounded half up in decimal; magnitudes below
// MinRealMagnitude are 0.
std::string ScientificMagnitudeText(double magnitude, int fraction);

}  // namespace toolkit
