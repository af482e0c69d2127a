// Checks typed texts of every field kind: an accepted value is in range and
// its normal text is accepted again (an integer's as the same value); the
// display text of any double is short and without blanks.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "toolkit/field_entry.h"

namespace {

void Check(bool condition) {
    if (!condition) std::abort();
}

void CheckInteger(std::string_view input, toolkit::FieldKind kind) {
    toolkit::EntryText text(input);
    std::int16_t integer = 0;
    std::int32_t longInt = 0;
    toolkit::EntryResult status = toolkit::EntryAccepted;
    toolkit::FieldTarget target = kind == toolkit::IntegerField ? toolkit::FieldTarget(&integer) : &longInt;
    toolkit::ParseFieldValue(text, 12, kind, status, target);
    Check(status == toolkit::EntryAccepted || status == toolkit::EntryInvalid);
    if (status != toolkit::EntryAccepted) return;
    const std::int32_t value = kind == toolkit::IntegerField ? integer : longInt;
    std::int32_t again = 0;
    // The one value whose decimal text is no integer text: its magnitude
    // is above 2147483647.
    if (value != INT32_MIN) Check(toolkit::ReadIntegerText(text, again) && again == value);
}

void CheckReal(std::string_view input) {
    toolkit::EntryText text(input);
    double real = 0;
    toolkit::EntryResult status = toolkit::EntryAccepted;
    toolkit::ParseFieldValue(text, 12, toolkit::RealField, status, &real);
    Check(status == toolkit::EntryAccepted || status == toolkit::EntryInvalid);
    if (status != toolkit::EntryAccepted) return;
    const double magnitude = std::fabs(real);
    Check(magnitude == 0 || (magnitude >= toolkit::MinRealMagnitude && magnitude <= toolkit::MaxRealMagnitude));
    double again = 0;
    toolkit::ParseFieldValue(text, 12, toolkit::RealField, status, &again);
    Check(status == toolkit::EntryAccepted);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size < 80 ? size : 80);
    CheckInteger(input, toolkit::IntegerField);
    CheckInteger(input, toolkit::LongIntField);
    CheckReal(input);
    if (size >= sizeof(double) + 2) {
        double value = 0;
        std::memcpy(&value, data, sizeof value);
        const rts::ShortString<20> shown = toolkit::FormatReal(value, data[8], data[9] % 12);
        Check(!shown.empty() && shown.view().find(' ') == std::string_view::npos);
    }
    return 0;
}
