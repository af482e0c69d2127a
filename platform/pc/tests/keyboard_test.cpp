// A key typed with shift keys, as the keyboard controller sends it.
#include "platform/pc/keyboard.h"

#include <gtest/gtest.h>

#include "platform/keys/keys.h"
#include "platform/pc/testing/scenario.h"

namespace pc {
namespace {

TEST(KeyStrokes, AKeyStrokeReachesTheBiosAsMakeAndBreakCodesWithItsShiftState) {
    testing::Scenario s;
    std::vector<std::uint8_t> seen;
    std::uint8_t flagsDuringTab = 0;
    s.RunProgram("K", [&](Process& p) {
        // A hook on the keyboard interrupt sees each byte on port 60h.
        const FarPtr bios = s.m.Vector(0x09);
        const FarPtr hook = p.BindRoutine([&, bios](Machine& m) {
            seen.push_back(m.In(PortKeyboardData));
            if ((seen.back() & 0x7F) == keys::ScanTab) flagsDuringTab = s.KeyboardFlags();
            m.Enter(bios);
        });
        s.m.SetVector(0x09, hook);
        SendKeyStroke(s.m.keyboard, {keys::ScanTab, keys::ShiftAlt}, s.m.Clock());
        s.Ticks(1);
        s.m.SetVector(0x09, bios);
    });
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{keys::ScanAlt, keys::ScanTab, keys::ScanTab | BreakBit,
                                               keys::ScanAlt | BreakBit}));
    EXPECT_EQ(flagsDuringTab & 0x0F, keys::ShiftAlt);
    EXPECT_EQ(s.KeyboardFlags() & 0x0F, 0);
}

}  // namespace
}  // namespace pc
