// The PC's own behaviour: interrupts through real stack frames, the timer,
// the keyboard controller and BIOS keyboard, DOS memory and programs.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "platform/keys/keys.h"
#include "platform/pc/testing/scenario.h"

namespace pc {
namespace {

using testing::Scenario;

TEST(Machine, InterruptPushesFrameAndIretPopsIt) {
    Scenario s;
    s.m.regs.ss = 0x9000;
    s.m.regs.sp = 0x1000;
    s.m.regs.cs = 0x1234;
    s.m.regs.ip = 0x0042;
    s.m.Sti();
    std::uint16_t seenIp = 0, seenCs = 0, seenFlags = 0;
    const FarPtr handler = MakeFar(0x2000, 0x0010);
    s.m.Bind(handler, [&](Machine& m) {
        seenIp = m.memory.Word(m.StackTop());
        seenCs = m.memory.Word(FarAdd(m.StackTop(), 2));
        seenFlags = m.memory.Word(FarAdd(m.StackTop(), 4));
        EXPECT_FALSE(m.regs.Has(FlagInterrupt));
        m.Iret();
    });
    s.m.SetVector(0x60, handler);
    s.m.Int(0x60);
    EXPECT_EQ(seenIp, 0x0042);
    EXPECT_EQ(seenCs, 0x1234);
    EXPECT_TRUE(seenFlags & FlagInterrupt);
    EXPECT_EQ(s.m.regs.sp, 0x1000);
    EXPECT_TRUE(s.m.regs.Has(FlagInterrupt));
}

// Stacks whose frames lie in one run, wrap in their segment, or wrap at the
// end of memory.
constexpr struct {
    std::uint16_t ss, sp;
} WrappingStacks[] = {
    {0x9000, 0x1000}, {0x9000, 0x0000}, {0x9000, 0x0002}, {0x9000, 0x0004}, {0x9000, 0x0006},
    {0xFFFF, 0x0010}, {0xFFFF, 0x0012}, {0xFFFF, 0x0014}, {0xFFFF, 0x0016},
};

// Frames pushed where the stack wraps in its segment or at the end of memory
// lie word by word where single pushes put them, and come back whole.
TEST(Machine, FramesWrapWithTheStackInItsSegmentAndAtTheEndOfMemory) {
    for (const auto& stack : WrappingStacks) {
        SCOPED_TRACE(::testing::Message() << std::hex << stack.ss << ":" << stack.sp);
        Scenario s;
        Machine& m = s.m;
        m.regs.ss = stack.ss;
        m.regs.sp = stack.sp;
        m.regs.cs = 0x1234;
        m.regs.ip = 0x0042;
        m.regs.flags = FlagInterrupt | FlagCarry | 0x0002;
        const auto below = [&](std::uint16_t bytes) {
            return m.memory.Word(MakeFar(stack.ss, static_cast<std::uint16_t>(stack.sp - bytes)));
        };
        std::uint16_t frame[3] = {}, call[2] = {};
        const FarPtr farTarget = MakeFar(0x2000, 0x0020);
        m.Bind(farTarget, [&](Machine& mm) {
            call[0] = below(8), call[1] = below(10);
            EXPECT_EQ(mm.StackTop(), MakeFar(stack.ss, static_cast<std::uint16_t>(stack.sp - 10)));
            mm.RetFar();
        });
        const FarPtr handler = MakeFar(0x2000, 0x0010);
        m.Bind(handler, [&](Machine& mm) {
            frame[0] = below(2), frame[1] = below(4), frame[2] = below(6);
            EXPECT_EQ(mm.StackTop(), MakeFar(stack.ss, static_cast<std::uint16_t>(stack.sp - 6)));
            mm.CallFar(farTarget);
            mm.Iret();
        });
        m.SetVector(0x60, handler);
        m.Int(0x60);
        EXPECT_EQ(frame[0], FlagInterrupt | FlagCarry | 0x0002);
        EXPECT_EQ(frame[1], 0x1234);
        EXPECT_EQ(frame[2], 0x0042);
        EXPECT_EQ(call[0], 0x2000);
        EXPECT_EQ(call[1], 0x0010);
        EXPECT_EQ(m.regs.sp, stack.sp);
        EXPECT_EQ(m.Place(), MakeFar(0x1234, 0x0042));
        EXPECT_EQ(m.regs.flags, FlagInterrupt | FlagCarry | 0x0002);
    }
}

// A handler that calls on in place of its caller's return place and then
// returns with other flags leaves the stack's memory, the registers and what
// the handler it called saw as the single steps do: pop, far call, push, IRET.
TEST(Machine, CallInPlaceOfReturnAndIretWithDoWhatTheirStepsDo) {
    struct Outcome {
        std::array<std::uint16_t, 8> stackWords{};
        std::array<std::uint16_t, 3> calleeFrame{};
        FarPtr taken = Nil;
        std::uint16_t sp = 0, flags = 0;
        FarPtr place = Nil;
        bool operator==(const Outcome&) const = default;
    };
    const auto run = [](std::uint16_t ss, std::uint16_t sp, bool together) {
        Scenario s;
        Machine& m = s.m;
        Outcome out;
        m.regs.ss = ss;
        m.regs.sp = sp;
        m.regs.cs = 0x1234;
        m.regs.ip = 0x0042;
        m.regs.flags = FlagInterrupt | FlagCarry | 0x0002;
        const FarPtr callee = MakeFar(0x2000, 0x0020);
        m.Bind(callee, [&](Machine& mm) {
            for (std::uint16_t i = 0; i < 3; ++i) {
                out.calleeFrame[i] = mm.memory.Word(MakeFar(ss, static_cast<std::uint16_t>(mm.regs.sp + 2 * i)));
            }
            mm.Iret();
            mm.regs.Set(FlagCarry, false);
        });
        const FarPtr handler = MakeFar(0x2000, 0x0010);
        m.Bind(handler, [&](Machine& mm) {
            if (together) {
                mm.CallInPlaceOfReturn(callee, out.taken);
                mm.IretWith(out.taken, mm.regs.flags | FlagZero);
                return;
            }
            const auto [ip, cs] = mm.PopWords<2>();
            out.taken = MakeFar(cs, ip);
            mm.CallFar(callee);
            mm.PushWords(OffsetOf(out.taken), SegmentOf(out.taken), mm.regs.flags | FlagZero);
            mm.Iret();
        });
        m.SetVector(0x60, handler);
        m.Int(0x60);
        for (std::uint16_t i = 0; i < 8; ++i) {
            out.stackWords[i] = m.memory.Word(MakeFar(ss, static_cast<std::uint16_t>(sp - 16 + 2 * i)));
        }
        out.sp = m.regs.sp;
        out.flags = m.regs.flags;
        out.place = m.Place();
        return out;
    };
    for (const auto& stack : WrappingStacks) {
        SCOPED_TRACE(::testing::Message() << std::hex << stack.ss << ":" << stack.sp);
        const Outcome steps = run(stack.ss, stack.sp, false);
        EXPECT_EQ(steps.taken, MakeFar(0x1234, 0x0042));
        EXPECT_EQ(steps.flags, FlagInterrupt | FlagZero | 0x0002);
        EXPECT_TRUE(run(stack.ss, stack.sp, true) == steps);
    }
}

TEST(Machine, CodeWithoutRoutineIsAFaultUnlessIret) {
    Scenario s;
    s.m.regs.ss = 0x9000;
    s.m.regs.sp = 0x1000;
    s.m.SetVector(0x61, MakeFar(0x3000, 0));
    EXPECT_THROW(s.m.Int(0x61), Fault);
    s.m.regs.sp = 0x1000;
    s.m.memory.SetByte(MakeFar(0x3000, 0), OpIret);
    s.m.Int(0x61);
    EXPECT_EQ(s.m.regs.sp, 0x1000);
    // An empty routine is refused when bound, not found when entered.
    EXPECT_THROW(s.m.Bind(MakeFar(0x3000, 0), Routine{}), std::invalid_argument);
    EXPECT_FALSE(s.m.IsBound(MakeFar(0x3000, 0)));
}

// A routine may free the code it runs in, or be replaced, while it runs: it
// finishes with its own state intact, and the address then holds what was
// bound last, or nothing. Ranges reach across pages of code.
TEST(Machine, ARoutineUnboundOrReplacedWhileItRunsFinishesItsRun) {
    Scenario s;
    s.m.regs.ss = 0x9000;
    s.m.regs.sp = 0x1000;
    const FarPtr first = MakeFar(0x2000, 0x00FF);
    const FarPtr second = MakeFar(0x2000, 0x0100);
    const std::string kept(64, 'k');  // a capture held on the heap
    std::string seen;
    s.m.Bind(first, [&, kept](Machine& m) {
        m.UnbindRange(LinearOf(first), 2);
        seen = kept;
        m.RetFar();
    });
    s.m.Bind(second, [&, kept](Machine& m) {
        m.Bind(second, [](Machine& mm) { mm.RetFar(); });
        seen += kept;
        m.RetFar();
    });
    s.m.CallFar(first);
    EXPECT_FALSE(s.m.IsBound(first));
    EXPECT_FALSE(s.m.IsBound(second));
    EXPECT_EQ(seen, kept);

    s.m.Bind(second, [&, kept](Machine& m) {
        m.Bind(second, [](Machine& mm) { mm.RetFar(); });
        seen += kept;
        m.RetFar();
    });
    s.m.CallFar(second);
    s.m.CallFar(second);  // the replacement
    EXPECT_EQ(seen, kept + kept);
    EXPECT_TRUE(s.m.IsBound(second));
    EXPECT_EQ(s.m.regs.sp, 0x1000);

    // A stretch emptied and bound again is still found by a wide unbinding.
    s.m.Bind(first, [](Machine& m) { m.RetFar(); });
    s.m.UnbindRange(LinearOf(MakeFar(0x1000, 0)), 0x20000);
    EXPECT_FALSE(s.m.IsBound(first));
    EXPECT_FALSE(s.m.IsBound(second));
}

// The lowest unmasked line requested goes first, and only while no line of
// its priority or higher is in service.
TEST(Machine, TheControllerDeliversTheHighestRequestAboveEveryLineInService) {
    const struct {
        std::uint8_t requests, mask, inService;
        int deliverable;
    } cases[] = {
        {0x00, 0x00, 0x00, -1}, {0x01, 0x00, 0x00, 0}, {0x06, 0x00, 0x00, 1}, {0x06, 0x02, 0x00, 2},
        {0xFF, 0xFF, 0x00, -1}, {0x80, 0x00, 0x00, 7}, {0x02, 0x00, 0x04, 1}, {0x04, 0x00, 0x04, -1},
        {0x08, 0x00, 0x01, -1}, {0x09, 0x00, 0x02, 0},
    };
    for (const auto& c : cases) {
        InterruptController pic;
        pic.requests = c.requests;
        pic.mask = c.mask;
        pic.inService = c.inService;
        EXPECT_EQ(pic.Deliverable(), c.deliverable)
            << int{c.requests} << " masked " << int{c.mask} << " in service " << int{c.inService};
    }
}

TEST(Machine, TimerTicksEighteenTimesASecondOnlyWithInterruptsEnabled) {
    Scenario s;
    s.RunProgram("T", [&](Process&) {
        s.m.Cli();
        s.m.Work(TimerInputHz);
        // Taken at once when interrupts come on; the ticks that passed while
        // they were off collapse into one request.
        s.m.Sti();
        s.m.InterruptPoint();
        EXPECT_EQ(s.TickCount(), 1u);
        s.m.Work(TimerInputHz);
        EXPECT_EQ(s.TickCount(), 19u);  // 18.2 a second
    });
}

TEST(Machine, KeyboardHandlerKeepsShiftAndLockStates) {
    Scenario s;
    s.RunProgram("K", [&](Process&) {
        s.KeyDown(keys::ScanAlt);
        s.Ticks(1);
        EXPECT_EQ(s.KeyboardFlags() & 0x0F, keys::ShiftAlt);
        s.KeyUp(keys::ScanAlt);
        s.Press(keys::ScanCapsLock);
        s.Ticks(1);
        EXPECT_EQ(s.KeyboardFlags(), keys::LockCaps);
        s.Press(0x1E);  // A, with Caps Lock on
        s.Press(0x1E, keys::ShiftLeft);
        s.Ticks(1);
        EXPECT_EQ(CallService(s.m, 0x16, {.ax = 0x0000}).ax, 0x1E41);
        EXPECT_EQ(CallService(s.m, 0x16, {.ax = 0x0000}).ax, 0x1E61);
        EXPECT_TRUE(CallService(s.m, 0x16, {.ax = 0x0100}).Zero());
    });
}

TEST(Dos, ProgramGetsPspEnvironmentAndMemoryFreedAtEnd) {
    Scenario s;
    std::uint16_t psp = 0;
    const ProgramExit exit = s.Run(ProgramImage{.name = "P", .main = [&](Process& p) {
        psp = p.psp;
        EXPECT_EQ(CallService(s.m, 0x21, {.ax = WithAh(0x51)}).bx, psp);
        EXPECT_EQ(s.m.memory.Word(MakeFar(psp, PspMemoryTop)), MemoryTopSegment);
        EXPECT_EQ(p.Arguments(), (std::vector<std::string>{"4096", "kB"}));
        const std::uint16_t env = s.m.memory.Word(MakeFar(psp, PspEnvironment));
        EXPECT_EQ(s.m.memory.Byte(MakeFar(env, 0)), 'C');
        p.WriteLine("hello");
        p.Halt(3);
    }}, " 4096 kB");
    EXPECT_EQ(exit.code, 3);
    EXPECT_FALSE(exit.resident);
    EXPECT_EQ(s.screen, "hello\r\n");
    // Freed blocks are merged when memory is next allocated, as DOS does.
    for (const auto& block : s.dos->Blocks()) EXPECT_EQ(block.owner, 0);
}

TEST(Dos, HeapAllocatesFromTheBottomAndMergesFreedBlocks) {
    Scenario s;
    s.RunProgram("H", [&](Process& p) {
        const std::uint32_t avail = p.MemAvail();
        const FarPtr a = p.GetMem(100);
        const FarPtr b = p.GetMem(100);
        EXPECT_EQ(LinearOf(b) - LinearOf(a), 104u);
        p.FreeMem(a, 100);
        EXPECT_EQ(p.HeapEnd() - p.FreePtr(), 8u);  // one free-list entry at the top
        p.FreeMem(b, 100);
        EXPECT_EQ(p.FreePtr(), p.HeapEnd());
        EXPECT_EQ(p.MemAvail(), avail);
    });
}

TEST(Dos, HeapExhaustionIsRuntimeError203) {
    Scenario s;
    const ProgramExit exit = s.RunProgram("H", [&](Process& p) {
        while (true) p.GetMem(60000);
    });
    EXPECT_EQ(exit.code, 203);
    EXPECT_NE(s.screen.find("Runtime error 203 at "), std::string::npos);
}

// The heap's upper bound moves with the free-block list, which keeps its
// entries; a bound that would put the list over the heap's blocks is refused.
TEST(Dos, TheHeapBoundMovesWithItsFreeBlockList) {
    Scenario s;
    s.RunProgram("H", [&](Process& p) {
        const FarPtr a = p.GetMem(64);
        p.GetMem(64);
        p.FreeMem(a, 64);
        const std::uint32_t top = p.HeapEnd();
        const std::uint32_t lowered = (p.HeapPtr() + 8 + 15) & ~15u;
        for (const std::uint32_t bound : {lowered, top - 32, top}) {
            SCOPED_TRACE(bound);
            ASSERT_TRUE(p.MoveHeapBound(bound));
            EXPECT_EQ(p.HeapEnd(), bound);
            EXPECT_EQ(p.FreePtr(), bound - 8);
            EXPECT_EQ(p.MemAvail(), bound - 8 - p.HeapPtr() + 64);
        }
        EXPECT_FALSE(p.MoveHeapBound(p.HeapPtr() + 7));
        EXPECT_FALSE(p.MoveHeapBound(p.HeapPtr() - 16));
        EXPECT_EQ(p.HeapEnd(), top) << "a refused move changes nothing";
        EXPECT_EQ(p.GetMem(64), a) << "the freed block is still listed";
    });
}

// State kept by type lives as long as the program's memory: past the end of
// a program that stays resident, until the memory is freed.
TEST(Dos, StateIsKeptByTypeWhileTheProgramsMemoryLives) {
    struct Counter {
        int& alive;
        explicit Counter(int& a) : alive(a) { ++alive; }
        ~Counter() { --alive; }
    };
    struct Other {};
    Scenario s;
    int alive = 0;
    Process* resident = nullptr;
    s.RunProgram("PARENT", [&](Process& parent) {
        parent.LimitHeap(0);
        const ProgramExit exit = s.RunProgram("TSR", [&](Process& p) {
            resident = &p;
            Counter& counter = p.Keep<Counter>(alive);
            EXPECT_EQ(p.Kept<Counter>(), &counter);
            EXPECT_EQ(p.Kept<Other>(), nullptr);
            CallService(p.m, 0x21, {.ax = WithAh(0x31), .dx = 0x100});
        });
        ASSERT_TRUE(exit.resident);
        EXPECT_EQ(alive, 1);
        EXPECT_NE(s.dos->ProcessAt(resident->psp)->Kept<Counter>(), nullptr);
        CallService(parent.m, 0x21, {.ax = WithAh(0x49), .es = resident->psp});
        s.RunProgram("NEXT", [](Process&) {});  // a freed program's object goes when the next one starts
        EXPECT_EQ(alive, 0);
    });
}

}  // namespace
}  // namespace pc
