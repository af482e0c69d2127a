#include "heaptest/interval_timer.h"

#include <chrono>

namespace heaptest {
namespace {

// Timer input clocks since the first reading.
std::uint64_t ClocksSinceStart() {
    using Clock = std::chrono::steady_clock;
    static const Clock::time_point start = Clock::now();
    auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now() - start).count();
    // 1,193,181.667 clocks a second are 1,193,181,667 clocks in 10^12 ns.
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(ns) * 1193181667u /
                                      1000000000000u);
}

}  // namespace

std::uint32_t CombineTimerReading(std::uint16_t tickCount, std::uint16_t latchedCount) {
    return (static_cast<std::uint32_t>(tickCount) << 16) + (0xFFFFu - latchedCount);
}

std::uint32_t ReadTimer() {
    // The tick count of the BIOS data area goes up the moment the count wraps,
    // so no timer interrupt is ever left pending between the two readings.
    std::uint64_t clocks = ClocksSinceStart();
    auto tickCount = static_cast<std::uint16_t>(clocks >> 16);
    auto latchedCount = static_cast<std::uint16_t>(0xFFFF - (clocks & 0xFFFF));
    return CombineTimerReading(tickCount, latchedCount);
}

double ElapsedMs(std::uint32_t t0, std::uint32_t t1) {
    return static_cast<std::uint32_t>(t1 - t0) * 1000.0 / TimerClocksPerSecond;
}

}  // namespace heaptest
