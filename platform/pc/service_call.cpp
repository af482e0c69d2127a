#include "platform/pc/service_call.h"

namespace pc {

namespace {

template <typename Call>
ServiceRegs CallWith(Machine& m, const ServiceRegs& in, Call call) {
    const Registers saved = m.regs;
    Registers& r = m.regs;
    r.ax = in.ax, r.bx = in.bx, r.cx = in.cx, r.dx = in.dx;
    r.si = in.si, r.di = in.di, r.bp = in.bp, r.ds = in.ds, r.es = in.es;
    call();
    const ServiceRegs out{r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es, r.flags};
    r.ax = saved.ax, r.bx = saved.bx, r.cx = saved.cx, r.dx = saved.dx;
    r.si = saved.si, r.di = saved.di, r.bp = saved.bp, r.ds = saved.ds, r.es = saved.es;
    return out;
}

}  // namespace

ServiceRegs CallService(Machine& m, std::uint8_t vector, const ServiceRegs& in) {
    return CallWith(m, in, [&] { m.Int(vector); });
}

ServiceRegs CallEntry(Machine& m, FarPtr entry, const ServiceRegs& in) {
    return CallWith(m, in, [&] {
        m.regs.Set(FlagCarry, (in.flags & FlagCarry) != 0);
        m.InterruptPoint();
        m.CallAsInterrupt(entry);
    });
}

}  // namespace pc
