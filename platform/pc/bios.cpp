/*
 * Serves the simulated PC's BIOS interrupts with host functions bound to addresses in the BIOS
 * code segment. A key travels from interrupt 09h, which reads its scan code from the port, through
 * the shift and lock logic into a ring buffer in the data area at segment 0040h, where service 16h
 * picks it up. The handlers keep their state in the machine's own memory, so programs can read or
 * change it there. Each handler finishes with Iret, so results go into registers, or into the
 * saved flags word, before that. InstallBios must run before any of these interrupts is raised.
 */
#include "platform/pc/bios.h"

#include <algorithm>
#include <optional>

#include "platform/pc/scan_codes.h"

namespace pc {
namespace {

constexpr FarPtr BdaAt(std::uint16_t offset) { return MakeFar(BiosDataSegment, offset); }

// Entry points of the handlers in the BIOS's code segment.
constexpr FarPtr EntryPrintScreen = MakeFar(BiosCodeSegment, 0xFF54);
constexpr FarPtr EntryTimer = MakeFar(BiosCodeSegment, 0xFEA5);
constexpr FarPtr EntryKeyboard = MakeFar(BiosCodeSegment, 0xE987);
constexpr FarPtr EntryVideo = MakeFar(BiosCodeSegment, 0xF065);
constexpr FarPtr EntryDisk = MakeFar(BiosCodeSegment, 0xEC59);
constexpr FarPtr EntrySerial = MakeFar(BiosCodeSegment, 0xE739);
constexpr FarPtr EntryKeyService = MakeFar(BiosCodeSegment, 0xE82E);
constexpr FarPtr EntryPrinter = MakeFar(BiosCodeSegment, 0xEFD2);
constexpr FarPtr EntryIret = MakeFar(BiosCodeSegment, 0xFF53);

// Work that a service takes, in timer input clocks.
constexpr std::uint64_t DiskOperationClocks = 13'000;    // about 11 ms
constexpr std::uint64_t SerialOperationClocks = 1'200;   // about 1 ms
constexpr std::uint64_t PrintScreenClocks = 60'000;

std::uint8_t ShiftFlags(const Machine& m) { return m.memory.Byte(BdaAt(BdaKeyboardFlags)); }

bool BufferEmpty(const Machine& m) {
    return m.memory.Word(BdaAt(BdaBufferHead)) == m.memory.Word(BdaAt(BdaBufferTail));
}

// Offsets step by one key word and wrap at the end: 3Ch + 2 = 3Eh is BdaBufferEnd, so the next
// slot is 1Eh.
std::uint16_t NextInBuffer(std::uint16_t offset) {
    offset = static_cast<std::uint16_t>(offset + 2);
    return offset >= BdaBufferEnd ? BdaBufferStart : offset;
}

// The tail names the free slot to fill, and the head the oldest key. The tail moves only after the
// word is in place, so a reader never finds a slot counted as held but not yet written.
void StoreKey(Machine& m, std::uint16_t key) {
    const std::uint16_t tail = m.memory.Word(BdaAt(BdaBufferTail));
    const std::uint16_t next = NextInBuffer(tail);
    if (next == m.memory.Word(BdaAt(BdaBufferHead))) return;  // full: the key is lost, as on the PC
    m.memory.SetWord(BdaAt(tail), key);
    m.memory.SetWord(BdaAt(BdaBufferTail), next);
}

// The buffer must not be empty, which is not checked here. On an empty one the head would pass the
// tail, and the buffer would then appear to hold 15 keys.
std::uint16_t TakeKey(Machine& m) {
    const std::uint16_t head = m.memory.Word(BdaAt(BdaBufferHead));
    const std::uint16_t key = m.memory.Word(BdaAt(head));
    m.memory.SetWord(BdaAt(BdaBufferHead), NextInBuffer(head));
    return key;
}

// A digit typed on the numeric keypad with Alt held, added to the code typed so far.
void AddKeypadDigit(Machine& m, std::uint8_t digit) {
    const std::uint8_t code = m.memory.Byte(BdaAt(BdaAltKeypadCode));
    // The code is kept modulo 256: 3, 0, 0 gives 3, 30, then 300, stored as 44.
    m.memory.SetByte(BdaAt(BdaAltKeypadCode), static_cast<std::uint8_t>(code * 10 + digit));
}

// Alt released: the code typed on the keypad while it was held, unless 0,
// is a character of no key (scan 0).
void StoreKeypadCode(Machine& m) {
    if (const std::uint8_t code = m.memory.Byte(BdaAt(BdaAltKeypadCode)); code != 0) StoreKey(m, code);
    m.memory.SetByte(BdaAt(BdaAltKeypadCode), 0);
}

// The shift and lock keys, a character's code typed on the numeric keypad
// with Alt held, and what a make code of any other key puts in the buffer.
void KeyboardScan(Machine& m, std::uint8_t scan) {
    const bool release = (scan & BreakBit) != 0;
    const std::uint8_t code = scan & ~BreakBit;
    std::uint8_t flags = ShiftFlags(m);
    std::uint8_t held = m.memory.Byte(BdaAt(BdaKeyboardFlags2));
    const std::optional<std::uint8_t> keypadDigit = KeypadDigitOf(code);
    // The order of these tests matters: releasing Alt must reach StoreKeypadCode, and the Alt
    // digit test must precede the lock test, since Ins is both a keypad digit and a lock key.
    if (const std::uint8_t shift = ShiftBitOf(code)) {
        flags = static_cast<std::uint8_t>(release ? flags & ~shift : flags | shift);
        if (code == keys::ScanAlt && release) StoreKeypadCode(m);
    } else if (keypadDigit && (flags & keys::ShiftAlt)) {
        // With Alt held a keypad key is only its digit: Ins leaves the insert lock alone.
        if (!release) AddKeypadDigit(m, *keypadDigit);
    } else if (const std::uint8_t lock = LockBitOf(code)) {
        // A lock key toggles on its make code, once until it is released.
        if (release) {
            held = static_cast<std::uint8_t>(held & ~lock);
        } else if (!(held & lock)) {
            held = static_cast<std::uint8_t>(held | lock);
            flags = static_cast<std::uint8_t>(flags ^ lock);
        }
        // This lies outside the test of the held bit, so a repeating Ins stores 5200h each time
        // although the insert lock toggles once.
        if (code == keys::ScanIns && !release) StoreKey(m, static_cast<std::uint16_t>(keys::ExtendedIns << 8));
    } else if (!release) {
        // A key word of 0 means that the key gives nothing under these flags, and nothing is
        // stored.
        if (const std::uint16_t key = KeyWordOf(code, flags)) StoreKey(m, key);
    }
    // The local copies can be written back last because StoreKey and the keypad helpers change
    // other bytes of the data area.
    m.memory.SetByte(BdaAt(BdaKeyboardFlags), flags);
    m.memory.SetByte(BdaAt(BdaKeyboardFlags2), held);
}

void KeyboardHardware(Machine& m) {
    // The scan code is read before the keyboard is acknowledged by pulsing the bit high and then
    // restoring the port's old value.
    const std::uint8_t scan = m.In(PortKeyboardData);
    const std::uint8_t control = m.In(PortSystemControl);
    m.Out(PortSystemControl, control | KeyboardAcknowledgeBit);
    m.Out(PortSystemControl, control);
    KeyboardScan(m, scan);
    m.Out(PortPicCommand, PicEndOfInterrupt);
    m.Iret();
}

void TimerTick(Machine& m) {
    std::uint32_t ticks = m.memory.Read32(LinearOf(BdaAt(BdaTickCount))) + 1;
    // The count runs from 0 to 1,573,039. The midnight byte is set to 1, not incremented, so two
    // midnights without a reader look like one.
    if (ticks >= TicksPerDay) {
        ticks = 0;
        m.memory.SetByte(BdaAt(BdaMidnight), 1);
    }
    m.memory.Write32(LinearOf(BdaAt(BdaTickCount)), ticks);
    // The new count is stored first, so a program's 1Ch handler already sees it.
    m.Int(0x1C);
    m.Out(PortPicCommand, PicEndOfInterrupt);
    m.Iret();
}

void KeyService(Machine& m) {
    // The waiting read needs interrupts on, because the key it waits for arrives through interrupt
    // 09h.
    m.Sti();
    switch (m.regs.ah()) {
        case 0x00:
        case 0x10:
            while (BufferEmpty(m)) m.Idle(WaitReason::Key);
            m.regs.ax = TakeKey(m);
            break;
        case 0x01:
        case 0x11:
            if (BufferEmpty(m)) {
                SetFrameFlag(m, FlagZero, true);
            } else {
                // The head is itself an offset in the data segment, hence the double read. It does
                // not move, so the same key is still there for AH = 00h.
                m.regs.ax = m.memory.Word(BdaAt(m.memory.Word(BdaAt(BdaBufferHead))));
                SetFrameFlag(m, FlagZero, false);
            }
            break;
        case 0x02:
        case 0x12:
            m.regs.SetAl(ShiftFlags(m));
            break;
        default: break;
    }
    m.Iret();
}

void Video(Machine& m, BiosHost& host) {
    m.Sti();
    switch (m.regs.ah()) {
        // Bit 7 is not part of the mode number: AL = 83h is stored as 3.
        case 0x00: m.memory.SetByte(BdaAt(BdaVideoMode), m.regs.al() & 0x7F); break;
        case 0x0E:
            if (host.teletype) host.teletype(m.regs.al());
            break;
        case 0x0F:
            // AH gets the 80 columns and AL the mode, so mode 3 gives 5003h; clearing BH reports
            // page 0.
            m.regs.ax = static_cast<std::uint16_t>((80 << 8) | m.memory.Byte(BdaAt(BdaVideoMode)));
            m.regs.bx &= 0x00FF;
            break;
        default: break;
    }
    m.Iret();
}

void Disk(Machine& m) {
    m.Sti();
    const std::uint8_t function = m.regs.ah();
    // Reads and writes take time per sector, and a count of 0 is charged as one. Nine sectors take
    // 117,000 clocks, about 98 ms.
    const std::uint8_t sectors = function == 0x02 || function == 0x03 ? std::max<std::uint8_t>(m.regs.al(), 1) : 1;
    m.Work(DiskOperationClocks * sectors);
    // No diskette is in the drives the BIOS serves here: time-out for every transfer.
    const std::uint8_t status = function == 0x00 ? 0x00 : 0x80;
    m.regs.SetAh(status);
    SetFrameFlag(m, FlagCarry, status != 0);
    m.Iret();
}

void Serial(Machine& m) {
    m.Sti();
    m.Work(SerialOperationClocks);
    m.regs.SetAh(0x80);  // time-out: nothing is connected
    m.Iret();
}

// Of these values only the offline one meets PrinterErrorBits (08h & 29h = 08h), so DOS's
// DeviceWrite counts ready and busy alike as sent.
std::uint8_t PrinterStatus(PrinterState state) {
    switch (state) {
        case PrinterState::Ready:
            return PrinterReady;
        case PrinterState::Busy:
            return PrinterBusy;
        case PrinterState::Offline:
            break;
    }
    return PrinterOffline;
}

void Printer(Machine& m, BiosHost& host) {
    m.Sti();
    if (m.regs.ah() == 0x00) {
        PrintOutcome outcome = host.printer(m.regs.al());
        // A byte that was taken ends the loop even if the printer is busy afterwards; testing the
        // state alone would print it twice. An offline printer ends it too, with the byte not
        // taken.
        for (; !outcome.taken && outcome.state == PrinterState::Busy; outcome = host.printer(m.regs.al())) {
            m.Idle(WaitReason::Printer);
        }
        m.regs.SetAh(PrinterStatus(outcome.state));
    } else if (m.regs.ah() <= 0x02) {
        m.regs.SetAh(PrinterStatus(host.printerState()));
    }
    m.Iret();
}

void PrintScreen(Machine& m) {
    m.Sti();
    m.memory.SetByte(PrintScreenStatus, 1);
    m.Work(PrintScreenClocks);
    m.memory.SetByte(PrintScreenStatus, 0);
    m.Iret();
}

}  // namespace

// Signed arithmetic lets the tail lie below the head: head 3Ah and tail 20h give -26 / 2 + 16 = 3
// keys held, so there is room for 12.
int KeyBufferRoom(const Machine& m) {
    constexpr int Slots = (BdaBufferEnd - BdaBufferStart) / 2;
    const int head = m.memory.Word(BdaAt(BdaBufferHead));
    const int tail = m.memory.Word(BdaAt(BdaBufferTail));
    const int held = ((tail - head) / 2 + Slots) % Slots;
    return Slots - 1 - held;  // one slot stays free: head = tail is the empty buffer
}

// The frame holds IP, CS and flags, so the flags lie 4 bytes above the stack top. Call this before
// Iret, with nothing more pushed; a flag changed in the live register instead would be lost when
// Iret loads the saved word.
void SetFrameFlag(Machine& m, Flag flag, bool on) {
    const FarPtr saved = FarAdd(m.StackTop(), 4);
    std::uint16_t flags = m.memory.Word(saved);
    flags = static_cast<std::uint16_t>(on ? flags | flag : flags & ~flag);
    m.memory.SetWord(saved, flags);
}

// The host is captured by reference, so it must outlive the machine's use of these routines, and
// callbacks replaced later take effect.
void InstallBios(Machine& m, BiosHost& host) {
    m.memory.SetByte(EntryIret, OpIret);
    // This must come before the services are installed, or it would overwrite their vectors. It
    // also gives the timer's Int 1Ch a harmless target until a program hooks it.
    for (int n = 0; n < 256; ++n) m.SetVector(static_cast<std::uint8_t>(n), EntryIret);

    m.memory.SetWord(BdaAt(BdaBufferHead), BdaBufferStart);
    m.memory.SetWord(BdaAt(BdaBufferTail), BdaBufferStart);
    m.memory.SetByte(BdaAt(BdaVideoMode), 3);

    const struct {
        std::uint8_t vector;
        FarPtr entry;
        Routine routine;
    } services[] = {
        {0x05, EntryPrintScreen, PrintScreen},
        {0x08, EntryTimer, TimerTick},
        {0x09, EntryKeyboard, KeyboardHardware},
        {0x10, EntryVideo, [&host](Machine& mm) { Video(mm, host); }},
        {0x13, EntryDisk, Disk},
        {0x14, EntrySerial, Serial},
        {0x16, EntryKeyService, KeyService},
        {0x17, EntryPrinter, [&host](Machine& mm) { Printer(mm, host); }},
    };
    for (const auto& service : services) {
        // The routine belongs to the address, not the vector, so a program that replaces the
        // vector can still pass calls on to the old address.
        m.Bind(service.entry, service.routine);
        m.SetVector(service.vector, service.entry);
    }
}

}  // namespace pc
