#pragma once
// Field entry: the one-line editor, the checking and normalising of typed
// values (strings, integers, long integers, reals) and the operations on the
// items of data-entry pull-downs. The number texts are in number_text.h.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rts/short_string.h"
#include "toolkit/beeps.h"
#include "toolkit/menus.h"
#include "toolkit/number_text.h"

namespace toolkit {

enum EntryResult : std::uint8_t {
    EntryAccepted = 0,
    EntryInvalid = 1,
    EntryCancelled = 2,
    EntryNoTarget = 3,
};

using EntryText = rts::ShortString<80>;

struct ChoiceList {
    std::array<rts::ShortString<15>, 3> Items;
    std::uint8_t Count = 1;  // choices in use, 1..3
};

// The variable a typed value goes to: a 16-bit or 32-bit integer, a real or a
// string of any capacity, or none.
class FieldTarget {
public:
    FieldTarget() = default;
    FieldTarget(std::nullptr_t) {}  // NOLINT: no target
    FieldTarget(std::int16_t* v) : kind_(v ? IntegerField : NoField), address_(v) {}  // NOLINT
    FieldTarget(std::int32_t* v) : kind_(v ? LongIntField : NoField), address_(v) {}  // NOLINT
    FieldTarget(double* v) : kind_(v ? RealField : NoField), address_(v) {}           // NOLINT
    template <std::size_t N>
    FieldTarget(rts::ShortString<N>* s)  // NOLINT
        : kind_(s ? StringField : NoField),
          address_(s),
          assign_([](void* p, std::string_view t) { static_cast<rts::ShortString<N>*>(p)->assign(t); }),
          read_([](const void* p) { return static_cast<const rts::ShortString<N>*>(p)->view(); }) {}

    // The field kind of the variable, NoField for none.
    FieldKind Kind() const { return kind_; }
    std::int16_t& Integer() const { return *static_cast<std::int16_t*>(address_); }
    std::int32_t& LongInt() const { return *static_cast<std::int32_t*>(address_); }
    double& Real() const { return *static_cast<double*>(address_); }
    void AssignString(std::string_view text) const { assign_(address_, text); }
    std::string_view StringValue() const { return read_(address_); }

private:
    FieldKind kind_ = NoField;
    void* address_ = nullptr;
    void (*assign_)(void*, std::string_view) = nullptr;
    std::string_view (*read_)(const void*) = nullptr;
};

// The characters a real may be typed with, and Enter, Esc and Backspace, for
// ReadKeyFromSet.
const CharSet& RealEntryChars();

// Edits a text of at most maxLen typed characters (and never more than 80) at
// the cursor, starting from initial. Enter gives EntryAccepted; Esc gives
// EntryCancelled and an empty text. Refused keys get the bad beep.
void EditLine(std::string_view initial, std::uint8_t maxLen, EntryText& text, EntryResult& status);

// Checks text as a value of the kind. A valid value is stored in target (when
// its variable is of that kind) and text is rewritten in its normal form;
// reals are formatted with FormatReal(value, width, 2). Status EntryAccepted,
// EntryInvalid (nothing stored) or EntryNoTarget (valid, nothing stored, text
// as it was).
void ParseFieldValue(EntryText& text, std::uint8_t width, FieldKind kind, EntryResult& status, FieldTarget target);

// Edits the value of the menu's current item in its value column, or in
// EntryWindow for a string too wide for it, and stores a valid value in
// target. Status: that of ParseFieldValue, or EntryCancelled after Esc or for
// an item that cannot be edited. An invalid value shows error 1.
void EditMenuField(MenuRec& menu, std::uint16_t& status, FieldTarget target);

// Steps choice to the list's next choice, from the last back to the first.
void CycleChoice(const ChoiceList& list, std::uint8_t& choice);

// Lets the user pick a number from the menu, whose last item is a typed-entry
// field for a long integer (edited into scratch); value is left as it was
// when the user leaves the menu.
void PickNumber(std::int32_t& value, std::int32_t& scratch, MenuRec& menu);

}  // namespace toolkit
