/*
 * Tracks interrupt requests as one bit per line: Acknowledge moves a line from requested to in
 * service, and an end-of-interrupt command written to the port takes it out.
 */
#include "platform/pc/pic.h"

namespace pc {

std::uint8_t InterruptController::Acknowledge(int irq) {
    requests = static_cast<std::uint8_t>(requests & ~(1u << irq));
    inService = static_cast<std::uint8_t>(inService | (1u << irq));
    return static_cast<std::uint8_t>(vectorBase + irq);
}

void InterruptController::EndOfInterrupt() {
    // The lowest line in service ends first: 03h becomes 02h.
    for (int irq = 0; irq < 8; ++irq) {
        if (inService & (1u << irq)) {
            inService = static_cast<std::uint8_t>(inService & ~(1u << irq));
            return;
        }
    }
}

void InterruptController::Write(std::uint16_t port, std::uint8_t value) {
    if (port == PortPicMask) {
        mask = value;
    } else if (value == PicEndOfInterrupt) {
        EndOfInterrupt();
    }
}

}  // namespace pc
