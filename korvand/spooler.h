#pragma once
// The spool buffer and the spool file: printer calls captured while
// spooling is on, and the buffer appended to the spool file in the
// background and when spooling goes off.
#include <cstdint>

#include "korvand/tsr/tsr.h"
#include "platform/rts/short_string.h"

namespace korvand {

using pc::FarPtr;

inline constexpr std::uint16_t DefaultBufferSize = 65280;
inline constexpr std::uint16_t DefaultFlushTicks = 36;
inline constexpr std::uint8_t PrinterSlot = 15;

// The requests of KORVAND's command entry, the one its module record names,
// which other programs call as an interrupt handler is called (flags and a
// far return place pushed; it returns with IRET). The caller sets the carry
// flag; the entry clears it for a request it knows and leaves every other
// register but those named as it found them.
//   AH = 01h  write out everything held: asks the background flush pop-up
//             to run, which it does when DOS is free; AX = bytes held.
//   AH = 02h  status: AX = bytes held, DX = 1 while an asked-for flush has
//             not run yet, else 0.
// Any other AH: carry stays set.
inline constexpr std::uint8_t CommandFlushAll = 0x01;
inline constexpr std::uint8_t CommandStatus = 0x02;

struct SpoolerState {
    SpoolerState(tsr::TsrState& manager) : tsr(manager), process(manager.process), m(manager.m) {}
    tsr::TsrState& tsr;
    pc::Process& process;
    pc::Machine& m;

    std::uint16_t BufferSize = DefaultBufferSize;
    std::uint16_t FlushThreshold = DefaultBufferSize / 2;
    // 1-based place of the next free byte; 1 is empty. Held in 32 bits so a
    // full buffer of 65535 bytes is counted too.
    std::uint32_t NextSlot = 1;
    FarPtr SpoolBuffer = pc::Nil;
    std::uint8_t SpoolingOn = 0;
    std::uint8_t FlushPopup = 0;
    std::uint16_t FlushTicks = DefaultFlushTicks;
    rts::ShortString<12> SpoolFileName = "SPOOL01.TMP";

    bool flushing = false;    // a flush is writing the file
    bool flushAgain = false;  // a flush was asked for while one was writing
    bool flushAll =
        false;  // the next background flush empties the buffer whatever it holds (asked for through the command entry)
};

// The handler of 17h through vector slot 15.
void CapturePrinterCall(SpoolerState& s);
// The command entry's requests.
void SpoolerCommand(SpoolerState& s);
// The background flush pop-up's work.
void BackgroundFlush(SpoolerState& s);
// Appends what the buffer holds to the spool file. Bytes that could not be
// written stay in the buffer for the next flush.
void FlushBuffer(SpoolerState& s);

}  // namespace korvand
