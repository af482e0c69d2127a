/*
 * Drives field entry from single keys up to whole menu fields. The first tests run the line editor
 * alone, the next ones the parser that turns its text into a typed value, and the later ones
 * EditMenuField and PickNumber, which combine both with a pull-down. Scripted keys are queued
 * before each call, and the variable, the value column, the status and the screen are compared
 * afterwards. The fixture's one value column is shared by the menus it builds, so building another
 * menu in the same test overwrites the values.
 */
#include "toolkit/field_entry.h"

#include <vector>

#include "testing/toolkit_fixture.h"

namespace {

using namespace toolkit_test;
namespace headless = console::headless;
using toolkit::EntryResult;
using toolkit::EntryText;
using toolkit::MenuRec;

// One scripted key: ordinary characters, or an extended key by its scan code.
struct Key {
    // Both constructors convert implicitly, so a script can mix the two kinds, as in {End, "4\r"}.
    // The view does not own its characters; they must live until Push has run.
    Key(const char* text) : chars(text) {}          // NOLINT
    Key(std::uint8_t scanCode) : scan(scanCode) {}  // NOLINT
    std::string_view chars;
    std::uint8_t scan = 0;
};

void Push(const std::vector<Key>& keys) {
    for (const Key& k : keys) {
        // Scan code 0 marks an entry of ordinary characters, so an extended key with code 0 cannot
        // be scripted.
        if (k.scan != 0) {
            headless::PushExtendedKey(k.scan);
        } else {
            headless::PushKeys(k.chars);
        }
    }
}

constexpr std::uint8_t Left = keys::ExtendedLeft, Right = keys::ExtendedRight, Home = keys::ExtendedHome,
                       End = keys::ExtendedEnd, Ins = keys::ExtendedIns, Del = keys::ExtendedDel, Up = keys::ExtendedUp,
                       Down = keys::ExtendedDown, PgDn = keys::ExtendedPgDn, F2 = keys::ExtendedF1 + 1,
                       CtrlLeft = keys::ExtendedCtrlLeft;
constexpr std::uint8_t EntryFg = 14, EntryBg = 1;
constexpr int X0 = 10, Y0 = 5;  // where the editor tests start

// Supplies the entry window, the entry colours and two ready menus. The entry window has its own
// save buffer because it opens over a pull-down whose buffer is in use.
class FieldEntry : public ToolkitTest {
protected:
    // A fresh console for the next case of a table.
    static void Restart() {
        console::StartHeadless();
        // Set again for the new console: a script that is too short then ends in an exception
        // instead of a wait for keys.
        headless::SetKeysExhaustedHandler([] { throw KeysRanOut{}; });
    }

    void SetUp() override {
        ToolkitTest::SetUp();
        toolkit::ToolkitState& s = toolkit::State();
        s.EntryFg = EntryFg;
        s.EntryBg = EntryBg;
        s.CursorStart = 7;
        s.CursorEnd = 8;
        s.EntryWindow.Left = 5;
        s.EntryWindow.Top = 13;
        s.EntryWindow.Width = 70;
        s.EntryWindow.Height = 1;
        s.EntryWindow.Title = "User Input";
        s.EntryWindow.FrameBg = 5;
        s.EntryWindow.FrameFg = 14;
        s.EntryWindow.TextFg = 15;
        s.EntryWindow.TextBg = 3;
        // A text width of 70 needs 72 columns with the frame, 5 to 76, and one text row needs
        // three rows, 13 to 15.
        s.EntryWindow.SaveBuf = Buffer(toolkit::SaveBufferSize(5, 13, 76, 15));
    }

    // Runs the editor at (X0, Y0) on the scripted keys.
    EntryText Edit(std::string_view initial, std::uint8_t maxLen, const std::vector<Key>& keys, EntryResult& status) {
        Push(keys);
        // The editor takes the field's place from the cursor, so this must come directly before
        // the call.
        console::MoveTo(X0, Y0);
        EntryText text;
        // 99 is not an expected result, so a status the editor failed to write would be noticed.
        status = static_cast<EntryResult>(99);
        toolkit::EditLine(initial, maxLen, text, status);
        return text;
    }

    MenuRec PullDown(std::vector<std::string_view> items, std::uint8_t top, std::uint8_t width,
                     std::uint8_t itemWidth) {
        MenuRec m;
        for (std::size_t i = 0; i < items.size(); ++i) m.Items[i] = items[i];
        // No blanks in the mask, so each item of these menus can be selected.
        m.Mask = "***********";
        m.Count = static_cast<std::uint8_t>(items.size());
        m.Left = 1;
        m.Top = top;
        m.Width = width;
        m.ItemWidth = itemWidth;
        m.FrameBg = 5;
        m.FrameFg = 14;
        m.ItemFg = 15;
        m.HighlightBg = 4;
        m.HighlightFg = 15;
        m.ItemBg = 3;
        m.ValueFg = 14;
        // Left is 1, so the right side is width + 2. For nine items at row 2 with width 28 the box
        // runs to column 30 and row 12.
        m.SaveBuf = Buffer(toolkit::SaveBufferSize(1, top, width + 2, top + m.Count + 1));
        // Points into the fixture, so a returned menu stays valid only while the fixture lives,
        // and changes to values_ reach it at once.
        m.Values = &values_;
        return m;
    }

    // The demo's data-entry pull-down, open on the screen.
    MenuRec DataMenu() {
        MenuRec m = PullDown({"Set Mask", "String Var", "Real Var #1", "Real Var #2", "Int Var", "LongInt",
                              "Auto Mode", "Pick Num", "Switch Var"},
                             2, 28, 14);
        const char* texts[] = {"Only Odd", "Orbelle", "-46.30", "1.20000E-04", "400", "94236", "Off", "1000", "Real"};
        using namespace toolkit;
        const FieldKind kinds[] = {StringField,  StringField, RealField,   RealField,  IntegerField,
                                   LongIntField, StringField, StringField, StringField};
        for (int i = 0; i < 9; ++i) values_[i] = {texts[i], kinds[i], 12};
        // Wider than the value column of 12, which sends String Var to the entry window; the 6
        // below keeps Int Var in the column with room to spare.
        values_[1].MaxLen = 50;
        values_[4].MaxLen = 6;
        // The menu has to be open before its values can be drawn, since the fields are edited in
        // place on the screen.
        toolkit::OpenMenu(m);
        toolkit::RefreshMenu(m);
        return m;
    }

    // The demo's number menu, not yet open.
    MenuRec NumMenu() {
        MenuRec m = PullDown({"64", "128", "256", "512", "1024", "2048", "4096", "Set Special"}, 13, 20, 12);
        for (int i = 0; i < 8; ++i) values_[i] = {"", toolkit::StringField, 6};
        // Replaces the blank entry the loop has just put here. Only the last item shows a value,
        // the number typed last.
        values_[7] = {"1000", toolkit::LongIntField, 6};
        return m;
    }

    toolkit::ValueColumn values_;
};

TEST_F(FieldEntry, EditorKeys) {
    // Named strings, because the scripts and expected texts below only view their characters.
    const std::string A80(80, 'A'), A81(81, 'A');
    // The start position decides what typing does, so most scripts first move the cursor. In the
    // field of 4 over ABCDEFGH, three Rights reach D, which X replaces; a fourth goes behind the
    // field, where X is refused with a beep. The characters beyond the field stay in the text
    // either way.
    struct Case {
        std::string_view initial;
        std::uint8_t maxLen;
        std::vector<Key> keys;
        std::string_view text;
        int beeps;
    } cases[] = {
        {"123", 6, {"4\r"}, "4", 0},           // typing at the start begins a new value
        {"123", 6, {End, "4\r"}, "1234", 0},   // behind the text: appended
        {"123", 6, {Right, "9\r"}, "193", 0},  // inside: overwritten
        {"123", 6, {End, Home, "9\r"}, "9", 0},
        {"123", 3, {End, "4\r"}, "124", 0},         // End on a full field: the last character
        {"123", 3, {End, Right, "4\r"}, "123", 1},  // then behind it, where typing is refused
        {"", 0, {End, "4\r"}, "", 1},               // End never leaves the text: a field of no width
        {"", 100, {A81.c_str(), "\r"}, A80, 1},     // a field wider than a text: 80 characters
        {A80, 100, {Home, Ins, "\r"}, A80, 1},
        {"ABCDEFGH", 4, {Right, Right, Right, Right, "X\r"}, "ABCDEFGH", 1},
        {"ABCDEFGH", 4, {Right, Right, Right, "X\r"}, "ABCXEFGH", 0},
        {"AB", 4, {Right, Right, Right, "\r"}, "AB", 1},  // Right stops one place behind the text
        {"123", 6, {Left, "\b\r"}, "123", 2},             // Left and Backspace at the start
        {"123", 6, {End, "\b\r"}, "12", 0},
        {"123", 6, {Right, "\b\r"}, "23", 0},
        {"123", 6, {Right, Ins, "X\r"}, "1X23", 0},  // Ins opens a gap, typing fills it
        {"123", 6, {End, Ins, "\r"}, "123", 1},      // refused behind the text
        {"123", 3, {Ins, "\r"}, "123", 1},           // and in a full field
        {"123", 6, {Del, "\r"}, "23", 0},
        {"123", 6, {End, Del, "\r"}, "123", 0},  // behind the text: nothing, no beep
        {"", 6, {Del, "\r"}, "", 1},
        {"", 10, {"c:\\tp\r"}, "C:\\TP", 0},  // letters in upper case
        {"123", 6, {Up, Down, PgDn, F2, CtrlLeft, "\r"}, "123", 5},
        {"123", 6, {Right, console::ExtendedUnknownCharacter, "\r"}, "123", 1},  // such as a typed euro sign
    };
    for (const Case& c : cases) {
        // A new console per case sets the beep count to 0 and drops keys that a failed case left
        // behind.
        Restart();
        EntryResult status = toolkit::EntryAccepted;
        EXPECT_EQ(Edit(c.initial, c.maxLen, c.keys, status), c.text) << c.initial << " -> " << c.text;
        EXPECT_EQ(status, toolkit::EntryAccepted);
        EXPECT_EQ(BadBeeps(), c.beeps) << c.initial << " -> " << c.text;
    }
}

TEST_F(FieldEntry, EscEmptiesTheTextAndCancels) {
    EntryResult status = toolkit::EntryAccepted;
    // The result is empty, neither the initial 123 nor the edited 12345, so a caller must look at
    // the status before using the text.
    EXPECT_EQ(Edit("123", 6, {End, "45\x1b"}, status), "");
    EXPECT_EQ(status, toolkit::EntryCancelled);
}

TEST_F(FieldEntry, EditorShowsTheFieldAndRepaintsOverTheOldText) {
    EntryResult status = toolkit::EntryAccepted;
    console::MoveTo(X0, Y0);
    // The marks show how far the field reaches: a field of 4 covers the first four and leaves the
    // fifth and sixth as ##.
    console::WriteText("##########");
    // Only the first maxLen characters of a long initial text show; the
    // field's blanks cover what was there.
    Screen shown = ScreenWhenKeysRunOut([&] { Edit("ABCDEFGH", 4, {}, status); });
    EXPECT_EQ(RowText(shown, Y0, X0, X0 + 5), "ABCD##");

    Restart();
    shown = ScreenWhenKeysRunOut([&] { Edit("123", 6, {End, "\b"}, status); });
    EXPECT_EQ(RowText(shown, Y0, X0, X0 + 5), "12    ");
    // End had put the cursor behind the 3; Backspace removes that character and moves one place
    // left, behind the 2.
    EXPECT_EQ(headless::CursorScreenColumn(), X0 + 2);

    Restart();
    shown = ScreenWhenKeysRunOut([&] { Edit("12345", 6, {Right, Right, "9"}, status); });
    EXPECT_EQ(RowText(shown, Y0, X0, X0 + 5), "12945 ");
    // Two Rights reach the 3, the 9 replaces it and the cursor moves on by one.
    EXPECT_EQ(headless::CursorScreenColumn(), X0 + 3);

    // Typing at the start blanks the whole field first.
    Restart();
    shown = ScreenWhenKeysRunOut([&] { Edit("12345", 6, {"7"}, status); });
    EXPECT_EQ(RowText(shown, Y0, X0, X0 + 5), "7     ");

    Restart();
    shown = ScreenWhenKeysRunOut([&] { Edit("123", 6, {Right, Ins}, status); });
    EXPECT_EQ(RowText(shown, Y0, X0, X0 + 5), "1 23  ");
    // Ins leaves the cursor on the gap it has opened, so the next character typed fills it.
    EXPECT_EQ(headless::CursorScreenColumn(), X0 + 1);
}

TEST_F(FieldEntry, F1InTheEditorShowsTheHelpAndTheEditGoesOn) {
    OpenHelpPages({Page(0, "How to type a value")});
    // The script types 1, opens the help, closes it with Esc and types 2. Typing at the start
    // would begin a new value, so the result 12 also shows that the cursor came back to its place
    // behind the 1.
    toolkit::State().HelpContext = 1;
    EntryResult status = static_cast<EntryResult>(99);
    // The help window covers the field; Esc closes the help, not the edit.
    EXPECT_EQ(Edit("", 6, {"1", keys::ExtendedF1, "\x1b", "2\r"}, status), "12");
    EXPECT_EQ(status, toolkit::EntryAccepted);
    EXPECT_EQ(RowText(Y0, X0, X0 + 5), "12    ");
    // The help window reached this row too; blanks across 72 columns show that it was removed
    // completely.
    EXPECT_EQ(RowText(Y0 + 1, 5, 76), std::string(72, ' '));
    EXPECT_EQ(BadBeeps(), 0);
    EXPECT_EQ(toolkit::State().HelpContext, 1);
}

// One text with what parsing must make of it. A refused text expects the value 0 because the
// variables start at 0 and must stay untouched. A double holds each 32-bit integer exactly, so one
// field serves the three numeric kinds.
struct ParseCase {
    toolkit::FieldKind kind;
    std::string_view text;
    EntryResult status;
    std::string_view normal;  // the text afterwards
    double value;             // the value stored
};

TEST_F(FieldEntry, ParseCases) {
    using toolkit::EntryAccepted, toolkit::EntryInvalid;
    constexpr toolkit::FieldKind Int = toolkit::IntegerField, Long = toolkit::LongIntField, Real = toolkit::RealField,
                                 Str = toolkit::StringField;
    // Hexadecimal digits are a 32-bit pattern, read before the range of the kind is checked:
    // $FFFF8000 is -32768 and fits an integer, while $8000 is 32768 and does not. Decimal digits
    // are limited before the sign applies, so -2147483648 is refused although $80000000 gives that
    // value. Real texts that fail keep the "0" put in front of them, unless they were empty.
    const ParseCase cases[] = {
        {Long, "$1F", EntryAccepted, "31", 31},
        {Long, "+007", EntryAccepted, "7", 7},
        {Long, "   -12", EntryAccepted, "-12", -12},
        {Long, "2147483647", EntryAccepted, "2147483647", 2147483647},
        {Long, "$FFFFFFFF", EntryAccepted, "-1", -1},
        {Long, "$ff", EntryAccepted, "255", 255},
        {Long, "-$10", EntryAccepted, "-16", -16},
        {Long, "$80000000", EntryAccepted, "-2147483648", -2147483648.0},
        {Long, "$000000001", EntryAccepted, "1", 1},
        {Long, "2147483648", EntryInvalid, "2147483648", 0},
        {Long, "-2147483648", EntryInvalid, "-2147483648", 0},
        {Long, "$100000000", EntryInvalid, "$100000000", 0},
        {Long, "", EntryInvalid, "", 0},
        {Long, "   ", EntryInvalid, "   ", 0},
        {Long, "$", EntryInvalid, "$", 0},
        {Long, "-", EntryInvalid, "-", 0},
        {Long, "12 ", EntryInvalid, "12 ", 0},
        {Long, "1A", EntryInvalid, "1A", 0},
        {Long, "--1", EntryInvalid, "--1", 0},
        {Long, "1.0", EntryInvalid, "1.0", 0},
        {Int, "32767", EntryAccepted, "32767", 32767},
        {Int, "-32768", EntryAccepted, "-32768", -32768},
        {Int, "$7FFF", EntryAccepted, "32767", 32767},
        {Int, "$FFFFFFFF", EntryAccepted, "-1", -1},
        {Int, "$FFFF8000", EntryAccepted, "-32768", -32768},
        {Int, "32768", EntryInvalid, "32768", 0},
        {Int, "-32769", EntryInvalid, "-32769", 0},
        {Int, "$8000", EntryInvalid, "$8000", 0},
        {Real, ".5", EntryAccepted, "0.50", 0.5},
        {Real, "2E-2", EntryAccepted, "0.02", 0.02},
        {Real, "0.001", EntryAccepted, "1.00000E-03", 0.001},
        {Real, "100000", EntryAccepted, "1.00000E+05", 100000},
        {Real, "99999.994", EntryAccepted, "99999.99", 99999.994},
        {Real, "-46.3", EntryAccepted, "-46.30", -46.3},
        {Real, "  +1e+2", EntryAccepted, "100.00", 100},
        {Real, "1.23456789", EntryAccepted, "1.23", 1.23456789},  // full precision kept
        {Real, "1.7E38", EntryAccepted, "1.70000E+38", 1.7e38},
        {Real, "2.9E-39", EntryAccepted, "2.90000E-39", 2.9e-39},
        {Real, "2.8E-39", EntryAccepted, "0.00", 0},            // too small: zero
        {Real, "1E-99999", EntryAccepted, "0.00", 0},
        {Real, "0.0000E99999", EntryAccepted, "0.00", 0},
        {Real, "1.71E38", EntryInvalid, "01.71E38", 0},          // too large
        {Real, "1E99999", EntryInvalid, "01E99999", 0},
        {Real, "-.02", EntryInvalid, "0-.02", 0},               // the "0" goes in front of the sign
        {Real, "2.", EntryInvalid, "02.", 0},
        {Real, "1E", EntryInvalid, "01E", 0},
        {Real, "1E+", EntryInvalid, "01E+", 0},
        {Real, "1,5", EntryInvalid, "01,5", 0},
        {Real, "", EntryInvalid, "", 0},                        // an empty numeric text is invalid
        {Str, "any Text", EntryAccepted, "any Text", 0},
        {Str, "", EntryAccepted, "", 0},
    };
    for (const ParseCase& c : cases) {
        // A copy for each case, since the parser rewrites the text in its normal form.
        EntryText text(c.text);
        std::int16_t integer = 0;
        std::int32_t longInt = 0;
        double real = 0;
        // Starts with a text of its own, so the empty string case shows that an empty text is
        // really stored.
        rts::ShortString<50> string = "old";
        // The target carries the type of the variable pointed to, and storing needs it to match
        // the field's kind.
        toolkit::FieldTarget target = c.kind == Int    ? toolkit::FieldTarget(&integer)
                                      : c.kind == Long ? toolkit::FieldTarget(&longInt)
                                      : c.kind == Real ? toolkit::FieldTarget(&real)
                                                       : toolkit::FieldTarget(&string);
        EntryResult status = static_cast<EntryResult>(99);
        // The width 12 sets the digits of the scientific form: 12 - 7 = 5, as in 1.00000E-03.
        // Values shown in fixed-point get two decimals.
        toolkit::ParseFieldValue(text, 12, c.kind, status, target);
        EXPECT_EQ(status, c.status) << int(c.kind) << " '" << c.text << "'";
        EXPECT_EQ(text, c.normal) << int(c.kind) << " '" << c.text << "'";
        // For a string the untouched real is compared with the table's 0; the string itself is
        // checked below.
        const double stored = c.kind == Int ? integer : c.kind == Long ? longInt : real;
        EXPECT_EQ(stored, c.value) << int(c.kind) << " '" << c.text << "'";
        if (c.kind == Str) {
            EXPECT_EQ(string, c.normal);
        }
    }
}

TEST_F(FieldEntry, ValidTextWithoutATargetOfItsKindIsNotStoredNorNormalised) {
    EntryText text("+012");
    EntryResult status = static_cast<EntryResult>(99);
    // The text is a valid 12, but with nowhere to store it the status says so and the plus sign
    // and leading zero stay.
    toolkit::ParseFieldValue(text, 12, toolkit::IntegerField, status, nullptr);
    EXPECT_EQ(status, toolkit::EntryNoTarget);
    EXPECT_EQ(text, "+012");

    double real = 5;
    // A pointer to a double does not serve an integer field: it counts as no target, and the
    // number is not converted.
    toolkit::ParseFieldValue(text, 12, toolkit::IntegerField, status, &real);
    EXPECT_EQ(status, toolkit::EntryNoTarget);
    EXPECT_EQ(real, 5);

    text = "X";
    // The text is judged before the target, so a bad text is reported as invalid even when there
    // is no target.
    toolkit::ParseFieldValue(text, 12, toolkit::IntegerField, status, nullptr);
    EXPECT_EQ(status, toolkit::EntryInvalid);
}

TEST_F(FieldEntry, MenuFieldIsEditedRightAlignedInTheValueColumnInEntryColours) {
    MenuRec m = DataMenu();
    m.Current = 5;  // Int Var, 6 characters in a column of 12: screen columns 23..28 on row 7
    std::int16_t intVar = 400;
    std::uint16_t status = 99;
    // Editing switches to the entry colours; the attribute noted here must be back after the call.
    const std::uint8_t attribute = console::GetAttribute();
    // Typing starts at the beginning of the field, so 123 replaces the old 400 and is not added to
    // it.
    headless::PushKeys("123\r");
    toolkit::EditMenuField(m, status, &intVar);
    EXPECT_EQ(status, toolkit::EntryAccepted);
    EXPECT_EQ(intVar, 123);
    EXPECT_EQ(values_[4].Text, "123");
    EXPECT_FALSE(headless::CursorVisible());
    EXPECT_EQ(console::GetAttribute(), attribute);

    headless::PushKeys("\x1b");
    toolkit::EditMenuField(m, status, &intVar);
    EXPECT_EQ(status, toolkit::EntryCancelled);
    EXPECT_EQ(intVar, 123);
    // After Esc neither the variable nor the column's text changes, although the editor itself
    // returned an empty text.
    EXPECT_EQ(values_[4].Text, "123");

    m.Current = 3;  // Real Var #1
    double real = -46.3;
    headless::PushKeys(".125\r");
    toolkit::EditMenuField(m, status, &real);
    EXPECT_EQ(status, toolkit::EntryAccepted);
    EXPECT_EQ(real, 0.125);
    // Only the shown text is rounded: 0.125 goes half up to 0.13, while the variable above keeps
    // 0.125.
    EXPECT_EQ(values_[2].Text, "0.13");

    m.Current = 5;
    // No Enter follows, so the screen is captured with the editor still open.
    headless::PushKeys("45");
    Screen shown = ScreenWhenKeysRunOut([&] { toolkit::EditMenuField(m, status, &intVar); });
    // The column spans 17 to 28 and the field its last six cells, so 45 starts at column 23 with
    // four blanks behind it.
    EXPECT_EQ(RowText(shown, 7, 17, 28), "      45    ");
    // Cells are numbered from 0 in rows of 80, so row 7, column 23 is 6 * 80 + 22.
    EXPECT_EQ(shown[6 * 80 + 22].attribute, console::MakeAttribute(EntryFg, EntryBg));
    EXPECT_TRUE(headless::CursorVisible());
}

TEST_F(FieldEntry, InvalidMenuEntryShowsErrorOneAndKeepsTheOldValue) {
    MenuRec m = DataMenu();
    m.Current = 5;
    std::int16_t intVar = 400;
    std::uint16_t status = 99;
    const Screen before = TakeScreen();
    // 40000 is above 32767, the largest integer value. Enter ends the edit and Esc then closes the
    // error box it caused.
    headless::PushKeys("40000\r\x1b");
    toolkit::EditMenuField(m, status, &intVar);
    EXPECT_EQ(status, toolkit::EntryInvalid);
    EXPECT_EQ(intVar, 400);
    EXPECT_EQ(values_[4].Text, "400");
    EXPECT_EQ(toolkit::State().ErrorCode, 0);
    EXPECT_EQ(BadBeeps(), 1);  // the error box's
    // The error box has gone; the field still shows what was typed until the
    // caller redraws the pull-down.
    for (int row : {10, 11, 12, 16}) EXPECT_EQ(RowText(row, 1, 80), RowText(before, row, 1, 80)) << row;
    EXPECT_EQ(RowText(7, 23, 28), "40000 ");

    // Without the Esc the error box is still open when the keys run out, so its message can be
    // read.
    headless::PushKeys("40000\r");
    Screen shown = ScreenWhenKeysRunOut([&] { toolkit::EditMenuField(m, status, &intVar); });
    EXPECT_EQ(RowText(shown, 12, 6, 27), "Invalid Input, Ignored");
}

TEST_F(FieldEntry, WideStringIsEditedInTheEntryWindowFromTheVariable) {
    MenuRec m = DataMenu();
    m.Current = 2;  // String Var, 50 characters
    rts::ShortString<50> stringVar = "Orbelle";
    std::uint16_t status = 99;
    const Screen before = TakeScreen();
    // End goes behind the text taken from the variable, so the new characters are appended, in
    // upper case.
    Push({End, " st\r"});
    toolkit::EditMenuField(m, status, &stringVar);
    EXPECT_EQ(status, toolkit::EntryAccepted);
    EXPECT_EQ(stringVar, "Orbelle ST");
    EXPECT_EQ(values_[1].Text, "Orbelle ST");
    // The column's stored text has changed, yet the screen still shows the old one: redrawing the
    // pull-down is left to the caller.
    EXPECT_EQ(TakeScreen(), before);

    // The value column keeps at most 14 characters of it.
    headless::PushKeys("A long street name\r");
    toolkit::EditMenuField(m, status, &stringVar);
    EXPECT_EQ(stringVar, "A LONG STREET NAME");
    // The variable keeps the 18 characters; the column's copy is cut after 14, which leaves the
    // blank behind STREET.
    EXPECT_EQ(values_[1].Text, "A LONG STREET ");

    // Appending to the cut text would give a shorter result, so this shows that editing starts
    // from the variable and not from the column.
    Push({End, "!"});
    Screen shown = ScreenWhenKeysRunOut([&] { toolkit::EditMenuField(m, status, &stringVar); });
    EXPECT_NE(RowText(shown, 13, 5, 76).find("User Input"), std::string::npos);
    EXPECT_EQ(RowText(shown, 14, 6, 37), "String Var : A LONG STREET NAME!");
    // The label "String Var : " takes 13 columns from column 6, so the field starts in column 19
    // of row 14, which is index 13 * 80 + 18.
    EXPECT_EQ(shown[13 * 80 + 18].attribute, console::MakeAttribute(EntryFg, EntryBg));
}

TEST_F(FieldEntry, ItemsThatCannotBeEditedAreCancelledWithoutReadingKeys) {
    MenuRec m = DataMenu();
    m.Current = 3;
    values_[2].MaxLen = 13;  // a real wider than the column
    double real = 1;
    std::uint16_t status = 99;
    const Screen before = TakeScreen();
    // No keys are queued, so an attempt to read one would stop the test. Only strings may move to
    // the entry window, so a real that does not fit the column cannot be edited.
    toolkit::EditMenuField(m, status, &real);
    EXPECT_EQ(status, toolkit::EntryCancelled);
    EXPECT_EQ(TakeScreen(), before);
    EXPECT_FALSE(headless::CursorVisible());

    // A menu without a value column has no field to edit and is cancelled in the same way.
    m.Values = nullptr;
    // Set again so that the result of the first call cannot pass for that of the second.
    status = 99;
    toolkit::EditMenuField(m, status, &real);
    EXPECT_EQ(status, toolkit::EntryCancelled);
    EXPECT_EQ(real, 1);
}

TEST_F(FieldEntry, CycleChoiceWrapsAtTheCount) {
    toolkit::ChoiceList two{{"On", "Off"}, 2};
    toolkit::ChoiceList three{{"Real", "Integer", "String"}, 3};
    std::uint8_t choice = 1;
    std::vector<int> steps;
    // Choices count from 1, so with two of them the steps from 1 are 2, 1, 2.
    for (int i = 0; i < 3; ++i) {
        toolkit::CycleChoice(two, choice);
        steps.push_back(choice);
    }
    EXPECT_EQ(steps, (std::vector<int>{2, 1, 2}));
    choice = 3;
    toolkit::CycleChoice(three, choice);
    EXPECT_EQ(choice, 1);
    // A choice beyond the count goes to 1 like the last one, so a bad value mends itself at the
    // next step.
    choice = 9;  // out of range
    toolkit::CycleChoice(three, choice);
    EXPECT_EQ(choice, 1);
}

TEST_F(FieldEntry, PickNumberFromTheListOrTyped) {
    std::int32_t value = 7, scratch = 1000;
    MenuRec m = NumMenu();
    // Taken before the pull-down is shown: PickNumber opens and closes it itself, so the caller
    // must not have it open.
    const Screen before = TakeScreen();
    // From item 1 two Downs reach the third item, and its text 256 becomes the value.
    Push({Down, Down, "\r"});
    toolkit::PickNumber(value, scratch, m);
    EXPECT_EQ(value, 256);
    EXPECT_EQ(TakeScreen(), before);

    headless::PushKeys("\x1b");
    toolkit::PickNumber(value, scratch, m);
    EXPECT_EQ(value, 256);

    // The last item: typed. An invalid text shows the error and the pull-down
    // again; Esc in the editor too.
    m.Current = 1;
    // Up from the first item goes round to the last. Its first Enter opens the editor, XYZ is
    // refused and Esc closes the error box. The second Enter is cancelled with Esc, and the third
    // takes 777. No arrow is needed between them because the highlight stays on the last item.
    Push({Up, "\rXYZ\r\x1b", "\r\x1b", "\r777\r"});
    toolkit::PickNumber(value, scratch, m);
    EXPECT_EQ(value, 777);
    // The typed number is also kept in the second variable and in the last item's value, so the
    // menu can show it the next time.
    EXPECT_EQ(scratch, 777);
    EXPECT_EQ(values_[7].Text, "777");
    // The beep belongs to the error box for XYZ; cancelling the editor makes none.
    EXPECT_EQ(BadBeeps(), 1);
    EXPECT_EQ(TakeScreen(), before);

    // An item that is not a number gives 0.
    m.Items[0] = "many";
    m.Current = 1;
    headless::PushKeys("\r");
    toolkit::PickNumber(value, scratch, m);
    // The earlier 777 is not kept: a chosen item always replaces the value, even when its text
    // cannot be read.
    EXPECT_EQ(value, 0);
}

TEST_F(FieldEntry, RealEntryCharsHoldTheRealCharactersAndTheEditingKeys) {
    const toolkit::CharSet& set = toolkit::RealEntryChars();
    for (char c : std::string_view("+-.0123456789E\r\x1b\b")) EXPECT_TRUE(set.test(static_cast<unsigned char>(c)));
    // Sign characters, point, ten digits and E make 14, and Enter, Esc and Backspace bring it to
    // 17. The count proves that nothing else is in the set, such as a lower-case e.
    EXPECT_EQ(set.count(), 17u);
}

}  // namespace
