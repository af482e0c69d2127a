#pragma once
// The PC BIOS: its data area at segment 0040h and the services 05h, 08h,
// 09h, 10h, 13h, 14h, 16h and 17h, with the hardware handlers that feed them.
#include <cstdint>
#include <functional>

#include "platform/pc/machine.h"

namespace pc {

inline constexpr std::uint16_t BiosDataSegment = 0x0040;
inline constexpr std::uint16_t BdaKeyboardFlags = 0x17;   // keys::Shift... and keys::Lock...
inline constexpr std::uint16_t BdaKeyboardFlags2 = 0x18;  // keys held: bit 7 Insert, 6 Caps, 5 Num, 4 Scroll
inline constexpr std::uint16_t BdaAltKeypadCode = 0x19;   // the code typed on the numeric keypad with Alt held
inline constexpr std::uint16_t BdaBufferHead = 0x1A;
inline constexpr std::uint16_t BdaBufferTail = 0x1C;
inline constexpr std::uint16_t BdaBufferStart = 0x1E;
inline constexpr std::uint16_t BdaBufferEnd = 0x3E;
inline constexpr std::uint16_t BdaVideoMode = 0x49;
inline constexpr std::uint16_t BdaTickCount = 0x6C;
inline constexpr std::uint16_t BdaMidnight = 0x70;
inline constexpr std::uint32_t TicksPerDay = 0x1800B0;
inline constexpr FarPtr PrintScreenStatus = MakeFar(0x0050, 0x0000);

// Printer status in AH of service 17h.
inline constexpr std::uint8_t PrinterReady = 0x90;    // not busy, selected
inline constexpr std::uint8_t PrinterBusy = 0x10;     // busy, selected
inline constexpr std::uint8_t PrinterOffline = 0x08;  // I/O error, not selected
inline constexpr std::uint8_t PrinterErrorBits = 0x29;  // time-out, I/O error, out of paper

// Where the BIOS's code lives.
inline constexpr std::uint16_t BiosCodeSegment = 0xF000;

enum class PrinterState : std::uint8_t { Ready, Busy, Offline };

// What the printer did with a byte offered to it.
struct PrintOutcome {
    bool taken;          // a ready printer takes the byte, a busy or offline one does not
    PrinterState state;  // the printer's state after the offer, as printerState gives it
};

// Offers a byte to a printer that takes one only when its state is Ready:
// take() puts the byte in, and the outcome holds the state before (when not
// taken) or after.
template <typename State, typename Take>
PrintOutcome OfferWhenReady(const State& state, const Take& take) {
    if (const PrinterState before = state(); before != PrinterState::Ready) return {.taken = false, .state = before};
    take();
    return {.taken = true, .state = state()};
}

// What the BIOS reaches on the host.
struct BiosHost {
    std::function<void(std::uint8_t)> teletype;  // a character written by service 10h, AH = 0Eh
    // Offers a printed byte to the printer, answering in the same call what
    // printerState would answer after it. A print request offers the byte
    // again while the printer is busy, the processor idle and interrupts
    // taken between the offers; an offline printer takes nothing. Unless
    // set, a printer that takes every byte and stays ready.
    std::function<PrintOutcome(std::uint8_t)> printer = [](std::uint8_t) {
        return PrintOutcome{.taken = true, .state = PrinterState::Ready};
    };
    // Read by the status and initialise requests.
    std::function<PrinterState()> printerState = [] { return PrinterState::Ready; };
};

// Puts the BIOS into the machine: data area, handlers, every vector (those
// the BIOS does not serve point at a lone IRET).
void InstallBios(Machine& m, BiosHost& host);

// How many more keys the BIOS keyboard buffer takes before it is full (it
// holds 15).
int KeyBufferRoom(const Machine& m);

// Sets or clears a flag in the flags word of the interrupt frame at SS:SP,
// which IRET gives back to the caller.
void SetFrameFlag(Machine& m, Flag flag, bool on);

}  // namespace pc
