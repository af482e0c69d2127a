/*
 * Works out the timer's state from the clock value that callers pass in; nothing runs between
 * calls. Write loads the mode and divisor or latches the count, Read hands the count out a byte at
 * a time, and Update turns elapsed time into timer requests. Reads and writes share one low/high
 * byte flag, which a control byte for channel 0 sets back to low.
 */
#include "platform/pc/timer.h"

#include <algorithm>

#include "platform/pc/pic.h"

namespace pc {

void IntervalTimer::Update(std::uint64_t now, InterruptController& pic) {
    if (now < nextTick_) return;
    pic.Request(IrqTimer);
    // The + 1 keeps the next tick later than now: due at 1000 with period 1000, an update at 3000
    // gives 3 turns and 4000.
    const std::uint64_t turns = (now - nextTick_) / period_ + 1;
    nextTick_ += turns * period_;
}

std::uint16_t IntervalTimer::CountAt(std::uint64_t now) const {
    const std::uint32_t elapsed = static_cast<std::uint32_t>((now - start_) % period_);
    if (mode_ == 3) {
        // Square wave: the counter runs down by two, twice per period. A
        // divisor of 1 has no half period: its count stays 1.
        const std::uint32_t half = std::max<std::uint32_t>(period_ / 2, 1);
        return static_cast<std::uint16_t>(period_ - 2 * (elapsed % half));
    }
    // At load a period of 65536 becomes 0 in 16 bits.
    return static_cast<std::uint16_t>(period_ - elapsed);
}

std::uint8_t IntervalTimer::Read(std::uint16_t port, std::uint64_t now) {
    if (port != PortTimer0) return 0xFF;
    const std::uint16_t count = latched_ ? latch_ : CountAt(now);
    const bool low = lowByteNext_;
    lowByteNext_ = !lowByteNext_;
    // Released only after the high byte, so both bytes come from one count.
    if (!low) latched_ = false;
    return static_cast<std::uint8_t>(low ? count : count >> 8);
}

void IntervalTimer::Write(std::uint16_t port, std::uint8_t value, std::uint64_t now) {
    if (port == PortTimerControl) {
        if ((value >> 6) != 0) return;  // only channel 0 is connected
        if (((value >> 4) & 3) == 0) {
            latch_ = CountAt(now);
            latched_ = true;
        } else {
            mode_ = static_cast<std::uint8_t>((value >> 1) & 3);
        }
        lowByteNext_ = true;
        return;
    }
    if (port != PortTimer0) return;
    if (lowByteNext_) {
        // Kept apart from period_, so the old period runs on until the high byte arrives.
        pendingDivisor_ = value;
        lowByteNext_ = false;
        return;
    }
    pendingDivisor_ = static_cast<std::uint16_t>(pendingDivisor_ | (value << 8));
    lowByteNext_ = true;
    period_ = pendingDivisor_ == 0 ? 65536u : pendingDivisor_;
    start_ = now;
    nextTick_ = now + period_;
}

}  // namespace pc
