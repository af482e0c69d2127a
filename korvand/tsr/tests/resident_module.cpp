/*
 * Puts resident programs on the simulated PC and drives them from the foreground. Install runs a
 * transient part that starts the manager, takes the request vector, defines the pop-ups and asks
 * to stay resident; Request later reaches a pop-up through that vector. Pop-up routines write
 * their readings into the caller's ResidentModule by reference, so it must outlive their last run.
 */
#include "korvand/tsr/tests/resident_module.h"

#include <gtest/gtest.h>

#include "platform/pc/bios.h"
#include "platform/pc/keyboard.h"

namespace tsr::testing {
namespace {

using pc::CallService;
using pc::WithAh;

// The stack of the n-th pop-up kept in the program's own stack segment,
// below what its transient part used.
constexpr std::uint16_t OwnStackReserve = 256;

// Stacks in the program's own segment are spaced by the pop-up's index. With stackTop 2000h, index
// 0 gets 1F00h and index 1 gets 1B00h, so stackTop must leave room for them.
FarPtr PopupStackTop(pc::Process& p, const Popup& popup, std::size_t index) {
    if (popup.stack == PopupStack::OwnStackSegment) {
        return pc::MakeFar(p.stackSegment,
                           static_cast<std::uint16_t>(p.stackTop - OwnStackReserve - index * PopupStackBytes));
    }
    // The end of the block is returned because the stack grows down.
    return pc::FarAdd(p.GetMem(PopupStackBytes), PopupStackBytes);
}

void DefineModulePopups(ResidentModule& r, TsrState& t) {
    pc::Process& p = t.process;
    for (std::size_t i = 0; i < r.popups.size(); ++i) {
        Popup& popup = r.popups[i];
        // The index is captured, not the element, so each run looks the pop-up up afresh. The tick
        // and InDos are read before the body, so they show the moment the pop-up started.
        const FarPtr routine = BindPopupRoutine(t, [&r, &t, i](FarPtr block) {
            Popup& self = r.popups[i];
            ++self.runs;
            self.tickAtRun = t.m.memory.Read32(pc::LinearOf(pc::MakeFar(pc::BiosDataSegment, pc::BdaTickCount)));
            self.inDosAtRun = t.m.memory.Byte(t.InDosPtr);
            if (self.body) self.body(t, block);
        });
        const FarPtr stackTop = PopupStackTop(p, popup, i);
        if (popup.hotKey == 0) {
            ASSERT_TRUE(DefinePopupProc(t, popup.handle, routine, stackTop));
        } else {
            ASSERT_TRUE(DefinePopup(t, popup.hotKey, routine, stackTop, popup.needsDos));
            // DefinePopup hands back no handle, so it is looked up by the scan code in the low
            // byte: hot key 0844h reads entry 44h.
            popup.handle = t.HotKeyPopup[popup.hotKey & 0xFF];
        }
    }
}

// The DTA and vectors are read before StartTsr, which hooks vectors of its own, so they show what
// the program found.
void TransientPart(Scenario& s, ResidentModule& r, pc::Process& p) {
    r.psp = p.psp;
    r.dtaAtStart = DosDta(s);
    r.nmiAtStart = DosVector(s, 0x02);
    r.coprocessorAtStart = DosVector(s, 0x75);
    TsrState& t = StartTsr(p);
    r.t = &t;
    const FarPtr request = p.BindRoutine([&t](pc::Machine& m) {
        RequestPopup(t, m.regs.al(), m.regs.cx);
        m.Iret();
    });
    ASSERT_TRUE(InitVector(t, RequestVector, RequestSlot, request));
    DefineModulePopups(r, t);
    if (r.transient) r.transient(t);
    InstallModule(t, p.PlaceString(r.id), pc::Nil);
    if (r.enable) EnablePopups(t);
    r.paragraphs = r.keep ? r.keep(t) : ParagraphsToKeep(t);
    r.stayRefused = !StayResident(t, r.paragraphs, 0);
}

// Reads the previous handler before setting the new one; the other way round, the hook would get
// itself as previous.
void HookAndStayResident(Scenario& s, pc::Process& p, std::uint8_t vector, const Hook& hook,
                         const std::vector<std::uint8_t>& bytesBefore) {
    const FarPtr previous = DosVector(s, vector);
    // The hook is copied into the routine, which is still called after this function's arguments
    // are gone.
    const FarPtr entry = p.BindRoutine([hook, previous](pc::Machine& m) { hook(m, previous); }, bytesBefore);
    SetDosVector(s, vector, entry);
    // DOS does not put these two vectors back when a program stays resident, so they are returned
    // to their values at start.
    for (const std::uint8_t n : {0x00, 0x75}) SetDosVector(s, n, p.VectorAtStart(n));
    // Counts from the PSP through the paragraph holding the heap pointer. For 21234h and PSP 1000h
    // that is 2123h - 1000h + 1 = 1124h.
    const auto paragraphs = static_cast<std::uint16_t>((p.HeapPtr() >> 4) - p.psp + 1);
    CallService(s.m, 0x21, {.ax = WithAh(0x31), .dx = paragraphs});
}

}  // namespace

pc::ProgramExit Install(Scenario& s, ResidentModule& r) {
    return s.RunProgram("TESTMOD", [&s, &r](pc::Process& p) { TransientPart(s, r, p); });
}

void InstallPlainHook(Scenario& s, std::uint8_t vector, Hook hook, std::vector<std::uint8_t> bytesBefore) {
    s.RunProgram("HOOK", [&](pc::Process& p) { HookAndStayResident(s, p, vector, hook, bytesBefore); });
}

void PassOn(pc::Machine& m, FarPtr previous) { m.Enter(previous); }

pc::ProgramExit RunForeground(Scenario& s, const std::function<void(pc::Process&)>& body) {
    return s.RunProgram("FORE", body);
}

void Request(Scenario& s, std::uint8_t handle, std::uint16_t ticks) {
    CallService(s.m, RequestVector, {.ax = handle, .cx = ticks});
}

// The tick count is checked only between calls, so the last call may run past the limit; zero
// ticks makes no call.
void StayBusy(Scenario& s, Busy kind, int ticks) {
    const std::uint32_t until = s.TickCount() + static_cast<std::uint32_t>(ticks);
    while (s.TickCount() < until) {
        if (kind == Busy::InDos) {
            CallService(s.m, 0x21, {.ax = WithAh(0x30)});
        } else {
            CallService(s.m, 0x13, {.ax = WithAh(0x02, 1)});
        }
    }
}

// Press and release share one time and are sent in that order. The time is the current clock plus
// whole timer periods, so ticksFromNow must not be negative.
void KeyAt(Scenario& s, std::uint8_t scan, int ticksFromNow) {
    const std::uint64_t when = s.m.Clock() + static_cast<std::uint64_t>(ticksFromNow) * s.m.timer.Period();
    s.m.keyboard.Send(scan, when);
    s.m.keyboard.Send(static_cast<std::uint8_t>(scan | pc::BreakBit), when);
}

// Equal head and tail mean an empty buffer. That is tested before each call because function 0 of
// service 16h waits for a key when there is none.
std::vector<std::uint16_t> TakeKeys(Scenario& s) {
    const auto bda = [&](std::uint16_t offset) { return s.m.memory.Word(pc::MakeFar(pc::BiosDataSegment, offset)); };
    std::vector<std::uint16_t> keys;
    while (bda(pc::BdaBufferHead) != bda(pc::BdaBufferTail)) keys.push_back(CallService(s.m, 0x16, {.ax = 0}).ax);
    return keys;
}

FarPtr DosVector(Scenario& s, std::uint8_t n) {
    const pc::ServiceRegs out = CallService(s.m, 0x21, {.ax = WithAh(0x35, n)});
    return pc::MakeFar(out.es, out.bx);
}

void SetDosVector(Scenario& s, std::uint8_t n, FarPtr handler) {
    CallService(s.m, 0x21, {.ax = WithAh(0x25, n), .dx = pc::OffsetOf(handler), .ds = pc::SegmentOf(handler)});
}

FarPtr DosDta(Scenario& s) {
    const pc::ServiceRegs out = CallService(s.m, 0x21, {.ax = WithAh(0x2F)});
    return pc::MakeFar(out.es, out.bx);
}

std::uint16_t DosPsp(Scenario& s) { return CallService(s.m, 0x21, {.ax = WithAh(0x51)}).bx; }

}  // namespace tsr::testing
