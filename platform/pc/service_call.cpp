/*
 * Wraps a service call in a save and restore of the caller's registers: both entry points run
 * their own kind of call through CallWith, which reads the results before it restores.
 */
#include "platform/pc/service_call.h"

namespace pc {

namespace {

template <typename Call>
ServiceRegs CallWith(Machine& m, const ServiceRegs& in, Call call) {
    const CallerRegisters caller(m.regs);
    LoadServiceRegs(m.regs, in);
    call();
    const ServiceRegs out = ServiceOutputs(m.regs);
    caller.Restore(m.regs);
    return out;
}

}  // namespace

ServiceRegs CallService(Machine& m, std::uint8_t vector, const ServiceRegs& in) {
    return CallWith(m, in, [&] { m.Int(vector); });
}

ServiceRegs CallEntry(Machine& m, FarPtr entry, const ServiceRegs& in) {
    return CallWith(m, in, [&] {
        // CallService ignores in.flags; here its carry goes in with the call.
        m.regs.Set(FlagCarry, (in.flags & FlagCarry) != 0);
        m.InterruptPoint();
        m.CallAsInterrupt(entry);
    });
}

}  // namespace pc
