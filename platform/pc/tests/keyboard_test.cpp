// A key typed with shift keys, as the keyboard controller sends it, and a
// character's code typed on the numeric keypad with Alt held, as the BIOS
// takes it.
#include "platform/pc/keyboard.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "platform/keys/keys.h"
#include "platform/pc/scan_codes.h"
#include "platform/pc/service_call.h"
#include "platform/pc/testing/scenario.h"

namespace pc {
namespace {

// The bytes a hook on the keyboard interrupt sees on port 60h while a key
// is typed, with the keyboard flags at each.
struct SeenByte {
    // The flags are read before the BIOS has handled the byte, so they show the effect of the
    // bytes before it.
    std::uint8_t scan, flags;
    bool operator==(const SeenByte&) const = default;
};

// Each call builds its own Scenario, so no shift key or lock is left over from an earlier one.
std::vector<SeenByte> BytesSeen(const KeyStroke& key) {
    testing::Scenario s;
    std::vector<SeenByte> seen;
    s.RunProgram("K", [&](Process& p) {
        const FarPtr bios = s.m.Vector(0x09);
        const FarPtr hook = p.BindRoutine([&, bios](Machine& m) {
            // Reading the port doesn't use the byte up: the BIOS entered next reads the same one.
            seen.push_back({m.In(PortKeyboardData), s.KeyboardFlags()});
            m.Enter(bios);
        });
        s.m.SetVector(0x09, hook);
        SendKeyStroke(s.m.keyboard, key, s.m.Clock());
        s.Ticks(1);
        s.m.SetVector(0x09, bios);
        // Each shift key pressed for the stroke must be released again, or it would change the
        // keys that follow.
        EXPECT_EQ(s.KeyboardFlags() & 0x0F, 0);
    });
    return seen;
}

TEST(KeyStrokes, AKeyStrokeReachesTheBiosAsMakeAndBreakCodesWithItsShiftState) {
    using keys::ScanAlt, keys::ScanTab, keys::ShiftAlt;
    // The flags lag one byte behind: Alt's press is seen with 0, because the BIOS hasn't taken it
    // yet, and its release is still seen with Alt held.
    EXPECT_EQ(BytesSeen({ScanTab, ShiftAlt}),
              (std::vector<SeenByte>{
                  {ScanAlt, 0}, {ScanTab, ShiftAlt}, {ScanTab | BreakBit, ShiftAlt}, {ScanAlt | BreakBit, ShiftAlt}}));
}

TEST(KeyStrokes, AKeypadCodeIsEachDigitsMakeAndBreakWithAltHeld) {
    using namespace keys;
    // The digits 1, 3 and 0 are on the keypad's End, PgDn and Ins keys. Three presses and releases
    // between those of Alt make eight bytes.
    const std::vector<SeenByte> seen = BytesSeen({.shifts = ShiftAlt, .keypadCode = 130});
    EXPECT_EQ(seen, (std::vector<SeenByte>{{ScanAlt, 0},
                                           {ScanEnd, ShiftAlt},
                                           {ScanEnd | BreakBit, ShiftAlt},
                                           {ScanPgDn, ShiftAlt},
                                           {ScanPgDn | BreakBit, ShiftAlt},
                                           {ScanIns, ShiftAlt},
                                           {ScanIns | BreakBit, ShiftAlt},
                                           {ScanAlt | BreakBit, ShiftAlt}}));
}

// The key words in the BIOS's buffer, taken out of it.
std::vector<std::uint16_t> TakeKeys(testing::Scenario& s) {
    // Function 01h only looks, and sets the zero flag when the buffer is empty; 00h takes the key
    // out. The look must come first, as 00h waits for a key when there is none.
    std::vector<std::uint16_t> words;
    while (!CallService(s.m, 0x16, {.ax = WithAh(0x01)}).Zero()) words.push_back(CallService(s.m, 0x16, {.ax = 0}).ax);
    return words;
}

// A key's release sends the code of its press with the break bit set.
constexpr std::uint8_t Up(std::uint8_t scan) { return static_cast<std::uint8_t>(scan | BreakBit); }

struct KeypadCase {
    const char* name;
    std::vector<std::uint8_t> scans;  // make and break codes, in the order sent
    // Each word has the scan code in its high byte and the character in its low byte. A code typed
    // with Alt has no key of its own, so its high byte is 0.
    std::vector<std::uint16_t> words;
    std::uint8_t locks;  // keys::Lock... bits afterwards
};

TEST(BiosKeyboard, AltWithACodeOnTheKeypadIsThatCharacterAndTheKeypadIsOtherwiseItsKeys) {
    using namespace keys;
    const std::uint8_t alt = ScanAlt;
    // The code is built up digit by digit in decimal: 1, 3, 0 give 130, which is 82h. 2, 5, 7 give
    // 257, whose low 8 bits are 1. 65 and 66 in the third case give 41h and 42h, so no digits are
    // carried from one Alt to the next.
    const KeypadCase cases[] = {
        {"Alt with 1, 3, 0: character 82h of no key",
         {alt, ScanEnd, Up(ScanEnd), ScanPgDn, Up(ScanPgDn), ScanIns, Up(ScanIns), Up(alt)},
         {0x0082},
         0},
        {"Alt with 2, 5, 7: the code's low 8 bits",
         {alt, ScanDown, Up(ScanDown), ScanKeypad5, Up(ScanKeypad5), ScanHome, Up(ScanHome), Up(alt)},
         {0x0001},
         0},
        {"each release of Alt ends a code, the next starts afresh",
         {alt, ScanRight, Up(ScanRight), ScanKeypad5, Up(ScanKeypad5), Up(alt), alt, ScanRight, Up(ScanRight),
          ScanRight, Up(ScanRight), Up(alt)},
         {0x0041, 0x0042},
         0},
        {"Alt with 0 alone: nothing, and Ins leaves the insert lock", {alt, ScanIns, Up(ScanIns), Up(alt)}, {}, 0},
        {"Alt pressed and released: nothing", {alt, Up(alt)}, {}, 0},
        {"keypad keys without Alt are their keys",
         {ScanEnd, Up(ScanEnd), ScanPgUp, Up(ScanPgUp)},
         {ExtendedEnd << 8, ExtendedPgUp << 8},
         0},
        {"Ins without Alt toggles the insert lock", {ScanIns, Up(ScanIns)}, {ExtendedIns << 8}, LockInsert},
        {"Ins twice without Alt toggles it back",
         {ScanIns, Up(ScanIns), ScanIns, Up(ScanIns)},
         {ExtendedIns << 8, ExtendedIns << 8},
         0},
    };
    for (const KeypadCase& c : cases) {
        SCOPED_TRACE(c.name);
        testing::Scenario s;
        s.RunProgram("K", [&](Process&) {
            // The codes are sent raw and not through SendKeyStroke, so a case can hold sequences
            // that no single key stroke makes, such as Alt pressed twice.
            for (const std::uint8_t scan : c.scans) s.m.keyboard.Send(scan, s.m.Clock());
            s.Ticks(1);
            EXPECT_EQ(TakeKeys(s), c.words);
            // The whole flag byte is compared. All keys are up by now, so only lock bits can
            // remain, and an Ins used as the digit 0 must not have set one.
            EXPECT_EQ(s.KeyboardFlags(), c.locks);
            // The BIOS collects the typed code in this byte. Digits left in it would become part
            // of the next code.
            EXPECT_EQ(s.m.memory.Byte(MakeFar(BiosDataSegment, BdaAltKeypadCode)), 0);
        });
    }
}

TEST(BiosKeyboard, EveryCharacterFrom80hOnIsTypedAsItsCodeOnTheKeypadWithAlt) {
    testing::Scenario s;
    s.RunProgram("K", [&](Process&) {
        // The counter is an int because a byte would wrap from FFh to 0 and the loop would never
        // end.
        for (int ch = 0x80; ch <= 0xFF; ++ch) {
            const auto key = KeyForCharacter(static_cast<std::uint8_t>(ch));
            ASSERT_TRUE(key.has_value()) << ch;
            SendKeyStroke(s.m.keyboard, *key, s.m.Clock());
            s.Ticks(1);
            // The key is taken out after each character, as the 128 characters of the loop would
            // overflow the buffer.
            EXPECT_EQ(TakeKeys(s), std::vector<std::uint16_t>{static_cast<std::uint16_t>(ch)}) << ch;
        }
        EXPECT_EQ(s.KeyboardFlags(), 0);
    });
}

TEST(BiosKeyboard, TheBufferHoldsFifteenKeysAndSaysHowManyMoreItTakes) {
    testing::Scenario s;
    s.RunProgram("K", [&](Process&) {
        // The BIOS's ring has sixteen slots, but one stays empty so that a full buffer can be told
        // from an empty one.
        EXPECT_EQ(KeyBufferRoom(s.m), 15);
        // Around the end of the buffer and back: the room follows what is held.
        for (int round = 0; round < 3; ++round) {
            // The sixteenth pass sends a key to a full buffer. 15 - 16 is below zero, so the
            // expected room is held at 0.
            for (int held = 1; held <= 16; ++held) {
                SendKeyStroke(s.m.keyboard, *KeyForCharacter('a'), s.m.Clock());
                s.Ticks(1);
                EXPECT_EQ(KeyBufferRoom(s.m), std::max(15 - held, 0)) << held;
            }
            EXPECT_EQ(TakeKeys(s).size(), 15u) << "a sixteenth key is lost";
            EXPECT_EQ(KeyBufferRoom(s.m), 15);
            // One more key shows that a buffer that was full takes keys again. With the fifteen
            // before it, the round moves sixteen slots, once around the ring.
            SendKeyStroke(s.m.keyboard, *KeyForCharacter('b'), s.m.Clock());
            s.Ticks(1);
            EXPECT_EQ(TakeKeys(s).size(), 1u);
        }
    });
}

}  // namespace
}  // namespace pc
