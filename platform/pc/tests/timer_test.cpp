// Channel 0 of the interval timer as a device: its ports, its count, its
// turns raising the timer line.
#include "platform/pc/timer.h"

#include <gtest/gtest.h>

#include "platform/pc/pic.h"

namespace pc {
namespace {

constexpr std::uint8_t ControlMode2 = 0x34;  // channel 0, low byte then high byte, rate generator
constexpr std::uint8_t ControlMode3 = 0x36;  // channel 0, low byte then high byte, square wave
constexpr std::uint8_t ControlLatch = 0x00;  // channel 0, latch the count

// The control byte goes first because it makes the next data byte the low one. The divisor takes
// effect with the last write, so now is the start of the new period.
void LoadDivisor(IntervalTimer& timer, std::uint8_t control, std::uint16_t divisor, std::uint64_t now) {
    timer.Write(PortTimerControl, control, now);
    timer.Write(PortTimer0, static_cast<std::uint8_t>(divisor), now);
    timer.Write(PortTimer0, static_cast<std::uint8_t>(divisor >> 8), now);
}

// Two separate statements fix the order, low byte before high. The timer must be expecting a low
// byte on entry, and is again on return.
std::uint16_t ReadCount(IntervalTimer& timer, std::uint64_t now) {
    const std::uint8_t low = timer.Read(PortTimer0, now);
    return static_cast<std::uint16_t>(low | (timer.Read(PortTimer0, now) << 8));
}

TEST(IntervalTimer, ADivisorWrittenLowThenHighSetsThePeriodFromThatMoment) {
    struct Case {
        const char* name;
        std::uint16_t divisor;
        std::uint32_t period;
    };
    const Case cases[] = {
        {"a thousand", 1000, 1000},
        {"the largest written", 0xFFFF, 0xFFFF},
        {"0 means 65536", 0, 65536},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntervalTimer timer;
        EXPECT_EQ(timer.Period(), BiosTickDivisor);
        timer.Write(PortTimerControl, ControlMode2, 500);
        timer.Write(PortTimer0, static_cast<std::uint8_t>(c.divisor), 500);
        EXPECT_EQ(timer.Period(), BiosTickDivisor) << "half a divisor changes nothing";
        // The high byte comes 200 clocks after the low one, and the period counts from it: divisor
        // 1000 gives a next tick of 1700, not 1500.
        timer.Write(PortTimer0, static_cast<std::uint8_t>(c.divisor >> 8), 700);
        EXPECT_EQ(timer.Period(), c.period);
        EXPECT_EQ(timer.NextTick(), 700 + c.period);
    }
}

TEST(IntervalTimer, TheCountRunsDownByOneInMode2AndByTwoTwicePerTurnInMode3) {
    struct Case {
        const char* name;
        std::uint8_t control;
        std::uint16_t divisor;
        std::uint64_t elapsed;
        std::uint16_t count;
    };
    // Mode 2 repeats each 1000 clocks: 1300 is 300 into the second turn, so 700. Mode 3 restarts
    // each 500: 600 is 100 into the second half, so 1000 - 200 = 800, the same as at 100.
    const Case cases[] = {
        {"mode 2 at load", ControlMode2, 1000, 0, 1000},
        {"mode 2 later", ControlMode2, 1000, 300, 700},
        {"mode 2 next turn", ControlMode2, 1000, 1300, 700},
        {"mode 3 at load", ControlMode3, 1000, 0, 1000},
        {"mode 3 in the first half", ControlMode3, 1000, 100, 800},
        {"mode 3 in the second half", ControlMode3, 1000, 600, 800},
        {"mode 3 divisor 1", ControlMode3, 1, 5, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        IntervalTimer timer;
        // Loading at 10 instead of 0 shows that the count runs from the load and not from time
        // zero.
        LoadDivisor(timer, c.control, c.divisor, 10);
        EXPECT_EQ(ReadCount(timer, 10 + c.elapsed), c.count);
    }
}

TEST(IntervalTimer, ALatchedCountIsReadAsItWasUntilBothBytesAreRead) {
    IntervalTimer timer;
    LoadDivisor(timer, ControlMode2, 1000, 0);
    // The count latched at 100 is 1000 - 100 = 900. The live count would be 600 and then 500 at
    // the two reads below, so a byte taken from it would differ.
    timer.Write(PortTimerControl, ControlLatch, 100);
    EXPECT_EQ(timer.Read(PortTimer0, 400), 900 & 0xFF);
    EXPECT_EQ(timer.Read(PortTimer0, 500), 900 >> 8);
    EXPECT_EQ(ReadCount(timer, 500), 500) << "the latch is gone after its high byte";
    EXPECT_EQ(timer.Period(), 1000u) << "latching leaves the divisor";
}

TEST(IntervalTimer, OnlyChannel0IsConnected) {
    IntervalTimer timer;
    timer.Write(PortTimerControl, 0x74, 0);  // channel 1, low then high, mode 2
    timer.Write(0x41, 0x10, 0);
    timer.Write(0x41, 0x00, 0);
    EXPECT_EQ(timer.Period(), BiosTickDivisor);
    EXPECT_EQ(timer.Read(0x41, 0), 0xFF);
    // Mode 3 counts down two per clock, hence 2000 after 1000 clocks. Had the mode 2 control byte
    // reached channel 0, the count would have fallen by only 1000.
    EXPECT_EQ(ReadCount(timer, 1000), BiosTickDivisor - 2000) << "still the BIOS's square wave";
}

TEST(IntervalTimer, EachUpdateRaisesTheLineOnceForTheTurnsItCompleted) {
    IntervalTimer timer;
    LoadDivisor(timer, ControlMode2, 1000, 0);
    InterruptController pic;
    timer.Update(999, pic);
    EXPECT_EQ(pic.requests, 0);
    // Ticks were due at 1000, 2000 and 3000. The request is a single bit, so the three leave one
    // request, and the next tick keeps to the original grid instead of moving to 4500.
    timer.Update(3500, pic);
    EXPECT_EQ(pic.requests, 1u << IrqTimer);
    EXPECT_EQ(timer.NextTick(), 4000u) << "three turns passed at once";
}

}  // namespace
}  // namespace pc
