/*
 * Turns 64-bit integers into decimal text, optionally padded on the left.
 */
#include "platform/rts/numbers.h"

namespace rts {

std::string DecimalText(std::int64_t value) { return std::to_string(value); }

std::string PaddedText(std::int64_t value, int width) {
    std::string text = DecimalText(value);
    // Compared as signed, so a zero or negative width adds nothing.
    if (static_cast<int>(text.size()) < width) text.insert(0, width - text.size(), ' ');
    return text;
}

}  // namespace rts
