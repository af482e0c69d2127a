#include "korvand/spooler.h"

#include "platform/dos/dos.h"
#include "platform/pc/bios.h"

namespace korvand {

void CapturePrinterCall(SpoolerState& s) {
    pc::Machine& m = s.m;
    pc::Registers& r = m.regs;
    if (s.SpoolingOn == 0) {
        m.Enter(s.tsr.slots[PrinterSlot].OldVector);
        return;
    }
    m.Cli();
    if (r.ah() == 0x00) {
        if (s.NextSlot > s.BufferSize) {
            // The buffer is full: this byte goes on to the printer rather than
            // being lost. A flush request that lapsed meanwhile (a printer
            // busy for long) is made again, or capture would not resume; a
            // pending request of another pop-up, such as the hot key's, keeps
            // its place.
            if (s.tsr.PendingTicks == 0) tsr::RequestPopup(s.tsr, s.FlushPopup, s.FlushTicks);
            m.Enter(s.tsr.slots[PrinterSlot].OldVector);
            return;
        }
        m.memory.Write8(pc::LinearOf(s.SpoolBuffer) + s.NextSlot - 1, r.al());
        ++s.NextSlot;
        if (s.NextSlot > s.FlushThreshold) tsr::RequestPopup(s.tsr, s.FlushPopup, s.FlushTicks);
    }
    r.SetAh(pc::PrinterReady);
    m.Sti();
    m.Iret();
}

void SpoolerCommand(SpoolerState& s) {
    pc::Machine& m = s.m;
    pc::Registers& r = m.regs;
    m.Cli();
    const std::uint8_t request = r.ah();
    if (request == CommandFlushAll || request == CommandStatus) {
        if (request == CommandFlushAll && s.NextSlot > 1) {
            s.flushAll = true;
            tsr::RequestPopup(s.tsr, s.FlushPopup, s.FlushTicks);
        }
        r.ax = static_cast<std::uint16_t>(s.NextSlot - 1);
        if (request == CommandStatus) r.dx = s.tsr.popups[s.FlushPopup].Requested ? 1 : 0;
        pc::SetFrameFlag(m, pc::FlagCarry, false);
    }
    m.Iret();
}

void BackgroundFlush(SpoolerState& s) {
    s.m.Cli();
    const bool due = s.NextSlot > s.FlushThreshold || s.flushAll;
    s.flushAll = false;
    s.m.Sti();
    if (due) FlushBuffer(s);
}

namespace {

// Opens the spool file at its end, or creates it where there is none: a
// file that another session made since the open failed is opened in turn,
// never emptied. One that is there but cannot be opened (another session
// kept it locked past the wait, a directory) fails at once.
bool OpenAtEnd(pc::Process& p, const std::string& name, std::uint16_t& handle) {
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (p.OpenFile(name, handle)) {
            if (p.SeekToEnd(handle)) return true;
            p.CloseFile(handle);
            return false;
        }
        if (p.IOResult() != static_cast<std::uint16_t>(dos::DosError::FileNotFound)) return false;
        if (p.CreateNewFile(name, handle)) return true;
    }
    return false;
}

// Writes the bytes the buffer holds now; gives how many reached the file.
std::uint32_t WriteBufferToFile(SpoolerState& s, std::uint32_t count) {
    pc::Process& p = s.process;
    std::uint16_t handle = 0;
    if (!OpenAtEnd(p, s.SpoolFileName.str(), handle)) {
        p.IOResult();
        return 0;
    }
    const std::uint32_t written = p.WriteFile(handle, s.SpoolBuffer, static_cast<std::uint16_t>(count));
    p.CloseFile(handle);
    p.IOResult();
    return written;
}

// Drops the first n bytes of the buffer; bytes that came since stay.
void DropWritten(SpoolerState& s, std::uint32_t n) {
    pc::Memory& mem = s.m.memory;
    const std::uint32_t base = pc::LinearOf(s.SpoolBuffer);
    const std::uint32_t held = s.NextSlot - 1;
    for (std::uint32_t i = n; i < held; ++i) mem.Write8(base + i - n, mem.Read8(base + i));
    s.NextSlot -= n;
}

}  // namespace

void FlushBuffer(SpoolerState& s) {
    pc::Machine& m = s.m;
    if (s.flushing) {
        // Another flush is writing: it writes these bytes too.
        s.flushAgain = true;
        return;
    }
    s.flushing = true;
    do {
        s.flushAgain = false;
        m.Cli();
        const std::uint32_t count = s.NextSlot - 1;
        m.Sti();
        if (count == 0) break;
        const std::uint32_t written = WriteBufferToFile(s, count);
        m.Cli();
        DropWritten(s, written);
        m.Sti();
        if (written < count) break;
    } while (s.flushAgain);
    s.flushing = false;
}

}  // namespace korvand
