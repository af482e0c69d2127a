#include "platform/pc/machine.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <new>

namespace pc {
namespace {

std::string Hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

std::string FarText(FarPtr p) { return Hex4(SegmentOf(p)) + ":" + Hex4(OffsetOf(p)); }

// Out of the way of the paths that run for every interrupt: text is built
// only when the PC faults.
[[noreturn, gnu::cold, gnu::noinline]] void NoCode(FarPtr entry) { throw Fault("no code at " + FarText(entry)); }

}  // namespace

Machine::Machine() = default;

// Mapped by the host itself rather than from the C library's heap, which
// may hand back used memory that it then has to clear: the table's pages cost
// nothing until a routine is bound in them.
Machine::CodeTable::CodeTable() {
    void* table = mmap(nullptr, TableBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (table == MAP_FAILED) throw std::bad_alloc();
    at = static_cast<Bound**>(table);
}

Machine::CodeTable::~CodeTable() {
    ReleaseRange(0, MemoryBytes);
    munmap(at, TableBytes);
}

void Machine::CodeTable::Release(std::uint32_t linear) {
    // A stretch without routines is not read: the first touch of a page of
    // the table is then the write that binds, one fault of the host's rather
    // than a read and a write.
    if (boundIn[linear / CodeStretchBytes] == 0) return;
    Bound*& bound = at[linear];
    if (bound == nullptr) return;
    if (bound->runs > 0) {
        bound->unbound = true;
    } else {
        delete bound;
    }
    bound = nullptr;
    --boundIn[linear / CodeStretchBytes];
}

void Machine::CodeTable::ReleaseRange(std::uint32_t linear, std::uint32_t end) {
    for (std::uint32_t stretch = linear / CodeStretchBytes; stretch * CodeStretchBytes < end; ++stretch) {
        if (boundIn[stretch] == 0) continue;
        const std::uint32_t to = std::min(end, (stretch + 1) * CodeStretchBytes);
        for (std::uint32_t a = std::max(linear, stretch * CodeStretchBytes); a < to; ++a) Release(a);
    }
}

void Machine::Bind(FarPtr entry, Routine routine) {
    if (!routine) throw std::invalid_argument("an empty routine cannot be bound at " + FarText(entry));
    const std::uint32_t linear = LinearOf(entry);
    auto bound = std::make_unique<Bound>(Bound{.routine = std::move(routine)});
    code_.Release(linear);
    code_.at[linear] = bound.release();
    ++code_.boundIn[linear / CodeStretchBytes];
}

void Machine::UnbindRange(std::uint32_t linear, std::uint32_t bytes) {
    const std::uint32_t end =
        static_cast<std::uint32_t>(std::min<std::uint64_t>(std::uint64_t{linear} + bytes, MemoryBytes));
    code_.ReleaseRange(linear, end);
}

bool Machine::IsBound(FarPtr entry) const { return code_.at[LinearOf(entry)] != nullptr; }

void Machine::EnterCodeByte(FarPtr entry) {
    switch (memory.Byte(entry)) {
        case OpIret: Iret(); return;
        case OpRetFar: RetFar(); return;
        default:
            NoCode(entry);
    }
}

void Machine::ReturnedElsewhere(FarPtr target, FarPtr back) const {
    throw Fault("code at " + FarText(target) + " returned to " + FarText(Place()) + " instead of " + FarText(back));
}

std::uint8_t Machine::In(std::uint16_t port) {
    switch (port) {
        case PortPicCommand:
        case PortPicMask: return pic.Read(port);
        case PortTimer0: return timer.Read(port, clock_);
        case PortKeyboardData: return keyboard.Data();
        case PortSystemControl: return static_cast<std::uint8_t>(keyboard.ControlBit() | speakerBits);
        default: return 0xFF;
    }
}

void Machine::Out(std::uint16_t port, std::uint8_t value) {
    switch (port) {
        case PortPicCommand:
        case PortPicMask: pic.Write(port, value); break;
        case PortTimer0:
        case PortTimerControl: timer.Write(port, value, clock_); break;
        case PortSystemControl:
            keyboard.WriteControl(value, clock_);
            speakerBits = value & 0x03;
            break;
        default: break;
    }
}

std::uint64_t Machine::NextEvent() const {
    return std::min(timer.NextTick(), keyboard.NextByteTime());
}

void Machine::AdvanceTo(std::uint64_t when) {
    if (when > clock_) clock_ = when;
    timer.Update(clock_, pic);
    keyboard.Update(clock_, pic);
}

void Machine::TakeInterrupts() {
    while (regs.Has(FlagInterrupt)) {
        const int irq = pic.Deliverable();
        if (irq < 0) return;
        CallAsInterrupt(Vector(pic.Acknowledge(irq)));
    }
}

void Machine::Work(std::uint64_t clocks) {
    const std::uint64_t until = clock_ + clocks;
    for (std::uint64_t next = NextEvent(); next <= until; next = NextEvent()) {
        AdvanceTo(next);
        InterruptPoint();
        if (clock_ >= until) return;
    }
    AdvanceTo(until);
    InterruptPoint();
}

void Machine::Idle(WaitReason reason) {
    if (!regs.Has(FlagInterrupt)) throw Fault("halted with interrupts disabled at " + FarText(Place()));
    if (pic.Deliverable() >= 0) {
        InterruptPoint();
        return;
    }
    if (onIdle) onIdle(*this, reason, NextEvent());
    AdvanceTo(NextEvent());
    InterruptPoint();
}

}  // namespace pc
