#pragma once
// The programmable interrupt controller: eight request lines, the request,
// in-service and mask registers, a non-specific end of interrupt on port 20h.
#include <bit>
#include <cstdint>

namespace pc {

inline constexpr std::uint16_t PortPicCommand = 0x20;
inline constexpr std::uint16_t PortPicMask = 0x21;
inline constexpr std::uint8_t PicEndOfInterrupt = 0x20;
inline constexpr int IrqTimer = 0;
inline constexpr int IrqKeyboard = 1;

class InterruptController {
public:
    std::uint8_t requests = 0;   // IRR
    std::uint8_t inService = 0;  // ISR
    std::uint8_t mask = 0;       // IMR
    std::uint8_t vectorBase = 0x08;

    void Request(int irq) { requests = static_cast<std::uint8_t>(requests | (1u << irq)); }
    // The line to deliver now (highest priority unmasked request above every
    // line in service), or -1. Line 0 has the highest priority.
    int Deliverable() const {
        const unsigned ready = requests & ~mask & 0xFFu;
        if (ready == 0) return -1;
        const int irq = std::countr_zero(ready);
        return (inService & ((2u << irq) - 1)) != 0 ? -1 : irq;
    }
    // Moves the line from request to in service and gives its vector.
    std::uint8_t Acknowledge(int irq);
    // Clears the highest-priority line in service.
    void EndOfInterrupt();

    std::uint8_t Read(std::uint16_t port) const { return port == PortPicMask ? mask : requests; }
    void Write(std::uint16_t port, std::uint8_t value);
};

}  // namespace pc
