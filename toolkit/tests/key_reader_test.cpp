/*
 * Checks what toolkit::GetKey hands back for keys queued on the headless console. One read answers
 * in three places: the key code it returns, the character or scan code in its reference argument,
 * and the ExtendedKey flag in the shared toolkit::State(). F1 is the exception, since GetKey deals
 * with it itself by showing the help window and then goes on reading, so two tests follow that
 * path.
 */
#include "toolkit/key_reader.h"

#include "testing/toolkit_fixture.h"

namespace {

using namespace toolkit_test;
namespace headless = console::headless;

class KeyReader : public ToolkitTest {};

struct KeyCase {
    int scan;  // -1 for an ordinary character
    std::uint8_t character;
    std::uint8_t code;
    // For an extended key GetKey puts the scan code here, even where the key has no code of its
    // own: scan 15 gives KeyNone and 15. Lower-case ASCII letters come back in upper case, while
    // 0x84 passes unchanged.
    std::uint8_t ch;
};

TEST_F(KeyReader, EveryKeyOfTheTableGivesItsCodeAndCharacter) {
    using namespace toolkit;
    const KeyCase cases[] = {
        {-1, 'a', KeyOther, 'A'},        {-1, 'z', KeyOther, 'Z'},       {-1, 'Q', KeyOther, 'Q'},
        {-1, 0x84, KeyOther, 0x84},      {-1, '5', KeyOther, '5'},       {-1, 13, KeyEnter, 13},
        {-1, 27, KeyEsc, 27},            {-1, 8, KeyBackspace, 8},       {-1, '4', KeyDigit4, '4'},
        {-1, '6', KeyDigit6, '6'},       {-1, '+', KeyPlus, '+'},        {-1, '-', KeyMinus, '-'},
        {75, 0, KeyLeft, 75},            {77, 0, KeyRight, 77},          {72, 0, KeyUp, 72},
        {80, 0, KeyDown, 80},            {71, 0, KeyHome, 71},           {79, 0, KeyEnd, 79},
        {73, 0, KeyPgUp, 73},            {81, 0, KeyPgDn, 81},           {60, 0, KeyF2, 60},
        {67, 0, KeyF9, 67},              {68, 0, KeyF10, 68},            {116, 0, KeyCtrlRight, 116},
        {115, 0, KeyCtrlLeft, 115},      {82, 0, KeyIns, 82},            {83, 0, KeyDel, 83},
        {15, 0, KeyNone, 15},            {133, 0, KeyNone, 133},         {84, 0, KeyNone, 84},
    };
    for (const KeyCase& c : cases) {
        if (c.scan < 0) {
            headless::PushKeys(std::string(1, static_cast<char>(c.character)));
        } else {
            headless::PushExtendedKey(static_cast<std::uint8_t>(c.scan));
        }
        std::uint8_t ch = 0;
        State().ExtendedKey = c.scan < 0;  // must be set afresh by every read
        EXPECT_EQ(GetKey(ch), c.code) << "scan " << c.scan << " char " << int(c.character);
        EXPECT_EQ(ch, c.ch) << "scan " << c.scan << " char " << int(c.character);
        EXPECT_EQ(State().ExtendedKey, c.scan >= 0) << "scan " << c.scan << " char " << int(c.character);
    }
    EXPECT_EQ(BadBeeps(), 0);
}

TEST_F(KeyReader, F1ShowsHelpAndIsNeverReturned) {
    PaintBackground();
    const Screen before = TakeScreen();
    toolkit::State().HelpContext = 7;
    headless::PushExtendedKey(keys::ExtendedF1);
    headless::PushKeys("x\x1b");  // x is refused inside the help window
    headless::PushExtendedKey(keys::ExtendedF1);
    // The literal is split because a hex escape takes in every hex digit after it, so "\x1ba"
    // would be read as one escape and not as Esc followed by a.
    headless::PushKeys("\x1b" "a");
    std::uint8_t ch = 0;
    EXPECT_EQ(toolkit::GetKey(ch), toolkit::KeyOther);
    EXPECT_EQ(ch, 'A');
    EXPECT_FALSE(toolkit::State().ExtendedKey);
    EXPECT_EQ(BadBeeps(), 1);
    EXPECT_EQ(headless::KeysLeft(), 0u);
    EXPECT_EQ(TakeScreen(), before);
    EXPECT_EQ(toolkit::State().HelpContext, 7);
}

TEST_F(KeyReader, HelpShownOnF1IsTheCurrentContext) {
    toolkit::State().HelpContext = 42;
    headless::PushExtendedKey(keys::ExtendedF1);
    // No Esc is queued, so the keys run out with the help window still open and the captured
    // screen shows it.
    Screen during = ScreenWhenKeysRunOut([] {
        std::uint8_t ch = 0;
        toolkit::GetKey(ch);
    });
    EXPECT_EQ(RowText(during, 7, 6, 22), "Help number = 42 ");
}

}  // namespace
