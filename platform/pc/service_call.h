#pragma once
// Calls a BIOS or DOS service from simulated code: the inputs loaded into
// the registers, INT n issued, the registers after it returned.
//
// The caller's general and segment registers are put back afterwards, as a
// compiled program keeps its own across a call; only the flags stay as the
// service left them.
#include <cstdint>

#include "platform/pc/machine.h"

namespace pc {

// What a caller gives a service and gets back: the registers a service reads
// and sets, without the stack and code registers, which stay the caller's.
struct ServiceRegs {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0, bp = 0, ds = 0, es = 0;
    std::uint16_t flags = 0;

    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
    bool Carry() const { return (flags & FlagCarry) != 0; }
    bool Zero() const { return (flags & FlagZero) != 0; }
};

inline constexpr std::uint16_t WithAh(std::uint8_t ah, std::uint8_t al = 0) {
    return static_cast<std::uint16_t>((ah << 8) | al);
}

// Loads a service's inputs into the registers; the flags stay.
inline void LoadServiceRegs(Registers& r, const ServiceRegs& in) {
    r.ax = in.ax, r.bx = in.bx, r.cx = in.cx, r.dx = in.dx;
    r.si = in.si, r.di = in.di, r.bp = in.bp, r.ds = in.ds, r.es = in.es;
}
inline ServiceRegs ServiceOutputs(const Registers& r) {
    return {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es, r.flags};
}

// The caller's general and segment registers, as a service call keeps them
// and puts them back (the flags stay as the service left them).
class CallerRegisters {
public:
    explicit CallerRegisters(const Registers& r) : kept_(ServiceOutputs(r)) {}
    void Restore(Registers& r) const { LoadServiceRegs(r, kept_); }

private:
    ServiceRegs kept_;
};

ServiceRegs CallService(Machine& m, std::uint8_t vector, const ServiceRegs& in);
// The same for a routine at a far address called as an interrupt handler
// (flags and the return place pushed), such as a resident module's command
// entry. The caller's flags go in with in.flags' carry: an entry that knows
// the request clears it, a lone IRET leaves it set.
ServiceRegs CallEntry(Machine& m, FarPtr entry, const ServiceRegs& in);

}  // namespace pc
