#pragma once
// The interval timer: counts of the PC timer's input clock (1,193,181.667 a
// second) in 32 bits, made of the BIOS tick count and channel 0's latched
// count. Both are simulated from the host's monotonic clock, counted from the
// first reading of the run.
#include <cstdint>

namespace heaptest {

inline constexpr double TimerClocksPerSecond = 1193181.667;

// The reading from a 16-bit tick count and a count latched from channel 0,
// which counts down from 65535 through each tick.
std::uint32_t CombineTimerReading(std::uint16_t tickCount, std::uint16_t latchedCount);

std::uint32_t ReadTimer();

// Milliseconds from reading t0 to reading t1, across one wrap of the 32 bits.
double ElapsedMs(std::uint32_t t0, std::uint32_t t1);

}  // namespace heaptest
