// The BIOS printer service as the host's printer state makes it answer.
#include <gtest/gtest.h>

#include "platform/pc/testing/scenario.h"

namespace pc {
namespace {

using testing::Scenario;

struct PrinterCase {
    const char* name;
    PrinterState state;
    std::uint8_t function;  // AH
    std::uint8_t status;    // AH afterwards
    const char* printed;
};

TEST(BiosPrinter, AnswersWithTheHostPrintersState) {
    const PrinterCase cases[] = {
        {"ready, print", PrinterState::Ready, 0x00, PrinterReady, "X"},
        {"ready, status", PrinterState::Ready, 0x02, PrinterReady, ""},
        {"busy, status: at once", PrinterState::Busy, 0x02, PrinterBusy, ""},
        {"busy, initialise: at once", PrinterState::Busy, 0x01, PrinterBusy, ""},
        {"offline, print: nothing reaches it", PrinterState::Offline, 0x00, PrinterOffline, ""},
    };
    for (const PrinterCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.host.printerState = [&c] { return c.state; };
        s.RunProgram("P", [&](Process&) {
            const std::uint64_t before = s.m.Clock();
            // AL holds 'X' in every case, but the table expects it printed only for function 00h
            // on a ready printer.
            EXPECT_EQ(CallService(s.m, 0x17, {.ax = WithAh(c.function, 'X')}).ah(), c.status);
            EXPECT_LT(s.m.Clock() - before, BiosTickDivisor) << "the request waited";
        });
        EXPECT_EQ(s.printed, c.printed);
    }
}

// The busy spell is measured in timer ticks. If the wait held up time or interrupts, the tick
// count would stand still, the printer would stay busy and the call would not return.
TEST(BiosPrinter, APrintRequestWaitsWhileThePrinterIsBusyWithTimeAndInterruptsGoingOn) {
    Scenario s;
    constexpr std::uint32_t BusyTicks = 5;
    int printerWaits = 0;
    // The comparison adds 1 for a wait on the printer and 0 for another reason.
    s.m.onIdle = [&](Machine&, WaitReason reason, std::uint64_t) { printerWaits += reason == WaitReason::Printer; };
    s.RunProgram("P", [&](Process&) {
        const std::uint32_t start = s.TickCount();
        s.host.printerState = [&] {
            return s.TickCount() - start < BusyTicks ? PrinterState::Busy : PrinterState::Ready;
        };
        EXPECT_EQ(CallService(s.m, 0x17, {.ax = WithAh(0x00, 'Y')}).ah(), PrinterReady);
        // Exactly 5: the printer is ready once the count has moved by 5, and the call must return
        // before a sixth tick.
        EXPECT_EQ(s.TickCount() - start, BusyTicks);
    });
    EXPECT_EQ(s.printed, "Y");
    // At least one wait for each tick; more within a tick are allowed.
    EXPECT_GE(printerWaits, static_cast<int>(BusyTicks));
}

}  // namespace
}  // namespace pc
