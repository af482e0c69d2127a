// The manager's interrupt handlers: busy markers, timer, hot key, keyboard
// service, DOS idle and critical error, and the dispatch of pop-ups.
#include <array>

#include "korvand/tsr/internal/handlers.h"
#include "platform/pc/bios.h"

namespace tsr {
namespace {

using pc::Machine;
using pc::MakeFar;
using pc::SegmentOf;
using pc::OffsetOf;

// Hot keys make a pop-up pending, and other handlers later run it at a moment when nothing it
// could break into is under way. The state they share is TsrState: the hot key handler sets
// PendingPopup and PendingTicks, the handlers set a bit in BusyFlags around the calls they make to
// the previous handlers, and the timer, key service and idle handlers look for the moment to
// dispatch. RunPopup then moves to the pop-up's own stack, changes the DOS context if needed, and
// resumes the interrupted program. InstallHandlers has to come first, as it records the previous
// vectors and the DOS addresses that the handlers read.
enum class HandlerKind { Marker, Timer, HotKey, KeyService, Idle };

// The vector picks the previous handler in t.previous, the slot picks the place in t.savedReturn,
// and the bit stands for the call in BusyFlags.
struct ManagerSlot {
    std::uint8_t slot;
    std::uint8_t vector;
    std::uint16_t bit;
    HandlerKind kind;
};

// In the order they are hooked: the watch on video, serial and printer
// services (slots 4, 6 and 8) last.
constexpr std::array<ManagerSlot, ManagerSlotCount> ManagerSlots = {{
    {1, 0x05, BusyPrintScreen, HandlerKind::Marker},
    {2, 0x08, BusyTimer, HandlerKind::Timer},
    {3, 0x09, BusyKeyboard, HandlerKind::HotKey},
    {5, 0x13, BusyDisk, HandlerKind::Marker},
    {7, 0x16, BusyKeyService, HandlerKind::KeyService},
    {9, 0x25, BusyAbsoluteRead, HandlerKind::Marker},
    {10, 0x26, BusyAbsoluteWrite, HandlerKind::Marker},
    {11, 0x28, BusyIdle, HandlerKind::Idle},
    {4, 0x10, BusyVideo, HandlerKind::Marker},
    {6, 0x14, BusySerial, HandlerKind::Marker},
    {8, 0x17, BusyPrinter, HandlerKind::Marker},
}};
// InstallHandlers hooks a prefix of the table, so this count relies on the rows for 0x10, 0x14 and
// 0x17 staying last.
constexpr std::size_t AlwaysHookedSlots = 8;

// The slot of the handler of a kind that has one.
constexpr const ManagerSlot& SlotOf(HandlerKind kind) {
    for (const ManagerSlot& s : ManagerSlots) {
        if (s.kind == kind) return s;
    }
    throw "no manager slot of that kind";
}
// Video, serial and printer services are watched on every DOS the manager
// runs on: a pop-up must not break into them any more than into the disk.
constexpr std::uint16_t WatchAllServicesFrom = 0x0200;

// The vectors of the foreground's DOS context that a DOS pop-up replaces.
constexpr std::array<std::uint8_t, 5> ContextVectors = {0x02, 0x1B, 0x23, 0x24, 0x75};
// Vectors 0x02 and 0x75 are not hooked here; they are recorded so that a DOS pop-up can run with
// the handlers that stood at installation.
constexpr std::array<std::uint8_t, 13> RecordedVectors = {0x02, 0x05, 0x08, 0x09, 0x10, 0x13, 0x14,
                                                         0x16, 0x17, 0x25, 0x26, 0x28, 0x75};

// Calls the previous handler as the busy marker does, with the slot's bit
// set for the call: the caller's return place is taken off the stack (kept in
// savedReturn), its flags word stays as the flags of this call. Interrupts are
// disabled afterwards; gives the flags the handler returned.
std::uint16_t CallPreviousMarked(TsrState& t, const ManagerSlot& s) {
    Machine& m = t.m;
    t.BusyFlags |= s.bit;
    // There is one saved return place per slot. Callers pass a nested call straight on when the
    // bit is already set, so the outer call's place is not overwritten.
    m.CallInPlaceOfReturn(t.previous[s.vector], t.savedReturn[s.slot]);
    // Read before Cli, which would clear the interrupt flag in what the handler returned.
    const std::uint16_t returned = m.regs.flags;
    m.Cli();
    t.BusyFlags &= static_cast<std::uint16_t>(~s.bit);
    return returned;
}

// The same, and on return the flags the handler gave back are pushed with the
// caller's return place again.
void CallPreviousWatched(TsrState& t, const ManagerSlot& s) {
    // Leaves a complete interrupt frame on the stack, so the caller can end with Iret or hand the
    // frame on to TryPopup.
    const std::uint16_t returned = CallPreviousMarked(t, s);
    const FarPtr back = t.savedReturn[s.slot];
    t.m.PushWords(OffsetOf(back), SegmentOf(back), returned);
}

// A nested call goes to the previous handler with the bit untouched, so only the outermost call
// clears it.
void BusyMarker(TsrState& t, const ManagerSlot& s) {
    t.m.Cli();
    if (t.BusyFlags & s.bit) {
        t.m.Enter(t.previous[s.vector]);
        return;
    }
    const std::uint16_t returned = CallPreviousMarked(t, s);
    t.m.IretWith(t.savedReturn[s.slot], returned);
}

// Needs PendingTicks above zero, or the count would wrap. From 2, the first tick leaves 1 and the
// second gives 0 and drops the request, after which the same hot key is accepted again.
void CountDown(TsrState& t) {
    if (--t.PendingTicks == 0) t.popups[t.PendingPopup].Requested = 0;
    t.m.Iret();
}

// Runs the routine with an abort point at the present stack, so that ResumeAtAbortPoint can end it
// from any depth of calls.
void CallRoutine(TsrState& t, FarPtr routine) {
    Machine& m = t.m;
    const FarPtr here = m.Place();
    const AbortPointRec point{m.regs.ss, m.regs.sp, t.resumeAfterCall};
    t.AbortPoint = point;
    m.Sti();
    try {
        m.CallFar(routine);
    } catch (const ResumeAtAbortPoint& jump) {
        // A jump meant for an outer pop-up's abort point is passed on up to the CallRoutine that
        // set it.
        if (!(jump.point == point)) throw;
        // As if the routine had returned: its parameter dropped.
        m.regs.ss = point.stackSegment;
        // The parameter is the far pointer to the register block, two words pushed by RunPopup: an
        // SP of 0100h at the call becomes 0104h.
        m.regs.sp = static_cast<std::uint16_t>(point.stackPointer + 4);
        m.regs.cs = SegmentOf(here);
        m.regs.ip = OffsetOf(here);
    }
}

void SetBreakState(Machine& m, std::uint8_t state) {
    pc::CallService(m, 0x21, {.ax = pc::WithAh(0x33, 1), .dx = state});
}

// Around a pop-up routine that needs DOS: the resident program's DOS context
// in, the foreground's back afterwards.
void SwitchDosContext(TsrState& t, FarPtr routine) {
    Machine& m = t.m;
    pc::Memory& mem = m.memory;
    // Interrupts are on during the switch, and this bit keeps BusyFlags from being zero, so the
    // timer cannot start another pop-up with the context half changed.
    t.BusyFlags |= BusyContextSwitch;
    t.DosPopupActive = 1;
    m.Sti();

    t.saved.breakState = pc::CallService(m, 0x21, {.ax = pc::WithAh(0x33, 0)}).dx & 0xFF;
    SetBreakState(m, 0);
    for (std::size_t i = 0; i < ContextVectors.size(); ++i) t.saved.vectors[i] = GetVector(m, ContextVectors[i]);
    // Ctrl+Break and Ctrl+C then reach a bare Iret and critical errors get an automatic answer, so
    // the foreground's own handlers are not run on behalf of the pop-up.
    SetVector(m, 0x1B, t.ignoreBreakEntry);
    SetVector(m, 0x23, t.ignoreBreakEntry);
    SetVector(m, 0x24, t.critErrEntry);
    SetVector(m, 0x02, t.previous[0x02]);
    SetVector(m, 0x75, t.previous[0x75]);
    const pc::ServiceRegs dta = pc::CallService(m, 0x21, {.ax = pc::WithAh(0x2F)});
    t.saved.dta = MakeFar(dta.es, dta.bx);
    pc::CallService(m, 0x21, {.ax = pc::WithAh(0x1A), .dx = OffsetOf(t.ResidentDta), .ds = SegmentOf(t.ResidentDta)});
    // On DOS 2 the critical error byte is set around functions 51h and 50h, so that DOS does not
    // serve them on the console stack that an interrupted call may still be using.
    if (!t.Dos3OrLater) mem.SetByte(t.CritErrPtr, 0xFF);
    t.saved.psp = pc::CallService(m, 0x21, {.ax = pc::WithAh(0x51)}).bx;
    pc::CallService(m, 0x21, {.ax = pc::WithAh(0x50), .bx = t.ResidentPsp});
    if (!t.Dos3OrLater) mem.SetByte(t.CritErrPtr, 0);

    // While the routine runs, further pop-ups may be dispatched; DosPopupActive stays 1, so a
    // nested one does not save this context over the foreground's.
    t.BusyFlags &= static_cast<std::uint16_t>(~BusyContextSwitch);
    CallRoutine(t, routine);
    t.BusyFlags |= BusyContextSwitch;

    if (!t.Dos3OrLater) mem.SetByte(t.CritErrPtr, 0xFF);
    pc::CallService(m, 0x21, {.ax = pc::WithAh(0x50), .bx = t.saved.psp});
    if (!t.Dos3OrLater) mem.SetByte(t.CritErrPtr, 0);
    pc::CallService(m, 0x21, {.ax = pc::WithAh(0x1A), .dx = OffsetOf(t.saved.dta), .ds = SegmentOf(t.saved.dta)});
    for (std::size_t i = 0; i < ContextVectors.size(); ++i) SetVector(m, ContextVectors[i], t.saved.vectors[i]);
    SetBreakState(m, t.saved.breakState);
    t.CritErrSeen = 0;
    t.DosPopupActive = 0;
    t.BusyFlags &= static_cast<std::uint16_t>(~BusyContextSwitch);
}

// Runs the pending pop-up: the interrupted program's frame is on the stack.
void RunPopup(TsrState& t) {
    Machine& m = t.m;
    pc::Registers& r = m.regs;
    const std::uint8_t handle = t.PendingPopup;
    const PopupRec popup = t.popups[handle];
    // Only 1 asks for the switch: 1 - 0 gives 1, 1 - 1 gives 0 as the context is already in, and 0
    // - 1 wraps to 255, which also means no switch.
    const std::uint8_t doSwitch = static_cast<std::uint8_t>(popup.NeedsDos - t.DosPopupActive);
    // Nothing is pending any longer, but Requested stays set until the routine ends, so its hot
    // key cannot start it again meanwhile.
    t.PendingTicks = 0;

    // The frame holds IP, CS and flags from the top of the stack up, so the flags are 4 bytes in.
    const std::uint16_t frameFlags = m.memory.Word(pc::FarAdd(m.StackTop(), 4));
    // AX is pushed last and so lies at the block's lowest address; the pops at the end take the
    // words in the opposite order.
    for (const std::uint16_t word : {frameFlags, r.es, r.ds, r.di, r.si, r.bp, r.dx, r.cx, r.bx, r.ax}) m.Push(word);
    const FarPtr block = m.StackTop();
    m.Push(SegmentOf(popup.Routine));
    m.Push(OffsetOf(popup.Routine));

    // Interrupts go on only after both SS and SP are set, since one arriving between them would
    // push onto a mixed stack address.
    r.ss = SegmentOf(popup.StackTop);
    r.sp = OffsetOf(popup.StackTop);
    m.Sti();
    m.Push(SegmentOf(block));
    m.Push(OffsetOf(block));
    m.Push(handle);
    // The outer abort point is kept on this pop-up's stack because CallRoutine overwrites it.
    m.Push(t.AbortPoint.stackSegment);
    m.Push(t.AbortPoint.stackPointer);
    m.Push(t.AbortPoint.resumePlace);
    // This second copy of the block's address is the routine's parameter and is gone when it
    // returns; the first copy finds the way back to the interrupted stack.
    m.Push(SegmentOf(block));
    m.Push(OffsetOf(block));
    r.ds = t.process.dataSegment;
    if (doSwitch == 1) {
        SwitchDosContext(t, popup.Routine);
    } else {
        CallRoutine(t, popup.Routine);
    }

    m.Cli();
    t.AbortPoint.resumePlace = m.Pop();
    t.AbortPoint.stackPointer = m.Pop();
    t.AbortPoint.stackSegment = m.Pop();
    t.popups[m.Pop() & 0xFF].Requested = 0;
    const std::uint16_t blockOffset = m.Pop();
    const std::uint16_t blockSegment = m.Pop();
    // Going back to the block also drops the routine's address that was pushed below it.
    r.ss = blockSegment;
    r.sp = blockOffset;
    r.ax = m.Pop(), r.bx = m.Pop(), r.cx = m.Pop(), r.dx = m.Pop(), r.bp = m.Pop();
    r.si = m.Pop(), r.di = m.Pop(), r.ds = m.Pop(), r.es = m.Pop();
    r.flags = m.Pop();
    // The flags the routine left in the block are what the program resumes with.
    m.memory.SetWord(pc::FarAdd(m.StackTop(), 4), r.flags);
    m.Iret();
}

// Entered with an interrupt frame on the stack. When the moment is wrong it only returns, and the
// request stays pending for a later try.
void TryPopup(TsrState& t) {
    if (t.PendingTicks == 0 || t.BusyFlags != 0) {
        t.m.Iret();
        return;
    }
    // Both bytes must be zero for a pop-up that calls DOS, as DOS cannot be entered again in the
    // middle of a call; other pop-ups do not wait for this.
    if (t.popups[t.PendingPopup].NeedsDos && (t.m.memory.Byte(t.InDosPtr) != 0 || t.m.memory.Byte(t.CritErrPtr) != 0)) {
        t.m.Iret();
        return;
    }
    RunPopup(t);
}

void TimerHandler(TsrState& t) {
    if (t.PendingTicks == 0) {
        t.m.Enter(t.previous[0x08]);
        return;
    }
    if (t.BusyFlags & BusyTimer) {
        CountDown(t);
        return;
    }
    CallPreviousWatched(t, SlotOf(HandlerKind::Timer));
    // Looked at again because the request may have been served or dropped while the previous
    // handler ran.
    if (t.PendingTicks == 0) {
        t.m.Iret();
    } else if (t.BusyFlags != 0) {
        // Only a tick that finds something busy is counted off; one that finds BusyFlags clear is
        // spent on a try.
        CountDown(t);
    } else {
        TryPopup(t);
    }
}

void HotKeyHandler(TsrState& t) {
    Machine& m = t.m;
    // The low four bits are the two Shift keys, Ctrl and Alt; the lock states above them are
    // masked off so they cannot spoil a match.
    const std::uint8_t shift = t.m.memory.Byte(MakeFar(pc::BiosDataSegment, pc::BdaKeyboardFlags)) & 0x0F;
    if (shift != 0 && t.PopupsEnabled == 1) {
        const std::uint8_t scan = m.In(pc::PortKeyboardData);
        if (scan <= MaxHotScan) {
            const std::uint8_t h = t.HotKeyPopup[scan];
            // Handle 0 marks a scan code without a pop-up. The shift state must match exactly: a
            // key set for Alt (8) is not taken with Ctrl+Alt (0Ch).
            if (h != 0 && shift == t.HotKeyShift[scan] && t.popups[h].Requested == 0) {
                // A new hot key takes the place of one still waiting, whose mark is cleared so
                // that it can be asked for again.
                if (t.PendingTicks != 0) t.popups[t.PendingPopup].Requested = 0;
                t.popups[h].Requested = 1;
                // The BIOS does not see this key, so its work is done here: the acknowledge bit is
                // pulsed and the port put back, then the interrupt controller is told the
                // interrupt is over.
                const std::uint8_t control = m.In(pc::PortSystemControl);
                m.Out(pc::PortSystemControl, control | pc::KeyboardAcknowledgeBit);
                m.Out(pc::PortSystemControl, control);
                t.PendingPopup = h;
                t.PendingTicks = t.HotKeyTicks;
                m.Out(pc::PortPicCommand, pc::PicEndOfInterrupt);
                m.Iret();
                return;
            }
        }
    }
    BusyMarker(t, SlotOf(HandlerKind::HotKey));
}

void KeyServiceHandler(TsrState& t) {
    Machine& m = t.m;
    pc::Registers& r = m.regs;
    // The install check is answered with AX inverted and ES:DI at the module record, or passed on
    // while no module is linked.
    if (r.ax == InstallCheckCode) {
        if (!t.ModuleLinked) {
            m.Enter(t.previous[0x16]);
            return;
        }
        m.memory.SetFar(pc::FarAdd(t.moduleRec, ModuleNext), pc::Nil);
        r.ax = static_cast<std::uint16_t>(~r.ax);
        r.es = SegmentOf(t.moduleRec);
        r.di = OffsetOf(t.moduleRec);
        m.Iret();
        return;
    }
    m.Cli();
    if (t.BusyFlags & BusyKeyService) {
        m.Enter(t.previous[0x16]);
        return;
    }
    // A read would wait inside the previous handler with the busy bit set, holding pop-ups off
    // until a key came. Polling with function 01h leaves a gap after each poll in which one can
    // run.
    if (r.ah() == 0x00) {
        while (true) {
            t.BusyFlags |= BusyKeyService;
            r.ax = pc::WithAh(0x01);
            m.CallAsInterrupt(t.previous[0x16]);
            m.Cli();
            t.BusyFlags &= static_cast<std::uint16_t>(~BusyKeyService);
            // A clear zero flag means a key is waiting.
            if (!r.Has(pc::FlagZero)) break;
            // Called as an interrupt to give TryPopup the frame it returns through.
            if (t.BusyFlags == 0) m.CallAsInterrupt(t.tryPopupEntry);
            // The processor waits for the next event between polls, with
            // interrupts on and the key service not marked busy.
            m.Sti();
            m.Idle(pc::WaitReason::Key);
            m.Cli();
        }
        // The poll changed AH, so the read is asked for again before the call goes on.
        r.SetAh(0x00);
    }
    CallPreviousWatched(t, SlotOf(HandlerKind::KeyService));
    if (t.BusyFlags != 0) {
        m.Iret();
    } else {
        TryPopup(t);
    }
}

void IdleHandler(TsrState& t) {
    Machine& m = t.m;
    m.Cli();
    // DOS raises this interrupt while it waits for console input, with InDOS at 1. A value of 2 or
    // more means a further DOS call is under way, so the pop-up waits.
    if (t.PendingTicks == 0 || (t.BusyFlags & BusyIdle) || t.m.memory.Byte(t.InDosPtr) >= 2) {
        m.Enter(t.previous[0x28]);
        return;
    }
    t.BusyFlags |= BusyIdle;
    m.CallAsInterrupt(t.previous[0x28]);
    m.Cli();
    t.BusyFlags &= static_cast<std::uint16_t>(~BusyIdle);
    if (t.PendingTicks == 0) {
        m.Iret();
        return;
    }
    // TryPopup would turn a DOS pop-up away here because InDOS is not zero.
    RunPopup(t);
}

void CriticalErrorHandler(TsrState& t) {
    t.CritErrSeen = 1;
    t.CritErrCode = static_cast<std::uint8_t>(t.m.regs.di);
    // The Fail answer exists only from DOS 3 on, so DOS 2 is told to ignore the error.
    t.m.regs.SetAl(t.Dos3OrLater ? pc::CritFail : pc::CritIgnore);
    t.m.Iret();
}

// With InDOS at offset 0321h the byte is at 0322h on DOS 2 and at 0320h on 3.10. On 3.00 it is
// just below only when InDOS is at 019Ch, and otherwise 01AAh below.
FarPtr CritErrByteFor(std::uint16_t version, FarPtr inDos, std::uint8_t& dos3OrLater) {
    const std::uint16_t offset = OffsetOf(inDos);
    const auto at = [&](int delta) { return MakeFar(SegmentOf(inDos), static_cast<std::uint16_t>(offset + delta)); };
    dos3OrLater = 1;
    if (version <= 0x02FF) {
        dos3OrLater = 0;
        return at(1);
    }
    if (version == 0x0300) return offset == 0x019C ? at(-1) : at(-0x01AA);
    // From 3.10 on DOS keeps the byte just below InDOS (and so does this PC's
    // DOS on every version above 3.00).
    return at(-1);
}

// Has to run in the resident program itself and before any hook: it takes the current DTA and PSP
// as the resident's, and the current vectors as the previous ones.
bool InitDosInfo(TsrState& t) {
    Machine& m = t.m;
    t.DosPopupActive = 0;
    const pc::ServiceRegs dta = pc::CallService(m, 0x21, {.ax = pc::WithAh(0x2F)});
    t.ResidentDta = MakeFar(dta.es, dta.bx);
    t.ResidentPsp = pc::CallService(m, 0x21, {.ax = pc::WithAh(0x51)}).bx;
    for (const std::uint8_t n : RecordedVectors) t.previous[n] = GetVector(m, n);
    const pc::ServiceRegs version = pc::CallService(m, 0x21, {.ax = pc::WithAh(0x30)});
    // DOS gives the major number in AL and the minor in AH; swapped, versions compare as plain
    // numbers, 3.10 being 030Ah.
    t.DosVersion = static_cast<std::uint16_t>((version.al() << 8) | version.ah());
    const pc::ServiceRegs inDos = pc::CallService(m, 0x21, {.ax = pc::WithAh(0x34)});
    t.InDosPtr = MakeFar(inDos.es, inDos.bx);
    if (t.DosVersion < 0x0200) return false;
    t.CritErrPtr = CritErrByteFor(t.DosVersion, t.InDosPtr, t.Dos3OrLater);
    return true;
}

FarPtr BindHandler(TsrState& t, const ManagerSlot& s) {
    pc::Process& p = t.process;
    switch (s.kind) {
        case HandlerKind::Timer: return p.BindRoutine([&t](Machine&) { TimerHandler(t); });
        case HandlerKind::HotKey: return p.BindRoutine([&t](Machine&) { HotKeyHandler(t); });
        case HandlerKind::KeyService: return p.BindRoutine([&t](Machine&) { KeyServiceHandler(t); });
        case HandlerKind::Idle: return p.BindRoutine([&t](Machine&) { IdleHandler(t); });
        case HandlerKind::Marker: break;
    }
    // The slot is captured by reference, so it must outlive the handler, as the rows of
    // ManagerSlots do.
    return p.BindRoutine([&t, &s](Machine&) { BusyMarker(t, s); });
}

}  // namespace

// A second call does nothing, so pop-ups and hot keys already registered are not wiped.
void InstallHandlers(TsrState& t) {
    if (t.HandlersInstalled) return;
    t.popups = {};
    t.HotKeyPopup = {};
    t.HotKeyShift = {};
    pc::Process& p = t.process;
    if (!InitDosInfo(t)) {
        p.WriteLine("Unsupported version of DOS");
        p.Halt(1);
    }
    // These entries are bound before the first vector is hooked, as a handler may use them from
    // then on.
    t.tryPopupEntry = p.BindRoutine([&t](Machine&) { TryPopup(t); });
    t.ignoreBreakEntry = p.BindRoutine([](Machine& m) { m.Iret(); });
    t.critErrEntry = p.BindRoutine([&t](Machine&) { CriticalErrorHandler(t); });
    const std::size_t hooked = t.DosVersion >= WatchAllServicesFrom ? ManagerSlots.size() : AlwaysHookedSlots;
    for (std::size_t i = 0; i < hooked; ++i) {
        const ManagerSlot& s = ManagerSlots[i];
        if (!InitVector(t, s.vector, s.slot, BindHandler(t, s))) {
            p.WriteLine("Unable to install TSR manager");
            p.Halt(1);
        }
    }
    t.HandlersInstalled = 1;
}

}  // namespace tsr
