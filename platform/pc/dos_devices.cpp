// The PC's DOS: the console (keys through 16h, characters through the video
// BIOS's teletype), the devices CON, NUL, PRN and the unattached ports, and
// critical errors.
#include "platform/keys/keys.h"
#include "platform/pc/bios.h"
#include "platform/pc/dos_kernel.h"
#include "platform/pc/internal/dos_kernel_data.h"
#include "platform/pc/service_call.h"

namespace pc {
namespace {

constexpr std::uint8_t CritDeviceWrite = 0x81;  // a character device, writing
constexpr std::uint8_t CharEsc = 0x1B;
// The line DOS reads console input into, with its CR.
constexpr std::uint8_t ConsoleLineRoom = 128;

// Control characters but Tab are echoed by buffered input as ^ and a letter.
bool EchoedAsCaret(std::uint8_t ch) { return ch < 32 && ch != '\t'; }

// DOS's console output puts tab stops every 8 columns.
constexpr unsigned TabWidth = 8;

// The column after a typed line echoed from the start column.
unsigned EchoEnd(unsigned column, const std::string& line) {
    for (const char c : line) {
        const auto ch = static_cast<std::uint8_t>(c);
        column = ch == '\t' ? (column / TabWidth + 1) * TabWidth : column + (EchoedAsCaret(ch) ? 2 : 1);
    }
    return column;
}

// InDOS at 0 while a handler of the program runs from within a call (Ctrl+C,
// a critical error), put back however the handler ends.
class InDosLowered {
public:
    InDosLowered(Memory& mem, FarPtr inDos) : mem_(mem), inDos_(inDos), saved_(mem.Byte(inDos)) {
        mem_.SetByte(inDos_, 0);
    }
    ~InDosLowered() { mem_.SetByte(inDos_, saved_); }
    InDosLowered(const InDosLowered&) = delete;
    InDosLowered& operator=(const InDosLowered&) = delete;

private:
    Memory& mem_;
    FarPtr inDos_;
    std::uint8_t saved_;
};

}  // namespace

std::uint8_t DosKernel::CriticalError(std::uint8_t ah, std::uint8_t code) {
    Memory& mem = machine.memory;
    std::uint8_t answer = 0;
    {
        const InDosLowered outside(mem, inDos_);
        mem.SetByte(critErr_, 1);
        answer = CallService(machine, 0x24, {.ax = WithAh(ah, 2), .di = code}).al();
        mem.SetByte(critErr_, 0);
    }
    if (answer == CritFail && version_ < Dos3) return CritIgnore;  // DOS 2 knows no fail
    return answer > CritFail ? CritFail : answer;
}

// Ctrl+C's handler runs as it does at the start of a call, outside DOS,
// whether it returns or jumps away.
void DosKernel::TakeBreakInCall() {
    const InDosLowered outside(machine.memory, inDos_);
    machine.Int(0x23);
}

bool DosKernel::ConsoleKeyReady() { return !CallService(machine, 0x16, {.ax = WithAh(0x01)}).Zero(); }

std::uint8_t DosKernel::ConsoleReadKey() {
    if (pendingScan_ != 0) {
        const std::uint8_t scan = pendingScan_;
        pendingScan_ = 0;
        return scan;
    }
    // DOS calls the idle interrupt between polls and waits for the next event.
    bool waited = false;
    while (!ConsoleKeyReady()) {
        waited = true;
        machine.Int(0x28);
        if (!ConsoleKeyReady()) machine.Idle(WaitReason::Key);
    }
    if (waited && breakPending && breakPending()) TakeBreakInCall();
    const std::uint16_t key = CallService(machine, 0x16, {.ax = WithAh(0x00)}).ax;
    const std::uint8_t ch = static_cast<std::uint8_t>(key);
    if (ch == 0) pendingScan_ = static_cast<std::uint8_t>(key >> 8);
    return ch;
}

// A character through the video BIOS's teletype, whose cursor DOS follows:
// a tab is blanks up to the next tab stop, as DOS shows it.
void DosKernel::ConsoleWrite(std::uint8_t ch) {
    if (ch == '\t') {
        do {
            ConsoleWrite(' ');
        } while (consoleColumn_ % TabWidth != 0);
        return;
    }
    CallService(machine, 0x10, {.ax = WithAh(0x0E, ch)});
    if (ch == '\r') {
        consoleColumn_ = 0;
    } else if (ch == 8) {
        if (consoleColumn_ > 0) --consoleColumn_;
    } else if (ch != 7 && ch != '\n') {
        ++consoleColumn_;
    }
}

std::string DosKernel::ReadConsoleLine(std::uint8_t room) {
    std::string line;
    unsigned start = consoleColumn_;  // where the echo of the line begins
    while (true) {
        std::uint8_t ch = ConsoleReadKey();
        if (ch == 0) {
            // An extended key: F6 types Ctrl+Z; the others are dropped with their code.
            if (ConsoleReadKey() != keys::ExtendedF6) continue;
            ch = EndOfFileChar;
        }
        if (ch == '\r') {
            ConsoleWrite('\r');
            return line;
        } else if (ch == CharEsc) {
            // The line is cancelled: a backslash, a new line, and what was typed is forgotten.
            for (const std::uint8_t c : {std::uint8_t{'\\'}, std::uint8_t{'\r'}, std::uint8_t{'\n'}}) ConsoleWrite(c);
            line.clear();
            start = consoleColumn_;
        } else if (ch == 8) {
            if (!line.empty()) {
                // Every column of the character's echo goes: both of a control
                // character shown as ^ and a letter, all the blanks of a tab.
                const unsigned end = EchoEnd(start, line);
                line.pop_back();
                for (unsigned i = EchoEnd(start, line); i < end; ++i) {
                    for (const std::uint8_t c : {std::uint8_t{8}, std::uint8_t{' '}, std::uint8_t{8}}) ConsoleWrite(c);
                }
            }
        } else if (line.size() + 1 < room) {
            line += static_cast<char>(ch);
            // Control characters are echoed as DOS shows them: Ctrl+Z as ^Z.
            if (EchoedAsCaret(ch)) {
                ConsoleWrite('^');
                ConsoleWrite(static_cast<std::uint8_t>(ch + 64));
            } else {
                ConsoleWrite(ch);
            }
        } else {
            ConsoleWrite(7);
        }
    }
}

void DosKernel::BufferedInput(FarPtr buffer) {
    Memory& mem = machine.memory;
    const std::uint8_t room = mem.Byte(buffer);
    if (room == 0) return;
    const std::string line = ReadConsoleLine(room);
    mem.SetText(FarAdd(buffer, 2), line + '\r');
    mem.SetByte(FarAdd(buffer, 1), static_cast<std::uint8_t>(line.size()));
}

// CON gives console input a line at a time, edited as in 0Ah and echoed
// with CR and LF. Ctrl+Z ends it: the text before it is the last given, and
// the read after it gives nothing. The other devices give nothing.
DosError DosKernel::DeviceRead(OpenFile& file, FarPtr buffer, std::uint16_t count, std::uint16_t& done) {
    if (file.device != DeviceCon) return DosError::None;
    if (file.typed.empty() && !file.endTyped) {
        std::string line = ReadConsoleLine(ConsoleLineRoom);
        ConsoleWrite('\n');
        if (const std::size_t end = line.find(static_cast<char>(EndOfFileChar)); end != std::string::npos) {
            line.erase(end);
            file.endTyped = true;
        } else {
            line += "\r\n";
        }
        file.typed = std::move(line);
    }
    if (file.typed.empty()) {
        file.endTyped = false;
        return DosError::None;
    }
    done = static_cast<std::uint16_t>(std::min<std::size_t>(count, file.typed.size()));
    machine.memory.SetText(buffer, file.typed.substr(0, done));
    file.typed.erase(0, done);
    return DosError::None;
}

// NUL takes every byte; PRN takes each through 17h, asking the critical-error
// handler when the printer reports an error; a port with nothing on it is
// never ready, and asks it for every byte.
DosError DosKernel::DeviceWrite(DosDevice device, FarPtr buffer, std::uint16_t count, std::uint16_t& done) {
    switch (device) {
        case DeviceNul:
            done = count;
            break;
        case DeviceCon:
            for (; done < count; ++done) ConsoleWrite(machine.memory.Byte(FarAdd(buffer, done)));
            break;
        case DevicePrn:
        case DeviceUnattached: {
            // Each byte is a 17h call as CallService makes it, but the caller's
            // registers are put back once after the bytes, and before a
            // critical error, rather than after every byte.
            const CallerRegisters caller(machine.regs);
            for (int attempt = 0; done < count;) {
                const std::uint8_t ch = machine.memory.Byte(FarAdd(buffer, done));
                bool sent = false;
                if (device == DevicePrn) {
                    LoadServiceRegs(machine.regs, {.ax = WithAh(0x00, ch), .dx = 0});
                    machine.Int(0x17);
                    sent = (machine.regs.ah() & PrinterErrorBits) == 0;
                }
                if (sent) {
                    ++done;
                    attempt = 0;
                    continue;
                }
                caller.Restore(machine.regs);
                const std::uint8_t answer = CriticalError(CritDeviceWrite, CritNotReady);
                if (answer == CritFail) return DosError::FailOnCritical;
                if (answer == CritAbort) Terminate(0, false, 0);
                if (answer == CritIgnore || ++attempt >= CritRetryLimit) {
                    ++done;
                    attempt = 0;
                }
            }
            caller.Restore(machine.regs);
            break;
        }
        case DeviceNone:
            break;
    }
    return DosError::None;
}

// ---- The services of the console ------------------------------------------------------

DosError DosKernel::ReadKeyEchoService(Registers& r) {
    const std::uint8_t ch = ConsoleReadKey();
    ConsoleWrite(ch);
    r.SetAl(ch);
    return DosError::None;
}

DosError DosKernel::WriteCharService(Registers& r) {
    ConsoleWrite(r.dl());
    return DosError::None;
}

DosError DosKernel::ReadKeyService(Registers& r) {
    r.SetAl(ConsoleReadKey());
    return DosError::None;
}

DosError DosKernel::WriteStringService(Registers& r) {
    for (std::uint16_t i = 0;; ++i) {
        const std::uint8_t ch = machine.memory.Byte(MakeFar(r.ds, static_cast<std::uint16_t>(r.dx + i)));
        if (ch == '$') break;
        ConsoleWrite(ch);
    }
    return DosError::None;
}

DosError DosKernel::BufferedInputService(Registers& r) {
    BufferedInput(MakeFar(r.ds, r.dx));
    return DosError::None;
}

DosError DosKernel::KeyStatusService(Registers& r) {
    r.SetAl(pendingScan_ != 0 || ConsoleKeyReady() ? 0xFF : 0x00);
    return DosError::None;
}

}  // namespace pc
