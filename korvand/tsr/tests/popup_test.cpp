// Pop-ups on the simulated PC: hot keys, requests, when a pop-up may run,
// the interrupted program's registers and the resident's DOS context.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "korvand/tsr/tests/resident_module.h"
#include "platform/keys/keys.h"
#include "platform/pc/bios.h"
#include "platform/pc/scan_codes.h"

namespace tsr::testing {
namespace {

using pc::CallService;
using pc::FarAdd;
using pc::MakeFar;
using pc::WithAh;

// Make codes of the keys. The BIOS returns the same code in the high byte of a key word, so a
// plain G arrives as 0x2267 and Alt+G, which has no character, as 0x2200.
constexpr std::uint8_t ScanG = 0x22;
constexpr std::uint8_t ScanH = 0x23;
constexpr std::uint8_t ScanQ = 0x10;

// Packs a hot key the way DefinePopup unpacks it, with the scan code low and the shift state high:
// scan 0x22 with shifts 0x04 gives 0x0422.
constexpr std::uint16_t HotKey(std::uint8_t scan, std::uint8_t shifts) {
    return static_cast<std::uint16_t>((shifts << 8) | scan);
}

bool Contains(const std::vector<std::uint8_t>& bytes, std::uint8_t b) {
    return std::find(bytes.begin(), bytes.end(), b) != bytes.end();
}

// A keyboard handler beneath the manager: every byte the manager passes on.
void SpyOnKeyboard(Scenario& s, std::vector<std::uint8_t>& seen) {
    // The spy must be hooked before the resident is installed, so that the manager's handler sits
    // above it and a swallowed byte does not get here. Reading the port does not use the byte up:
    // the BIOS handler entered next reads it again.
    InstallPlainHook(s, 0x09, [&seen](pc::Machine& m, FarPtr previous) {
        seen.push_back(m.In(pc::PortKeyboardData));
        m.Enter(previous);
    });
}

// One key press and its expected outcome. A press that fires types nothing, but typed is also 0
// for a key the BIOS gives no word for, which is why fires is kept apart from it.
struct HotKeyCase {
    const char* name;
    std::uint8_t lockKey;  // toggled on first, or 0
    std::uint8_t shifts;
    std::uint8_t scan;
    bool fires;
    std::uint16_t typed;  // the key word the foreground gets, or 0
};

TEST(HotKeys, FireOnlyOnTheExactShiftStateAndEveryOtherByteIsPassedOn) {
    // The lock and Insert rows show that toggle states are left out of the comparison, while one
    // extra or different shift key is enough to prevent a match. The two H rows show that a
    // binding with shift state 0 does not fire, neither on the bare key nor with Alt held.
    const HotKeyCase cases[] = {
        {"Alt+G, the hot key", 0, keys::ShiftAlt, ScanG, true, 0},
        {"Ctrl+Alt+G, an extra shift key", 0, keys::ShiftCtrl | keys::ShiftAlt, ScanG, false, 0x2200},
        {"Shift+G, another shift key", 0, keys::ShiftLeft, ScanG, false, 0x2247},
        {"G without a shift key", 0, 0, ScanG, false, 0x2267},
        {"Alt+G with Caps Lock on", keys::ScanCapsLock, keys::ShiftAlt, ScanG, true, 0},
        {"Alt+G with Num Lock on", keys::ScanNumLock, keys::ShiftAlt, ScanG, true, 0},
        {"Alt+G with Scroll Lock on", keys::ScanScrollLock, keys::ShiftAlt, ScanG, true, 0},
        {"Alt+G with Insert on", keys::ScanIns, keys::ShiftAlt, ScanG, true, 0},
        {"H, bound with shift state 0", 0, 0, ScanH, false, 0x2368},
        {"Alt+H, bound with shift state 0", 0, keys::ShiftAlt, ScanH, false, 0x2300},
        {"Alt+F11, a scan code above 83", 0, keys::ShiftAlt, keys::ScanF11, false, 0},
    };
    for (const HotKeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        std::vector<std::uint8_t> seen;
        SpyOnKeyboard(s, seen);
        ResidentModule module;
        module.popups = {{.hotKey = HotKey(ScanG, keys::ShiftAlt), .needsDos = 0},
                         {.hotKey = HotKey(ScanH, 0), .needsDos = 0}};
        ASSERT_TRUE(Install(s, module).resident);
        RunForeground(s, [&](pc::Process&) {
            // The lock key is pressed before the hot key and its flag checked, since a toggle that
            // failed to take would let the row pass for the wrong reason. Insert also leaves a key
            // word of its own, so the buffer is read out here.
            if (c.lockKey != 0) {
                s.Press(c.lockKey);
                s.Ticks(1);
                ASSERT_NE(s.KeyboardFlags() & pc::LockBitOf(c.lockKey), 0);
                TakeKeys(s);
            }
            // Drops the bytes of the lock key, leaving those of the press under test.
            seen.clear();
            s.Press(c.scan, c.shifts);
            s.Ticks(2);
            EXPECT_EQ(module.popups[0].runs, c.fires ? 1 : 0);
            EXPECT_EQ(module.popups[1].runs, 0);
            // Only the make code of a hot key that fires is held back. Its break code, 0xA2 for G,
            // still goes down the chain, as the next check shows.
            EXPECT_EQ(Contains(seen, c.scan), !c.fires);
            EXPECT_TRUE(Contains(seen, static_cast<std::uint8_t>(c.scan | pc::BreakBit)));
            const std::vector<std::uint16_t> typed =
                c.typed == 0 ? std::vector<std::uint16_t>{} : std::vector<std::uint16_t>{c.typed};
            EXPECT_EQ(TakeKeys(s), typed);
        });
    }
}

TEST(HotKeys, PressedWhileItsPopupIsPendingGoesToTheForeground) {
    Scenario s;
    std::vector<std::uint8_t> seen;
    SpyOnKeyboard(s, seen);
    ResidentModule module;
    module.popups = {{.hotKey = HotKey(ScanG, keys::ShiftAlt), .needsDos = 1}};
    ASSERT_TRUE(Install(s, module).resident);
    RunForeground(s, [&](pc::Process&) {
        s.Press(ScanG, keys::ShiftAlt);
        // The first press has already set Requested, so this one no longer counts as a hot key and
        // is passed on.
        s.Press(ScanG, keys::ShiftAlt);
        StayBusy(s, Busy::InDos, 3);  // the pop-up needs DOS: it stays pending
        EXPECT_EQ(module.popups[0].runs, 0);
        EXPECT_EQ(module.t->PendingTicks, DefaultHotKeyTicks);  // ticks with only DOS busy do not count
        // Two presses were made and one make code came through: the first was swallowed, the
        // second was not.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), ScanG), 1);
        EXPECT_EQ(TakeKeys(s), std::vector<std::uint16_t>{ScanG << 8});
        // With DOS free again the pending request is met at last, and once only, as the second
        // press added no request.
        s.Ticks(2);
        EXPECT_EQ(module.popups[0].runs, 1);
    });
}

TEST(HotKeys, PressedWhileItsPopupIsRunningGoesToTheForeground) {
    Scenario s;
    std::vector<std::uint8_t> seen;
    SpyOnKeyboard(s, seen);
    ResidentModule module;
    module.popups = {{.hotKey = HotKey(ScanG, keys::ShiftAlt), .needsDos = 1, .body = [&](TsrState& t, FarPtr) {
                          // Requested stays set until the pop-up has ended, not just until it
                          // starts. That is what turns the second press into an ordinary key and
                          // keeps the pop-up from being started again inside itself.
                          EXPECT_EQ(t.popups[1].Requested, 1);
                          s.Press(ScanG, keys::ShiftAlt);
                          s.Ticks(2);
                      }}};
    ASSERT_TRUE(Install(s, module).resident);
    RunForeground(s, [&](pc::Process&) {
        s.Press(ScanG, keys::ShiftAlt);
        // Enough ticks to show a second run, had the press inside the pop-up been queued as a
        // request.
        s.Ticks(6);
        EXPECT_EQ(module.popups[0].runs, 1);
        EXPECT_EQ(module.t->popups[1].Requested, 0);
        EXPECT_EQ(std::count(seen.begin(), seen.end(), ScanG), 1);
        EXPECT_EQ(TakeKeys(s), std::vector<std::uint16_t>{ScanG << 8});
    });
}

TEST(HotKeys, DisabledPopupsPassEveryKeyOnAndIgnoreRequests) {
    Scenario s;
    std::vector<std::uint8_t> seen;
    SpyOnKeyboard(s, seen);
    ResidentModule module;
    module.enable = false;
    module.popups = {{.hotKey = HotKey(ScanG, keys::ShiftAlt), .needsDos = 0}};
    ASSERT_TRUE(Install(s, module).resident);
    RunForeground(s, [&](pc::Process&) {
        s.Press(ScanG, keys::ShiftAlt);
        // RequestPopup returns on PopupsEnabled before it touches the pending fields, so both stay
        // at 0 and there is nothing left over to run should pop-ups be enabled later.
        Request(s, module.popups[0].handle, 5);
        EXPECT_EQ(module.t->PendingTicks, 0);
        EXPECT_EQ(module.t->popups[1].Requested, 0);
        s.Ticks(3);
        EXPECT_EQ(module.popups[0].runs, 0);
        EXPECT_TRUE(Contains(seen, ScanG));
        EXPECT_EQ(TakeKeys(s), std::vector<std::uint16_t>{ScanG << 8});
    });
}

// One service call through a busy marker: the bit expected while the service runs, and the AX and
// carry the caller must get back unchanged by the marker.
struct MarkerCase {
    const char* service;
    std::uint8_t vector;
    std::uint16_t bit;
    std::uint16_t ax;
    std::uint16_t axAfter;
    bool carryAfter;
    bool flagsLeft;  // absolute disk read and write leave a flags word on the stack
};

// A handler beneath each busy marker sees the marker's bit set and the
// marker's own return place on the stack, with the caller's flags word and
// stack beyond it; the caller gets the service's results and flags.
TEST(BusyMarkers, MarkTheirServiceBusyAndGiveTheCallerItsResults) {
    // The expected AX values are what the simulated services answer. For video, function 0Fh
    // returns the column count in AH and the mode in AL, so 0x5003 is 80 columns in mode 3.
    const MarkerCase cases[] = {
        {"print screen", 0x05, BusyPrintScreen, 0x0000, 0x0000, false, false},
        {"video", 0x10, BusyVideo, WithAh(0x0F), 0x5003, false, false},
        {"disk", 0x13, BusyDisk, WithAh(0x02, 1), 0x8001, true, false},
        {"serial", 0x14, BusySerial, WithAh(0x03), 0x8000, false, false},
        {"printer", 0x17, BusyPrinter, WithAh(0x02), 0x9000, false, false},
        {"absolute disk read", 0x25, BusyAbsoluteRead, 0x0000, 0x0280, true, true},
        {"absolute disk write", 0x26, BusyAbsoluteWrite, 0x0000, 0x0280, true, true},
    };
    for (const MarkerCase& c : cases) {
        SCOPED_TRACE(c.service);
        Scenario s;
        ResidentModule module;
        std::uint16_t busyInside = 0;
        std::array<std::uint16_t, 4> stackInside{};
        InstallPlainHook(s, c.vector, [&](pc::Machine& m, FarPtr previous) {
            busyInside = module.t->BusyFlags;
            // Records the words a service finds on entry: return offset, return segment, flags,
            // and then the first word of the caller's own stack.
            for (std::uint16_t i = 0; i < 4; ++i) stackInside[i] = m.memory.Word(FarAdd(m.StackTop(), 2 * i));
            m.Enter(previous);
        });
        ASSERT_TRUE(Install(s, module).resident);
        RunForeground(s, [&](pc::Process&) {
            // A recognisable word on top of the caller's stack. Finding it at index 3 inside the
            // service, and again on top after the call, shows that the marker leaves nothing extra
            // between the frame and the caller's data.
            s.m.Push(0x4242);
            const std::uint16_t sp = s.m.regs.sp;
            const pc::ServiceRegs out = CallService(s.m, c.vector, {.ax = c.ax});
            // Compared for equality rather than masked, so a marker that set another service's bit
            // as well would fail.
            EXPECT_EQ(busyInside, c.bit);
            // The return segment is the manager's, not the caller's: the service has to come back
            // through the marker, or the busy bit could not be cleared.
            EXPECT_EQ(stackInside[1], module.t->process.codeSegment);
            // The interrupt instruction turns interrupts off but saves the flags as they were
            // before, so the frame must still show them on.
            EXPECT_TRUE(stackInside[2] & pc::FlagInterrupt);
            EXPECT_EQ(stackInside[3], 0x4242);
            EXPECT_EQ(module.t->BusyFlags, 0);
            EXPECT_EQ(out.ax, c.axAfter);
            EXPECT_EQ(out.Carry(), c.carryAfter);
            EXPECT_TRUE(s.m.regs.Has(pc::FlagInterrupt));
            // Interrupts 25h and 26h end with a far return that does not take the flags word off.
            // SP is therefore 2 lower than before the call, and the caller pops the word itself.
            if (c.flagsLeft) {
                EXPECT_EQ(s.m.regs.sp, sp - 2);
                s.m.Pop();
            }
            EXPECT_EQ(s.m.regs.sp, sp);
            EXPECT_EQ(s.m.Pop(), 0x4242);
        });
    }
}

// A request for the given number of ticks, made just before five ticks with one service busy, and
// what is left of it during and after them.
struct BusyCase {
    const char* name;
    std::uint8_t needsDos;
    Busy busy;
    std::uint16_t ticks;
    bool runsWhileBusy;
    std::uint16_t pendingAfter;  // of the five busy ticks
    bool runsAfter;
};

TEST(Requests, RunWhenTheirServicesAreFreeAndLapseOnlyThroughBusyTicks) {
    // Time is counted off only when something other than DOS is in the way. A request of 5 held up
    // by DOS alone still has 5 after the busy ticks, one of 100 held up by the disk BIOS has 95,
    // and one of 1 lapses on the first such tick. A pop-up that does not need DOS is not delayed
    // by a busy DOS, but the disk BIOS holds it up as well.
    const BusyCase cases[] = {
        {"no DOS needed, DOS busy", 0, Busy::InDos, 5, true, 0, false},
        {"DOS needed, DOS busy", 1, Busy::InDos, 5, false, 5, true},
        {"DOS needed, DOS busy, one tick", 1, Busy::InDos, 1, false, 1, true},
        {"DOS needed, disk BIOS busy", 1, Busy::InDiskBios, 100, false, 95, true},
        {"DOS needed, disk BIOS busy, one tick", 1, Busy::InDiskBios, 1, false, 0, false},
        {"no DOS needed, disk BIOS busy, one tick", 0, Busy::InDiskBios, 1, false, 0, false},
    };
    for (const BusyCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        ResidentModule module;
        module.popups = {{.hotKey = HotKey(ScanQ, keys::ShiftAlt), .needsDos = c.needsDos}};
        ASSERT_TRUE(Install(s, module).resident);
        RunForeground(s, [&](pc::Process&) {
            const Popup& popup = module.popups[0];
            Request(s, popup.handle, c.ticks);
            StayBusy(s, c.busy, 5);
            EXPECT_EQ(popup.runs, c.runsWhileBusy ? 1 : 0);
            if (c.runsWhileBusy) {
                // InDOS was 1 when the pop-up ran, so it did break into a busy DOS and not into a
                // gap between calls.
                EXPECT_EQ(popup.inDosAtRun, 1);
            }
            EXPECT_EQ(module.t->PendingTicks, c.pendingAfter);
            // The mark must go with the count: a lapsed request that kept Requested set would
            // block later requests for the same pop-up.
            EXPECT_EQ(module.t->popups[popup.handle].Requested, c.pendingAfter != 0 ? 1 : 0);
            s.Ticks(3);
            // Adds up to one run at most. A request met while the service was busy must not be met
            // a second time once it is free.
            EXPECT_EQ(popup.runs, c.runsWhileBusy || c.runsAfter ? 1 : 0);
            EXPECT_EQ(module.t->popups[popup.handle].Requested, 0);
        });
    }
}

// While DOS handles a critical error InDOS is 0 and the critical-error byte
// is set: only a pop-up that does not need DOS may break in, on every
// layout of DOS's data the manager knows.
TEST(Requests, APopupNeedingDosWaitsWhileDosHandlesACriticalError) {
    // The version word has the major number in the high byte and the minor in the low one, so
    // 0x031E is DOS 3.30.
    for (const std::uint16_t version : {0x0200, 0x0300, 0x0305, 0x031E, 0x0400, 0x0500})
        for (const std::uint8_t needsDos : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << std::hex << version << (needsDos ? " needs DOS" : " no DOS"));
            Scenario s(version);
            s.host.printerState = [] { return pc::PrinterState::Offline; };
            ResidentModule module;
            module.popups = {{.hotKey = HotKey(ScanQ, keys::ShiftAlt), .needsDos = needsDos}};
            ASSERT_TRUE(Install(s, module).resident);
            RunForeground(s, [&](pc::Process& p) {
                // The -1 tells a handler that was not entered, or did not reach its end, from one
                // that saw no run.
                int errors = 0, runsDuringError = -1;
                SetDosVector(s, 0x24, p.BindRoutine([&](pc::Machine& m) {
                    if (errors++ == 0) {
                        EXPECT_EQ(s.InDos(), 0);
                        // DOS calls the critical-error handler with interrupts off; without
                        // turning them on, no timer tick would arrive to start the pop-up.
                        m.Sti();
                        Request(s, module.popups[0].handle, 50);
                        s.Ticks(3);
                        // Read while the handler is still active. After it returns the pop-up may
                        // run in either case, so the final count could not tell the two apart.
                        runsDuringError = module.popups[0].runs;
                    }
                    m.regs.SetAl(pc::CritFail);
                    m.Iret();
                }));
                std::uint16_t handle = 0;
                ASSERT_TRUE(p.OpenFile("PRN", handle));
                p.WriteFile(handle, p.PlaceString("X"), 1);
                // DOS 2 knows no fail: the answer is taken as ignore.
                EXPECT_EQ(p.IOResult(),
                          version >= 0x0300 ? static_cast<std::uint16_t>(dos::DosError::FailOnCritical) : 0);
                EXPECT_EQ(errors, 1);
                EXPECT_EQ(runsDuringError, needsDos ? 0 : 1);
                s.Ticks(2);
                // The pop-up that needs DOS has only been held back: it runs once the error is
                // dealt with and DOS is left. The other one has had its run and gets no second.
                EXPECT_EQ(module.popups[0].runs, 1);
            });
        }
}

// A user tick hook (1Ch) that ends the timer interrupt early and lets the
// next tick in while the BIOS's tick is still running: the manager's timer
// handler is entered again, counts the request down and passes nothing on.
TEST(Requests, ATickThatEntersTheTimerHandlerAgainCountsDownWithoutReachingTheBios) {
    for (const std::uint16_t ticks : {1, 2}) {
        SCOPED_TRACE(ticks);
        Scenario s;
        bool armed = false;
        std::uint32_t ticksInside = 0;
        InstallPlainHook(s, 0x1C, [&](pc::Machine& m, FarPtr previous) {
            if (armed) {
                // Disarmed before interrupts come on, so the hook lets an extra tick in once and
                // later ticks pass through it as usual.
                armed = false;
                // The interrupt controller holds back further timer interrupts until it is told
                // that this one has ended. The BIOS does that only after 1Ch returns, so the hook
                // does it early and then works for one timer period, in which the next tick falls
                // due.
                m.Out(pc::PortPicCommand, pc::PicEndOfInterrupt);
                m.Sti();
                m.Work(m.timer.Period());
                ticksInside = s.TickCount();
            }
            m.Enter(previous);
        });
        ResidentModule module;
        module.popups = {{.hotKey = HotKey(ScanQ, keys::ShiftAlt), .needsDos = 1}};
        ASSERT_TRUE(Install(s, module).resident);
        RunForeground(s, [&](pc::Process&) {
            const Popup& popup = module.popups[0];
            const std::uint32_t before = s.TickCount();
            Request(s, popup.handle, ticks);
            armed = true;
            s.Ticks(1);
            EXPECT_FALSE(armed);
            // The outer tick had already raised the BIOS count by one before calling 1Ch. The
            // inner tick was due inside the hook, yet the count has not moved on.
            EXPECT_EQ(ticksInside, before + 1) << "the tick that came in again never reached the BIOS";
            // One tick left runs the pop-up at the end of the outer tick; none, and it has lapsed.
            EXPECT_EQ(popup.runs, ticks == 2 ? 1 : 0);
            EXPECT_EQ(module.t->PendingTicks, 0);
            EXPECT_EQ(module.t->popups[popup.handle].Requested, 0);
            EXPECT_EQ(module.t->BusyFlags, 0);
            // The timer goes on ticking.
            s.Ticks(2);
            EXPECT_GE(s.TickCount(), before + 2);
        });
    }
}

TEST(Requests, ANewerRequestOrHotKeyReplacesThePendingOne) {
    for (const bool byHotKey : {false, true}) {
        SCOPED_TRACE(byHotKey ? "hot key" : "request");
        Scenario s;
        ResidentModule module;
        module.popups = {{}, {.hotKey = HotKey(ScanG, keys::ShiftAlt), .needsDos = 1}};
        ASSERT_TRUE(Install(s, module).resident);
        RunForeground(s, [&](pc::Process&) {
            Request(s, module.popups[0].handle, 50);
            if (byHotKey) {
                s.Press(ScanG, keys::ShiftAlt);
            } else {
                Request(s, module.popups[1].handle, 50);
            }
            // One tick with DOS busy holds the newer request back, so that the replacement can be
            // seen before anything runs.
            StayBusy(s, Busy::InDos, 1);
            EXPECT_EQ(module.t->popups[module.popups[0].handle].Requested, 0);
            EXPECT_EQ(module.t->PendingPopup, module.popups[1].handle);
            s.Ticks(2);
            // The replaced request is dropped, not queued behind the newer one.
            EXPECT_EQ(module.popups[0].runs, 0);
            EXPECT_EQ(module.popups[1].runs, 1);
        });
    }
}

// A pop-up dispatched while another runs: the DOS context is switched once,
// by the outer one, and both see the resident's.
TEST(Requests, APopupRunsNestedInsideAnotherInTheContextAlreadySwitched) {
    Scenario s;
    ResidentModule module;
    std::uint16_t outerPspAfterInner = 0, innerPsp = 0;
    module.popups = {{.body =
                          [&](TsrState& t, FarPtr) {
                              Request(s, module.popups[1].handle, 5);
                              // The outer pop-up is still running when these ticks arrive, so the
                              // inner one is started on top of it.
                              s.Ticks(2);
                              EXPECT_EQ(t.DosPopupActive, 1);
                              // Read after the inner pop-up has ended. Had its end switched the
                              // context back, DOS would now have the foreground's PSP and the rest
                              // of the outer pop-up would act on the wrong program's files.
                              outerPspAfterInner = DosPsp(s);
                          }},
                     {.body = [&](TsrState&, FarPtr) { innerPsp = DosPsp(s); }}};
    ASSERT_TRUE(Install(s, module).resident);
    RunForeground(s, [&](pc::Process& p) {
        Request(s, module.popups[0].handle, 5);
        s.Ticks(4);
        EXPECT_EQ(module.popups[0].runs, 1);
        EXPECT_EQ(module.popups[1].runs, 1);
        EXPECT_EQ(innerPsp, module.psp);
        EXPECT_EQ(outerPspAfterInner, module.psp);
        // The outer pop-up, which made the switch, also undoes it: the foreground's PSP is current
        // again and the active mark is down.
        EXPECT_EQ(DosPsp(s), p.psp);
        EXPECT_EQ(module.t->DosPopupActive, 0);
    });
}

// A program waiting for a key through DOS is inside DOS; DOS calls 28h
// while it waits, and the idle handler runs a pending pop-up there only at
// the outer level of DOS.
TEST(IdleHandler, RunsAPopupWhileDosWaitsForAKeyAtInDos1) {
    Scenario s;
    ResidentModule module;
    module.popups = {{}};
    ASSERT_TRUE(Install(s, module).resident);
    RunForeground(s, [&](pc::Process&) {
        const std::uint32_t start = s.TickCount();
        Request(s, module.popups[0].handle, 100);
        // The key comes five ticks later, leaving DOS a stretch of waiting in which it calls 28h.
        KeyAt(s, ScanG, 5);
        EXPECT_EQ(CallService(s.m, 0x21, {.ax = WithAh(0x08)}).al(), 'g');
        EXPECT_EQ(module.popups[0].runs, 1);
        // This pop-up needs DOS and ran with InDOS at 1. The timer would have left it pending; the
        // idle call is what allows it, because DOS lets functions above 0Ch be used from there.
        EXPECT_EQ(module.popups[0].inDosAtRun, 1);
        // The run came before the key arrived, so it happened during the wait and not after the
        // DOS call had returned.
        EXPECT_LT(module.popups[0].tickAtRun, start + 5);
    });
}

TEST(IdleHandler, LeavesAPopupPendingWhileDosWaitsInsideDosAtInDos2) {
    Scenario s;
    ResidentModule module;
    module.popups = {{}};
    ASSERT_TRUE(Install(s, module).resident);
    RunForeground(s, [&](pc::Process& p) {
        // The foreground's own idle hook reads a key through DOS the first
        // time DOS calls it: DOS is entered a second time.
        const FarPtr managerIdle = DosVector(s, 0x28);
        bool inside = false;
        std::uint8_t innerKey = 0;
        std::uint32_t innerKeyTick = 0;
        SetDosVector(s, 0x28, p.BindRoutine([&](pc::Machine& m) {
            if (!inside) {
                inside = true;
                // This read is made from within the idle call of the outer read, so InDOS is 2
                // while it waits. The flag set just before it keeps the idle calls of the inner
                // wait from starting a third read.
                innerKey = CallService(m, 0x21, {.ax = WithAh(0x08)}).al();
                innerKeyTick = s.TickCount();
            }
            // The manager is entered from the inner waits too, with InDOS at 2, and must decline
            // there. It gets its chance when the inner read is over and the hook passes the outer
            // idle call on at InDOS 1.
            m.Enter(managerIdle);
        }));
        Request(s, module.popups[0].handle, 100);
        KeyAt(s, ScanG, 4);
        KeyAt(s, ScanH, 4);
        EXPECT_EQ(CallService(s.m, 0x21, {.ax = WithAh(0x08)}).al(), 'h');
        // The inner read takes the first key and the outer one the second, which confirms that the
        // calls were nested as intended.
        EXPECT_EQ(innerKey, 'g');
        EXPECT_EQ(module.popups[0].runs, 1);
        EXPECT_EQ(module.popups[0].inDosAtRun, 1);
        // The run did not come before the inner key, so the pop-up waited out the whole of the
        // inner read.
        EXPECT_GE(module.popups[0].tickAtRun, innerKeyTick);
    });
}

// A program waiting for a key lets pop-ups run between its polls. Asking
// whether a key is ready answers at once, so the wait between polls is
// never a busy key service: a request made just before a wait runs at the
// first poll, however few ticks it was given.
TEST(KeyService, ARequestMadeJustBeforeAKeyWaitRunsAtTheFirstPoll) {
    // One way of waiting for a key, with the answer expected for G and the InDOS value the pop-up
    // should find: 0 for a BIOS wait, 1 for a wait inside DOS.
    struct Wait {
        const char* name;
        std::uint8_t vector;
        std::uint16_t ax;
        std::uint16_t key;
        std::uint8_t inDos;
    };
    const Wait waits[] = {{"BIOS key wait", 0x16, WithAh(0x00), 0x2267, 0},
                          {"DOS console input", 0x21, WithAh(0x08), 'g', 1}};
    for (const Wait& w : waits) {
        // A single tick is the hard case: if the wait counted as a busy service, the request would
        // lapse at the first tick, well before the key arrives at the fifth.
        for (const std::uint16_t ticks : {std::uint16_t{1}, std::uint16_t{2}, DefaultHotKeyTicks}) {
            SCOPED_TRACE(::testing::Message() << w.name << ", " << ticks << " ticks");
            Scenario s;
            ResidentModule module;
            module.popups = {{}};
            ASSERT_TRUE(Install(s, module).resident);
            RunForeground(s, [&](pc::Process&) {
                const std::uint32_t start = s.TickCount();
                Request(s, module.popups[0].handle, ticks);
                KeyAt(s, ScanG, 5);
                const std::uint16_t key = CallService(s.m, w.vector, {.ax = w.ax}).ax;
                // DOS returns the character in AL alone, so AH is masked off; the BIOS result is
                // compared as a whole key word.
                EXPECT_EQ(w.vector == 0x21 ? key & 0xFF : key, w.key);
                EXPECT_EQ(s.TickCount(), start + 5);
                EXPECT_EQ(module.popups[0].runs, 1);
                EXPECT_EQ(module.popups[0].inDosAtRun, w.inDos);
                // The tick count had not advanced since the request, so the first poll started the
                // pop-up and no timer tick was needed.
                EXPECT_EQ(module.popups[0].tickAtRun, start);
            });
        }
    }
}

// The interrupted program's registers lie on its own stack, 24 bytes beyond
// the interrupt frame: the RegisterBlock and below it the routine's address.
TEST(RunPopup, TheRegisterBlockOnTheInterruptedStackIsWhatTheProgramResumesWith) {
    for (const std::uint8_t needsDos : {0, 1}) {
        SCOPED_TRACE(needsDos ? "needs DOS" : "no DOS");
        Scenario s;
        ResidentModule module;
        // Distinct values for each register, so that two swapped fields would show. The last
        // field, Flags, is 0 in both blocks because it is checked separately.
        const RegisterBlock before{0x1111, 0x2222, 0x3333, 0x4444, 0x5555, 0x6666, 0x7777, 0x0888, 0x0999, 0};
        const RegisterBlock after{0xA1A1, 0xB2B2, 0xC3C3, 0xD4D4, 0xE5E5, 0xF6F6, 0x0707, 0x0818, 0x0929, 0};
        std::uint16_t ss = 0, sp = 0;
        module.popups = {
            {.hotKey = HotKey(ScanQ, keys::ShiftAlt), .needsDos = needsDos, .body = [&](TsrState& t, FarPtr block) {
                 pc::Memory& mem = t.m.memory;
                 // The interrupt frame takes 6 bytes and the block's ten words take 20. With SP at
                 // 0x1000 before the interrupt, the block starts at 0x0FE6 and the routine's
                 // address lies 4 bytes below it, at 0x0FE2.
                 ASSERT_EQ(block, MakeFar(ss, static_cast<std::uint16_t>(sp - 6 - RegisterBlockBytes)));
                 EXPECT_EQ(mem.Far(MakeFar(ss, static_cast<std::uint16_t>(sp - 30))), t.popups[1].Routine);
                 RegisterBlock seen = ReadRegisterBlock(mem, block);
                 // The flags are the first word an interrupt pushes, just below the old SP. The
                 // block's copy must agree with it.
                 EXPECT_EQ(seen.Flags, mem.Word(MakeFar(ss, static_cast<std::uint16_t>(sp - 2))));
                 EXPECT_TRUE(seen.Flags & pc::FlagInterrupt);
                 // Cleared to match the 0 in before, which leaves the comparison to the nine
                 // registers.
                 seen.Flags = 0;
                 EXPECT_EQ(std::memcmp(&seen, &before, sizeof seen), 0);
                 RegisterBlock changed = after;
                 // Offset 18 is the tenth word, Flags. The saved value is kept and carry added to
                 // it: writing a bare carry flag would resume the program with interrupts off.
                 changed.Flags = static_cast<std::uint16_t>(mem.Word(FarAdd(block, 18)) | pc::FlagCarry);
                 WriteRegisterBlock(mem, block, changed);
             }}};
        ASSERT_TRUE(Install(s, module).resident);
        RunForeground(s, [&](pc::Process&) {
            Request(s, module.popups[0].handle, 5);
            pc::Registers& r = s.m.regs;
            // Carry starts clear, so finding it set afterwards can be put down to the pop-up's
            // change to the block.
            r.Set(pc::FlagCarry, false);
            r.ax = before.AX, r.bx = before.BX, r.cx = before.CX, r.dx = before.DX, r.bp = before.BP;
            r.si = before.SI, r.di = before.DI, r.ds = before.DS, r.es = before.ES;
            // Taken after the request and right before the ticks, since the pop-up's body works
            // out the block's place from these two values.
            ss = r.ss;
            sp = r.sp;
            s.Ticks(2);
            EXPECT_EQ(module.popups[0].runs, 1);
            const RegisterBlock resumed{r.ax, r.bx, r.cx, r.dx, r.bp, r.si, r.di, r.ds, r.es, 0};
            EXPECT_EQ(std::memcmp(&resumed, &after, sizeof resumed), 0);
            EXPECT_TRUE(r.Has(pc::FlagCarry));
            EXPECT_TRUE(r.Has(pc::FlagInterrupt));
            // The stack must be back where it was, although the block and the routine's address
            // were built on it.
            EXPECT_EQ(r.ss, ss);
            EXPECT_EQ(r.sp, sp);
        });
    }
}

// What a DOS pop-up sees through DOS, and what the foreground sees afterwards.
struct DosContext {
    std::uint16_t psp;
    FarPtr dta;
    std::uint8_t breakState;
    std::array<FarPtr, 5> vectors;  // 02h, 1Bh, 23h, 24h, 75h
};
// Must keep the order given at DosContext::vectors, as the checks below pick entries by index.
constexpr std::array<std::uint8_t, 5> ContextVectors = {0x02, 0x1B, 0x23, 0x24, 0x75};

DosContext ReadDosContext(Scenario& s) {
    // Function 33h with AL 0 returns the state of break checking in DL.
    DosContext c{
        DosPsp(s), DosDta(s), static_cast<std::uint8_t>(CallService(s.m, 0x21, {.ax = WithAh(0x33, 0)}).dx), {}};
    for (std::size_t i = 0; i < ContextVectors.size(); ++i) c.vectors[i] = DosVector(s, ContextVectors[i]);
    return c;
}

TEST(RunPopup, SwitchesTheResidentsDosContextInAndTheForegroundsBack) {
    Scenario s;
    ResidentModule module;
    DosContext inside{};
    bool breakIgnored = false;
    module.popups = {{.body = [&](TsrState& t, FarPtr) {
        inside = ReadDosContext(s);
        EXPECT_EQ(t.BusyFlags, 0);
        EXPECT_TRUE(t.m.regs.Has(pc::FlagInterrupt));
        // Calls both break interrupts as if the keys had been pressed inside the pop-up. A handler
        // that ended the program or left the pop-up would not come back, and breakIgnored would
        // stay false.
        CallService(s.m, 0x23, {});
        CallService(s.m, 0x1B, {});
        breakIgnored = true;
    }}};
    ASSERT_TRUE(Install(s, module).resident);
    RunForeground(s, [&](pc::Process& p) {
        const FarPtr dta = p.AllocateData(128);
        CallService(s.m, 0x21, {.ax = WithAh(0x1A), .dx = pc::OffsetOf(dta), .ds = pc::SegmentOf(dta)});
        // Turns break checking on for the foreground, so that the 0 seen inside and the 1 seen
        // afterwards are both real changes.
        CallService(s.m, 0x21, {.ax = WithAh(0x33, 1), .dx = 1});
        // The foreground gets handlers of its own for all five vectors; otherwise a switch that
        // left one out could pass unnoticed.
        for (const std::uint8_t n : ContextVectors) {
            SetDosVector(s, n, p.BindRoutine([](pc::Machine& m) { m.Iret(); }));
        }
        const DosContext foreground = ReadDosContext(s);
        ASSERT_EQ(foreground.breakState, 1);
        Request(s, module.popups[0].handle, 5);
        s.Ticks(2);
        ASSERT_EQ(module.popups[0].runs, 1);

        EXPECT_EQ(inside.psp, module.psp);
        // The resident gets back the transfer area it had at its start, so a file search in the
        // pop-up cannot overwrite the foreground's.
        EXPECT_EQ(inside.dta, module.dtaAtStart);
        EXPECT_EQ(inside.breakState, 0);
        EXPECT_EQ(inside.vectors[0], module.nmiAtStart);
        EXPECT_EQ(inside.vectors[4], module.coprocessorAtStart);
        EXPECT_EQ(inside.vectors[1], inside.vectors[2]);  // Ctrl-Break and Ctrl-C ignored alike
        // Indexes 1 to 3 are 1Bh, 23h and 24h, which point to the manager's handlers during the
        // pop-up. 02h and 75h were compared above with the values the resident started with.
        for (std::size_t i = 1; i < 4; ++i) EXPECT_NE(inside.vectors[i], foreground.vectors[i]);
        EXPECT_TRUE(breakIgnored);

        const DosContext back = ReadDosContext(s);
        EXPECT_EQ(back.psp, p.psp);
        EXPECT_EQ(back.dta, dta);
        EXPECT_EQ(back.breakState, 1);
        EXPECT_EQ(back.vectors, foreground.vectors);
    });
}

// DOS 2 is told a critical error is in progress while the current PSP is
// read and set, so that it keeps its own stacks apart.
TEST(RunPopup, OnDos2ThePspIsSwitchedWithTheCriticalErrorByteSet) {
    // DOS 2.11 and 3.30: the second shows that the byte is left alone where it is not needed.
    for (const std::uint16_t version : {0x020B, 0x031E}) {
        SCOPED_TRACE(version);
        Scenario s(version);
        ResidentModule module;
        module.popups = {{}};
        std::vector<std::pair<std::uint8_t, std::uint8_t>> pspCalls;  // function, critical-error byte
        // Hooked before the resident, so it lies beneath the manager and sees the DOS calls the
        // manager makes.
        InstallPlainHook(s, 0x21, [&](pc::Machine& m, FarPtr previous) {
            const std::uint8_t function = m.regs.ah();
            // The module pointer is null until the resident has started, and DOS calls come
            // through here before that. BusyContextSwitch then picks out the calls made while the
            // manager switches contexts, leaving out those of the programs.
            if ((function == 0x50 || function == 0x51) && module.t != nullptr &&
                (module.t->BusyFlags & BusyContextSwitch)) {
                pspCalls.emplace_back(function, m.memory.Byte(s.dos->CritErrPtr()));
            }
            m.Enter(previous);
        });
        ASSERT_TRUE(Install(s, module).resident);
        RunForeground(s, [&](pc::Process&) {
            Request(s, module.popups[0].handle, 5);
            s.Ticks(2);
            ASSERT_EQ(module.popups[0].runs, 1);
            const std::uint8_t mark = version < 0x0300 ? 0xFF : 0x00;
            // Three calls make up the round trip: 51h reads the foreground's PSP, 50h sets the
            // resident's, and a second 50h puts the foreground's back when the pop-up ends.
            const std::vector<std::pair<std::uint8_t, std::uint8_t>> expected = {
                {0x51, mark}, {0x50, mark}, {0x50, mark}};
            EXPECT_EQ(pspCalls, expected);
            // The mark has to come off after the switch, or DOS would go on behaving as if an
            // error were being handled.
            EXPECT_EQ(s.m.memory.Byte(s.dos->CritErrPtr()), 0);
        });
    }
}

struct CriticalCase {
    const char* name;
    std::uint16_t dosVersion;
    const char* file;
    bool printerOnline;
    std::uint16_t ioResult;  // 0xFFFF: the pop-up does not ask
};

TEST(RunPopup, ACriticalErrorInsideADosPopupIsFailedOrIgnoredAndReported) {
    // The high byte is the critical error's code and the low byte the I/O result. 0x0253 is error
    // 2 with result 83, the failed call; on DOS 2, which has no fail answer, the low byte is
    // whatever the ignored operation left behind.
    const CriticalCase cases[] = {
        {"DOS 3, printer off line: failed", 0x031E, "PRN", false, 0x0253},
        {"DOS 3, no diskette: failed", 0x031E, "A:DATA.TXT", true, 0x0253},
        {"DOS 2, printer off line: ignored", 0x020B, "PRN", false, 0x0200},
        {"DOS 2, no diskette: ignored", 0x020B, "B:DATA.TXT", true, 0x0203},
        {"DOS 3, printer on line: no error", 0x031E, "PRN", true, 0x0000},
        {"DOS 3, printer off line, not asked", 0x031E, "PRN", false, 0xFFFF},
    };
    for (const CriticalCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s(c.dosVersion);
        s.host.printerState = [&c] { return c.printerOnline ? pc::PrinterState::Ready : pc::PrinterState::Offline; };
        ResidentModule module;
        // 0xFFFF stands for not asked, so a pop-up that leaves early gives the value its row
        // expects.
        std::uint16_t result = 0xFFFF, again = 0xFFFF;
        module.popups = {{.body = [&](TsrState& t, FarPtr) {
            pc::Process& p = t.process;
            std::uint16_t handle = 0;
            if (p.OpenFile(c.file, handle)) {
                // The placed string begins with its length byte; one byte further on is the X
                // itself.
                p.WriteFile(handle, FarAdd(p.PlaceString("X"), 1), 1);
                p.CloseFile(handle);
            }
            // Leaves the error unread on purpose, so that the check of CritErrSeen below shows the
            // manager clearing it when the pop-up ends.
            if (c.ioResult == 0xFFFF) return;
            result = PopupIoResult(t);
            // The first call clears both the I/O result and the recorded error, so asking again
            // must give 0.
            again = PopupIoResult(t);
        }}};
        ASSERT_TRUE(Install(s, module).resident);
        RunForeground(s, [&](pc::Process& p) {
            int foregroundErrors = 0;
            // Counts critical errors that reach the foreground. It must stay at 0, because 24h
            // belongs to the resident while its pop-up runs and an error there is not the
            // foreground's to answer.
            SetDosVector(s, 0x24, p.BindRoutine([&](pc::Machine& m) {
                ++foregroundErrors;
                m.Iret();
            }));
            Request(s, module.popups[0].handle, 5);
            s.Ticks(2);
            ASSERT_EQ(module.popups[0].runs, 1);
            EXPECT_EQ(result, c.ioResult);
            EXPECT_EQ(again, c.ioResult == 0xFFFF ? 0xFFFF : 0);
            EXPECT_EQ(module.t->CritErrSeen, 0);  // cleared when the pop-up ends
            EXPECT_EQ(foregroundErrors, 0);
        });
        // The one row without an error must also have done its work: the character went out
        // through the pop-up's own DOS calls.
        if (c.printerOnline && std::string(c.file) == "PRN") {
            EXPECT_EQ(s.printed, "X");
        }
    }
}

}  // namespace
}  // namespace tsr::testing
