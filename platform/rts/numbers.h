#pragma once
// Number texts: plain decimal, or right-aligned in a field of blanks.
#include <cstdint>
#include <string>

namespace rts {

// The decimal text of a value, with a leading "-" when negative.
std::string DecimalText(std::int64_t value);
// The decimal text right-aligned in width characters; never cut when longer.
std::string PaddedText(std::int64_t value, int width);

}  // namespace rts
