/*
 * Checks the beep tones, the loops that wait for a key and the cursor's visibility on the headless
 * console. The tests queue keys, run one wait and then compare the recorded tones, the keys left
 * and the character returned. The beep counts tell how many characters a wait refused before it
 * ended.
 */
#include "toolkit/beeps.h"

#include "testing/toolkit_fixture.h"

namespace {

using namespace toolkit_test;
namespace headless = console::headless;

class Beeps : public ToolkitTest {};

TEST_F(Beeps, GoodAndBadBeepTones) {
    toolkit::GoodBeep();
    toolkit::BadBeep();
    EXPECT_EQ(headless::Tones(), (std::vector<headless::Tone>{{700, 0, 30}, {200, 30, 150}}));
}

TEST_F(Beeps, KeyWaitsBeepOncePerRefusedCharacter) {
    struct Case {
        const char* name;
        void (*wait)();
        std::function<void()> keys;
        int beeps;
    } cases[] = {
        {"Enter at once", toolkit::WaitForEnter, [] { headless::PushKeys("\r"); }, 0},
        {"x, Enter", toolkit::WaitForEnter, [] { headless::PushKeys("x\r"); }, 1},
        {"arrow, Enter", toolkit::WaitForEnter,
         [] {
             // An extended key reaches these waits as two characters, 0 and then its scan code.
             // Both are refused here, so one arrow costs two beeps.
             headless::PushExtendedKey(keys::ExtendedUp);
             headless::PushKeys("\r");
         },
         2},
        {"Esc waits past Enter", toolkit::WaitForEsc, [] { headless::PushKeys("\r\x1b"); }, 1},
        {"scan code 27 ends the Esc wait", toolkit::WaitForEsc, [] { headless::PushExtendedKey(27); }, 1},
        {"F1 gives no help", toolkit::WaitForEsc,
         [] {
             headless::PushExtendedKey(keys::ExtendedF1);
             headless::PushKeys("\x1b");
         },
         2},
    };
    for (const Case& c : cases) {
        // Tones accumulate on the console, so they are cleared for each case to count on its own.
        headless::ClearTones();
        c.keys();
        const Screen before = TakeScreen();
        c.wait();
        EXPECT_EQ(BadBeeps(), c.beeps) << c.name;
        EXPECT_EQ(headless::KeysLeft(), 0u) << c.name;
        EXPECT_EQ(TakeScreen(), before) << c.name;
    }
}

TEST_F(Beeps, ReadKeyFromSetTakesUpperCaseAndRefusesTheRest) {
    const toolkit::CharSet nb = toolkit::MakeCharSet("NB\x1b");
    std::uint8_t ch = 0;
    // The lower-case x is not in the set even as X and beeps once; b is then taken as B.
    headless::PushKeys("xb");
    toolkit::ReadKeyFromSet(nb, ch);
    EXPECT_EQ(ch, 'B');
    EXPECT_EQ(BadBeeps(), 1);

    headless::PushExtendedKey(keys::ExtendedLeft);  // 0 then 75 ('K'): refused as a whole
    headless::PushKeys("\x1b");
    // The set holds K on purpose: if only the leading 0 were refused, the scan code 75 would be
    // accepted as K.
    toolkit::ReadKeyFromSet(toolkit::MakeCharSet("K\x1b"), ch);
    EXPECT_EQ(ch, 27);
    EXPECT_EQ(BadBeeps(), 2);
    EXPECT_EQ(headless::KeysLeft(), 0u);
}

TEST_F(Beeps, ASetHolding255AcceptsAnyExtendedKeyAfterOneBeep) {
    toolkit::CharSet set = toolkit::MakeCharSet("Y");
    // With 255 in the set, F10 ends the wait after its beep and is returned as 255 instead of
    // being dropped.
    set.set(255);
    std::uint8_t ch = 0;
    headless::PushExtendedKey(keys::ExtendedF10);
    toolkit::ReadKeyFromSet(set, ch);
    EXPECT_EQ(ch, 255);
    EXPECT_EQ(BadBeeps(), 1);
    EXPECT_EQ(headless::KeysLeft(), 0u);
}

TEST_F(Beeps, CursorHidesAndShowsWithTheStateShape) {
    // Values other than the start value 0 show that ShowCursor reads the shape from the state.
    toolkit::State().CursorStart = 7;
    toolkit::State().CursorEnd = 8;
    toolkit::HideCursor();
    EXPECT_FALSE(headless::CursorVisible());
    EXPECT_EQ(headless::CurrentCursorShape(), (headless::CursorShape{32, 0}));
    toolkit::ShowCursor();
    EXPECT_TRUE(headless::CursorVisible());
    EXPECT_EQ(headless::CurrentCursorShape(), (headless::CursorShape{7, 8}));
}

}  // namespace
