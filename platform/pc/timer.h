#pragma once
// Channel 0 of the programmable interval timer: counts its input clock
// (1193182 Hz) down from a divisor, raising the timer line at every turn,
// 18.2 times a second with the BIOS's divisor of 65536. Modes 2 and 3,
// lobyte/hibyte access and the latch command.
#include <cstdint>

namespace pc {

class InterruptController;

inline constexpr std::uint32_t TimerInputHz = 1193182;
inline constexpr std::uint32_t BiosTickDivisor = 65536;
inline constexpr std::uint16_t PortTimer0 = 0x40;
inline constexpr std::uint16_t PortTimerControl = 0x43;

class IntervalTimer {
public:
    std::uint64_t NextTick() const { return nextTick_; }
    std::uint32_t Period() const { return period_; }
    // Raises the timer line for every turn completed by now.
    void Update(std::uint64_t now, InterruptController& pic);

    std::uint8_t Read(std::uint16_t port, std::uint64_t now);
    void Write(std::uint16_t port, std::uint8_t value, std::uint64_t now);

private:
    std::uint16_t CountAt(std::uint64_t now) const;

    std::uint32_t period_ = BiosTickDivisor;
    std::uint64_t start_ = 0;       // when the current divisor was loaded
    std::uint64_t nextTick_ = BiosTickDivisor;
    std::uint8_t mode_ = 3;
    std::uint16_t pendingDivisor_ = 0;
    bool lowByteNext_ = true;       // which byte of a write or read comes next
    bool latched_ = false;
    std::uint16_t latch_ = 0;
};

}  // namespace pc
