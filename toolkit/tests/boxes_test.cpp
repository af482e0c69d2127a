/*
 * Runs the confirm box and the error box on scripted keys and compares the screen, the results and
 * the shared toolkit state. A run that ends normally must put the screen back. To look at a box
 * while it is open, a test lets the keys run out inside the call and examines the screen captured
 * at that point.
 */
#include "toolkit/boxes.h"

#include "testing/toolkit_fixture.h"

namespace {

using namespace toolkit_test;
namespace headless = console::headless;
using toolkit::MenuRec;
using toolkit::State;

class Boxes : public ToolkitTest {
protected:
    // The demo's confirm box: its empty third item is masked.
    MenuRec ConfirmMenu() {
        MenuRec m;
        m.Items[0] = "Confirm ";
        m.Items[1] = "Cancel ";
        // The blank in third place masks item 3, whose text is left empty, while Count still gives
        // it a row in the box.
        m.Mask = "** *****";
        m.Count = 3;
        m.Current = 1;
        m.Left = 57;
        m.Top = 5;
        m.Width = 14;
        m.ItemWidth = 14;
        m.FrameBg = 5;
        // Adding 128 sets the blink bit of the text attribute.
        m.FrameFg = 14 + 128;
        m.ItemFg = 15;
        m.HighlightBg = 4;
        m.HighlightFg = 15;
        m.ItemBg = 3;
        m.Title = "Quit?";
        // The far corner follows from the fields above: column 57 + 14 + 1 = 72 and row 5 + 3 + 1
        // = 9, frame included.
        m.SaveBuf = Buffer(toolkit::SaveBufferSize(57, 5, 72, 9));
        return m;
    }
};

TEST_F(Boxes, AutomaticConfirmReturnsYesAndTouchesNothing) {
    PaintBackground();
    const Screen before = TakeScreen();
    MenuRec m = ConfirmMenu();
    // Item 2 would mean no, so a true answer shows that the automatic mode ignores the highlight,
    // and the check below that it leaves it alone.
    m.Current = 2;
    EXPECT_TRUE(toolkit::Confirm(m, true));
    EXPECT_EQ(TakeScreen(), before);
    EXPECT_EQ(m.Current, 2);
    EXPECT_EQ(m.Mask.view(), "** *****");
}

TEST_F(Boxes, InteractiveConfirmStartsOnItemOneAndAnswersYesOnlyForIt) {
    constexpr std::uint8_t Down = keys::ExtendedDown;
    struct Case {
        std::vector<std::uint8_t> scans;
        std::string_view keys;
        bool yes;
        bool backToBar;
    } cases[] = {
        {{}, "\r", true, false},           {{Down}, "\r", false, false},
        {{Down, Down}, "\r", true, false},  // the masked third item is skipped
        {{}, "\x1b", false, false},        {{keys::ExtendedF10}, "", false, true},
    };
    PaintBackground();
    const Screen before = TakeScreen();
    MenuRec m = ConfirmMenu();
    for (const Case& c : cases) {
        // Without the box going back to item 1, a plain Enter would answer no in the first case.
        m.Current = 2;  // as left by an earlier "Cancel "
        State().BackToBar = false;
        for (std::uint8_t scan : c.scans) headless::PushExtendedKey(scan);
        headless::PushKeys(c.keys);
        EXPECT_EQ(toolkit::Confirm(m, false), c.yes) << c.keys << c.scans.size();
        EXPECT_EQ(State().BackToBar, c.backToBar);
        EXPECT_EQ(TakeScreen(), before);
        EXPECT_EQ(headless::KeysLeft(), 0u);
    }
}

TEST_F(Boxes, ConfirmBoxBlinksItsFrameAndShowsTheMaskedThirdItemDim) {
    MenuRec m = ConfirmMenu();
    m.Current = 2;
    ScreenWhenKeysRunOut([&] { toolkit::Confirm(m, false); });
    ExpectGolden(GOLDEN_DIR, "confirm_box", 57, 5, 72, 9);
}

TEST_F(Boxes, ErrorBoxShowsTheMessageWaitsForEscAndPutsEverythingBack) {
    PaintBackground();
    // A smaller window, a moved cursor and an unusual attribute make it visible below whether
    // ShowError restores each of them.
    console::SetWindow(3, 3, 60, 22);
    console::MoveTo(4, 5);
    console::SetAttribute(0x3A);
    const Screen before = TakeScreen();

    State().ErrorCode = 3;
    headless::PushKeys("x");
    ScreenWhenKeysRunOut(toolkit::ShowError);
    ExpectGolden(GOLDEN_DIR, "error_box", 5, 10, 76, 16);
    EXPECT_EQ(BadBeeps(), 2);  // the box's own beep and the refused x
    // The code is cleared only once the box is closed, and this run stopped while it was still
    // waiting.
    EXPECT_EQ(State().ErrorCode, 3);

    // The first run was left with its box open, so the second starts from a new console. The beep
    // count starts over too, which is why 1 is expected at the end and not 3.
    console::StartHeadless();
    PaintBackground();
    console::SetWindow(3, 3, 60, 22);
    console::MoveTo(4, 5);
    console::SetAttribute(0x3A);
    headless::PushKeys("\x1b");
    toolkit::ShowError();
    EXPECT_EQ(State().ErrorCode, 0);
    EXPECT_EQ(TakeScreen(), before);
    EXPECT_EQ(console::GetAttribute(), 0x3A);
    EXPECT_EQ(console::GetWindow(), (console::Window{3, 3, 60, 22}));
    EXPECT_EQ(console::CursorColumn(), 4);
    EXPECT_EQ(console::CursorRow(), 5);
    EXPECT_EQ(BadBeeps(), 1);
}

TEST_F(Boxes, ErrorFourShowsAnEmptyMessageLineAndCodesOutsideTheTableNone) {
    // The message table has entries 0 to 20, so 21 is the first code outside it and 999 is far
    // outside. Code 4 is inside the table but has no text here.
    for (std::uint16_t code : {4, 21, 999}) {
        console::StartHeadless();
        State().ErrorCode = code;
        Screen screen = ScreenWhenKeysRunOut(toolkit::ShowError);
        const std::string heading = "Error # " + std::to_string(code);
        // The heading starts in column 6, so its last column is 5 plus its length: "Error # 4" has
        // 9 characters and ends in column 14.
        EXPECT_EQ(RowText(screen, 11, 6, 5 + static_cast<int>(heading.size())), heading);
        EXPECT_EQ(RowText(screen, 12, 6, 75), std::string(70, ' ')) << code;
        EXPECT_EQ(RowText(screen, 13, 6, 29), "Hit <Esc> to continue...") << code;
    }
}

}  // namespace
