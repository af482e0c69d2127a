/*
 * Checks how the printer's idle time is read from KORVAND_PRINTER_IDLE and turned into timer
 * clocks. Each row sets the variable, reads the settings and compares both the clocks and whether
 * anything was said on standard error.
 */
#include "korvand/printer_sink.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "platform/pc/timer.h"

namespace {

struct IdleCase {
    const char* value;
    std::uint64_t clocks;
    bool refused;  // said on standard error, the default used
};

TEST(PrinterSettings, TheIdleTimeIsADecimalNumberOfSecondsRoundedToTheTimersClock) {
    constexpr std::uint64_t Hz = pc::TimerInputHz;
    // Rounding is to the nearest clock: (Hz + 2) / 4 is a quarter of Hz with a half rounded up.
    // The upper limit of 86400 is itself allowed, but 86400.001 is refused and gives the default 5
    // * Hz.
    const IdleCase cases[] = {
        {"2", 2 * Hz, false},         {"0", 0, false},
        {"0.5", Hz / 2, false},       {".5", Hz / 2, false},
        {"5.", 5 * Hz, false},        {"0.25", (Hz + 2) / 4, false},
        {"0.0000004", 0, false},                                       // half a clock is 0.00000042 s
        {"0.0000005", 1, false},      {"1.0000000009999", Hz, false},  // digits past the ninth are below a clock
        {"86400", 86400 * Hz, false}, {"86400.000", 86400 * Hz, false},
        {"86400.001", 5 * Hz, true},  {"100000", 5 * Hz, true},
        {"-1", 5 * Hz, true},         {"+1", 5 * Hz, true},
        {"1e2", 5 * Hz, true},        {"inf", 5 * Hz, true},
        {"5s", 5 * Hz, true},         {".", 5 * Hz, true},
        {"", 5 * Hz, true},           {" 1", 5 * Hz, true},
    };
    for (const IdleCase& c : cases) {
        SCOPED_TRACE(c.value);
        setenv("KORVAND_PRINTER_IDLE", c.value, 1);
        testing::internal::CaptureStderr();
        EXPECT_EQ(korvand::PrinterSettingsFromEnvironment().idleClocks, c.clocks);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(said.empty(), !c.refused) << said;
    }
    // Removed so that the next line tests the default, and so that later tests in this process do
    // not inherit the last row.
    unsetenv("KORVAND_PRINTER_IDLE");
    EXPECT_EQ(korvand::PrinterSettingsFromEnvironment().idleClocks, 5 * Hz);
}

}  // namespace
