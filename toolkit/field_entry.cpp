/*
 * Turns keystrokes into checked values for the items of a data-entry menu. EditMenuField joins the
 * steps: EditLine collects a text, ParseFieldValue checks it, stores it in the caller's variable
 * and normalises it, and the menu's own copy is updated last. The text is edited in a local
 * string, so Esc or an invalid entry leaves both the variable and the menu value alone. PickNumber
 * runs a whole menu on top of this and repeats until a number is chosen or the user leaves.
 */
#include "toolkit/field_entry.h"

#include <algorithm>
#include <string>

#include "console/console.h"
#include "platform/rts/numbers.h"
#include "toolkit/boxes.h"
#include "toolkit/key_reader.h"
#include "toolkit/state.h"
#include "toolkit/windows.h"

namespace toolkit {
namespace {

void SetEntryColours() {
    console::SetForeground(State().EntryFg);
    console::SetBackground(State().EntryBg);
}

void WriteBlanks(std::size_t n) { console::WriteText(std::string(n, ' ')); }

// Writes text from (x0, y0) over the old length plus one, so no character
// of the previous text stays behind.
void Repaint(int x0, int y0, std::size_t oldLength, std::string_view text) {
    console::MoveTo(x0, y0);
    // One blank more than the old length covers the longest new text, as Ins adds a single
    // character: 3 characters become 4 and 4 cells are cleared. The cursor ends behind the text,
    // and EditLine then moves it to p.
    WriteBlanks(oldLength + 1);
    console::MoveTo(x0, y0);
    console::WriteText(text);
}

// Where a line is edited: its first cell, the field's width and the most
// characters the text takes.
struct LineField {
    int x0;
    int y0;
    std::uint8_t maxLen;
    std::size_t room;
};

// Left, Right, Home, End, Ins and Del on the text t with the cursor at p
// (from 1); any other extended key is refused.
void EditWithExtendedKey(KeyCode code, const LineField& field, std::string& t, std::size_t& p) {
    const std::size_t n = t.size();
    switch (code) {
        case KeyLeft:
            if (p > 1) {
                --p;
            } else {
                BadBeep();
            }
            break;
        case KeyRight:
            // p may go one past the last character, even in a full field. With 5 characters in a
            // field of 5 it reaches 6, where EditLine refuses typed characters because p is above
            // room.
            if (n >= p) {
                ++p;
            } else {
                BadBeep();
            }
            break;
        case KeyHome:
            p = 1;
            break;
        case KeyEnd:
            // Behind the text, or on its last character when the field is
            // full; never before position 1.
            p = n < field.maxLen || n == 0 ? n + 1 : n;
            break;
        case KeyIns:
            // Ins needs a character under the cursor to push right; behind the text, typing
            // appends instead. The test against room keeps the text within the capacity of
            // EntryText.
            if (n < field.room && n >= p) {
                t.insert(p - 1, 1, ' ');
                Repaint(field.x0, field.y0, n, t);
            } else {
                BadBeep();
            }
            break;
        case KeyDel:
            if (n > 0) {
                // With the cursor behind a text that is not empty, nothing is erased and there is
                // no beep.
                if (p <= n) t.erase(p - 1, 1);
                Repaint(field.x0, field.y0, n, t);
            } else {
                BadBeep();
            }
            break;
        default:
            BadBeep();
            break;
    }
}

}  // namespace

const CharSet& RealEntryChars() {
    // A capital E is enough, since ReadKeyFromSet upper-cases each character before it tests the
    // set.
    static const CharSet chars = MakeCharSet("+-.0123456789E\r\x1b\b");
    return chars;
}

void EditLine(std::string_view initial, std::uint8_t maxLen, EntryText& text, EntryResult& status) {
    const int x0 = console::CursorColumn();
    const int y0 = console::CursorRow();
    // A field wider than an edited text may be takes no more characters than
    // the text holds, so nothing typed is lost.
    const std::size_t room = std::min<std::size_t>(maxLen, EntryText::Capacity);
    const LineField field{x0, y0, maxLen, room};
    WriteBlanks(maxLen);
    console::MoveTo(x0, y0);
    console::WriteText(initial.substr(0, maxLen));
    console::MoveTo(x0, y0);
    std::string t(EntryText(initial).view());
    std::size_t p = 1;  // cursor position in the text, from 1

    for (;;) {
        std::uint8_t ch = 0;
        const KeyCode code = GetKey(ch);
        const std::size_t n = t.size();
        // Tested before the plain codes, so an extended key never reaches the Enter, Esc,
        // Backspace or typing branches.
        if (State().ExtendedKey) {
            EditWithExtendedKey(code, field, t, p);
        } else if (code == KeyEnter) {
            status = EntryAccepted;
            break;
        } else if (code == KeyEsc) {
            status = EntryCancelled;
            t.clear();
            break;
        } else if (code == KeyBackspace) {
            if (p > 1) {
                // p moves first and then names the character to remove: in "ABC" with p = 3, p
                // becomes 2 and index 1 goes, leaving "AC" with the cursor on C.
                --p;
                t.erase(p - 1, 1);
                Repaint(x0, y0, n, t);
            } else {
                BadBeep();
            }
        } else if (p <= room) {
            const char c = static_cast<char>(ch);
            // Typing at position 1 replaces the whole text, not just its first character: 7 typed
            // on "123" gives "7" and p = 2. To change part of the text, the user must move the
            // cursor off position 1 first. Elsewhere a character is appended at the end or
            // overwrites the one under the cursor.
            if (p == 1) {
                WriteBlanks(maxLen);
                console::MoveTo(x0, y0);
                t.assign(1, c);
            } else if (p == n + 1) {
                t += c;
            } else {
                t[p - 1] = c;
            }
            console::WriteText(c);
            ++p;
        } else {
            BadBeep();
        }
        console::MoveTo(x0 + static_cast<int>(p) - 1, y0);
    }
    text = t;
}

void ParseFieldValue(EntryText& text, std::uint8_t width, FieldKind kind, EntryResult& status, FieldTarget target) {
    std::int32_t integer = 0;
    double real = 0.0;
    bool valid = false;
    switch (kind) {
        case LongIntField:
            valid = ReadIntegerText(text, integer);
            break;
        case IntegerField:
            // Read in 32 bits and then checked, so that 40000 is refused instead of wrapping to
            // -25536 in the cast below.
            valid = ReadIntegerText(text, integer) && integer >= -32768 && integer <= 32767;
            break;
        case RealField:
            // An empty text is no real; any other gets a second try with a
            // "0" in front, so that .02 reads as 0.02.
            valid = ReadRealText(text, real);
            if (!valid && !text.empty()) {
                text = "0" + text.str();
                valid = ReadRealText(text, real);
            }
            break;
        case StringField:
            valid = true;
            break;
        // Any other kind stays invalid and ends as EntryInvalid before the target is looked at.
        default:
            break;
    }
    if (!valid) {
        status = EntryInvalid;
        return;
    }
    // A variable of another kind than the field's counts as none.
    if (target.Kind() != kind) {
        status = EntryNoTarget;
        return;
    }
    status = EntryAccepted;
    // The kinds are equal from here on, which the accessors of FieldTarget depend on: they cast
    // the stored address without a check, and a null pointer has kind NoField.
    switch (kind) {
        case LongIntField:
            target.LongInt() = integer;
            text = rts::DecimalText(integer);
            break;
        case IntegerField:
            target.Integer() = static_cast<std::int16_t>(integer);
            text = rts::DecimalText(integer);
            break;
        case RealField:
            target.Real() = real;
            text = FormatReal(real, width, 2);
            break;
        default:
            target.AssignString(text);
            break;
    }
}

void EditMenuField(MenuRec& menu, std::uint16_t& status, FieldTarget target) {
    const int k = menu.Current;
    // Checked before the cursor and colours are touched, so this return has nothing to restore.
    if (menu.Values == nullptr || k < 1 || k > menu.Count) {
        status = EntryCancelled;
        return;
    }
    ToolkitState& s = State();
    ValueEntry& slot = (*menu.Values)[static_cast<std::size_t>(k - 1)];
    ShowCursor();
    const std::uint8_t attribute = console::GetAttribute();
    SetEntryColours();

    const int room = std::min(menu.Width - menu.ItemWidth - 2, ValueColumnWidth);
    const std::uint8_t w = slot.MaxLen;
    EntryText text;
    // Stays cancelled when neither branch below runs, which is the case for a number field wider
    // than the room.
    EntryResult result = EntryCancelled;
    if (w <= room) {
        // Right-aligns the field in the value column: with ItemWidth 20, room 12 and w 5, editing
        // starts at column 29.
        console::MoveTo(menu.ItemWidth + 2 + (room - w), k);
        EditLine(slot.Text, w, text, result);
    } else if (slot.Kind == StringField) {
        OpenWindow(s.EntryWindow);
        console::WriteText(menu.Items[static_cast<std::size_t>(k - 1)].view());
        console::WriteText(" : ");
        SetEntryColours();
        const std::string_view initial = target.Kind() == StringField ? target.StringValue() : slot.Text.view();
        EditLine(initial, w, text, result);
        CloseWindow(s.EntryWindow);
    }

    if (result != EntryAccepted) {
        status = EntryCancelled;
    } else {
        ParseFieldValue(text, w, slot.Kind, result, target);
        // The menu shows the new text only once the value is stored; with EntryNoTarget it keeps
        // the old one.
        if (result == EntryAccepted) slot.Text = text;
        if (result == EntryInvalid) {
            s.ErrorCode = InvalidInputError;
            ShowError();
        }
        status = result;
    }
    HideCursor();
    console::SetAttribute(attribute);
}

void CycleChoice(const ChoiceList& list, std::uint8_t& choice) {
    // A choice out of range starts again at the first.
    choice = choice >= list.Count ? 1 : static_cast<std::uint8_t>(choice + 1);
}

void PickNumber(std::int32_t& value, std::int32_t& scratch, MenuRec& menu) {
    OpenMenu(menu);
    for (;;) {
        RefreshMenu(menu);
        const std::uint8_t c = SelectFromMenu(menu);
        if (c == 0) break;
        // Items before the last hold ready numbers: with Count 4, choices 1 to 3 are read from the
        // item text and 4 starts typed entry. A text that is no integer gives 0.
        if (c < menu.Count) {
            std::int32_t number = 0;
            value = ReadIntegerText(menu.Items[c - 1u].view(), number) ? number : 0;
            break;
        }
        std::uint16_t status = EntryCancelled;
        EditMenuField(menu, status, &scratch);
        // After a cancelled or invalid entry the loop goes back to the open menu, with value still
        // unchanged.
        if (status == EntryAccepted) {
            value = scratch;
            break;
        }
    }
    CloseMenu(menu);
}

}  // namespace toolkit
