#include "platform/pc/machine.h"

#include <algorithm>
#include <cstdio>

namespace pc {
namespace {

std::string Hex4(std::uint16_t v) {
    char text[8];
    std::snprintf(text, sizeof text, "%04X", v);
    return text;
}

std::string FarText(FarPtr p) { return Hex4(SegmentOf(p)) + ":" + Hex4(OffsetOf(p)); }

}  // namespace

Machine::Machine() = default;

void Machine::Bind(FarPtr entry, Routine routine) {
    code_[LinearOf(entry)] = std::make_shared<const Routine>(std::move(routine));
}

void Machine::UnbindRange(std::uint32_t linear, std::uint32_t bytes) {
    std::erase_if(code_, [&](const auto& bound) {
        return bound.first >= linear && bound.first - linear < bytes;
    });
}

bool Machine::IsBound(FarPtr entry) const { return code_.contains(LinearOf(entry)); }

void Machine::Enter(FarPtr entry) {
    regs.cs = SegmentOf(entry);
    regs.ip = OffsetOf(entry);
    const auto found = code_.find(LinearOf(entry));
    if (found != code_.end()) {
        // Held for the call: a routine may free the memory its own code is in.
        const std::shared_ptr<const Routine> routine = found->second;
        (*routine)(*this);
        return;
    }
    switch (memory.Byte(entry)) {
        case OpIret: Iret(); return;
        case OpRetFar: RetFar(); return;
        default: throw Fault("no code at " + FarText(entry));
    }
}

void Machine::Push(std::uint16_t v) {
    regs.sp = static_cast<std::uint16_t>(regs.sp - 2);
    memory.SetWord(StackTop(), v);
}

std::uint16_t Machine::Pop() {
    const std::uint16_t v = memory.Word(StackTop());
    regs.sp = static_cast<std::uint16_t>(regs.sp + 2);
    return v;
}

void Machine::CallFar(FarPtr target) {
    const FarPtr back = Place();
    Push(regs.cs);
    Push(regs.ip);
    Enter(target);
    if (Place() != back) {
        throw Fault("code at " + FarText(target) + " returned to " + FarText(Place()) +
                    " instead of " + FarText(back));
    }
}

void Machine::CallAsInterrupt(FarPtr target) {
    Push(regs.flags);
    regs.Set(FlagInterrupt, false);
    regs.Set(FlagTrap, false);
    CallFar(target);
}

void Machine::Int(std::uint8_t n) {
    InterruptPoint();
    CallAsInterrupt(Vector(n));
}

void Machine::Iret() {
    regs.ip = Pop();
    regs.cs = Pop();
    regs.flags = Pop();
}

void Machine::RetFar(std::uint16_t dropBytes) {
    regs.ip = Pop();
    regs.cs = Pop();
    regs.sp = static_cast<std::uint16_t>(regs.sp + dropBytes);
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

void Machine::InterruptPoint() {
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
