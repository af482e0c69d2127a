// Residency on the simulated PC: DOS versions, the module chain, going
// resident, a blocking resident, and unloading from inside a pop-up.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "korvand/tsr/tests/resident_module.h"
#include "platform/keys/keys.h"
#include "platform/pc/bios.h"

namespace tsr::testing {
namespace {

using pc::CallService;
using pc::FarAdd;
using pc::MakeFar;
using pc::WithAh;

// The memory block at a segment; an empty one when there is none.
pc::DosKernel::Block BlockOf(Scenario& s, std::uint16_t segment) {
    for (const auto& b : s.dos->Blocks()) {
        if (b.segment == segment) return b;
    }
    return {};
}

// One block with this owner is enough, wherever it lies, so a false result shows that the program
// left neither its main block nor any other block behind.
bool OwnsMemory(Scenario& s, std::uint16_t psp) {
    for (const auto& b : s.dos->Blocks()) {
        if (b.owner == psp) return true;
    }
    return false;
}

// A version has its major number in the high byte and its minor number in the low byte, so 0x031E
// is DOS 3.30. The offset is signed because the critical-error byte lies on one side of InDOS or
// the other.
struct VersionCase {
    std::uint16_t version;
    int critErrFromInDos;
    std::uint8_t dos3OrLater;
};

TEST(DosInfo, FindsTheCriticalErrorByteByVersion) {
    // The entries sit on both sides of the points where the layout could change: 2.255 against
    // 3.00, 3.00 against 3.01, 3.09 against 3.10, and 3.99 against 3.100.
    const VersionCase cases[] = {
        {0x0200, +1, 0}, {0x02FF, +1, 0},  // DOS 2
        {0x0300, -1, 1},                   // DOS 3.0, InDOS at 019Ch
        {0x0301, -1, 1}, {0x0309, -1, 1},  // just below InDOS from 3.01 on
        {0x030A, -1, 1}, {0x031E, -1, 1}, {0x0363, -1, 1},
        {0x0364, -1, 1}, {0x0400, -1, 1}, {0x0500, -1, 1},  // DOS 4 and later
    };
    for (const VersionCase& c : cases) {
        SCOPED_TRACE(c.version);
        Scenario s(c.version);
        s.RunProgram("T", [&](pc::Process& p) {
            const TsrState& t = StartTsr(p);
            // Function 34h of INT 21h returns the address of the InDOS flag in ES:BX, which gives
            // a value to compare with that does not come from the manager.
            const pc::ServiceRegs inDos = CallService(s.m, 0x21, {.ax = WithAh(0x34)});
            ASSERT_EQ(t.InDosPtr, MakeFar(inDos.es, inDos.bx));
            if (c.version == 0x0300) {
                ASSERT_EQ(pc::OffsetOf(t.InDosPtr), 0x019C);
            }
            EXPECT_EQ(t.DosVersion, c.version);
            // The cast turns -1 into FFFFh, which steps the offset back by one in 16-bit
            // arithmetic: with InDOS at 019Ch the expected byte is at 019Bh.
            EXPECT_EQ(t.CritErrPtr, FarAdd(t.InDosPtr, static_cast<std::uint16_t>(c.critErrFromInDos)));
            EXPECT_EQ(t.Dos3OrLater, c.dos3OrLater);
        });
    }
}

TEST(DosInfo, DosOlderThan2EndsTheProgramWithItsMessage) {
    // 0x01FF is the highest version word below 2.00, so the pair covers both a typical old version
    // and the boundary itself.
    for (const std::uint16_t version : {0x0100, 0x01FF}) {
        SCOPED_TRACE(version);
        Scenario s(version);
        const FarPtr timer = s.Vector(0x08);
        // Set only if StartTsr returns. It has to stay false, because the program is expected to
        // end inside that call with exit code 1.
        bool cameBack = false;
        const pc::ProgramExit exit = s.RunProgram("T", [&](pc::Process& p) {
            StartTsr(p);
            cameBack = true;
        });
        EXPECT_FALSE(cameBack);
        EXPECT_EQ(exit.code, 1);
        EXPECT_EQ(s.screen, "Unsupported version of DOS\r\n");
        EXPECT_EQ(s.Vector(0x08), timer);
    }
}

// The chain as the installation check shows it to any program: from the
// record linked last back through Prev, with Next pointing forward.
std::vector<std::string> ChainSeenFromForeground(Scenario& s) {
    std::vector<std::string> names;
    RunForeground(s, [&](pc::Process&) {
        const pc::ServiceRegs out = CallService(s.m, 0x16, {.ax = InstallCheckCode});
        // 0F0Fh in AX means that a module answered and that ES:DI holds its record. Without one,
        // AX must come back unchanged, and the list stays empty.
        if (out.ax != 0x0F0F) {
            EXPECT_EQ(out.ax, InstallCheckCode);
            return;
        }
        const pc::Memory& mem = s.m.memory;
        // The record linked last has no successor, so the first Next must be Nil. From then on
        // each Next must name the record visited just before, which checks both directions of the
        // chain in one walk.
        FarPtr next = pc::Nil;
        for (FarPtr rec = MakeFar(out.es, out.di); rec != pc::Nil; rec = mem.Far(FarAdd(rec, ModulePrev))) {
            EXPECT_EQ(mem.Far(FarAdd(rec, ModuleNext)), next);
            EXPECT_EQ(mem.Word(FarAdd(rec, ModuleVersionField)), ModuleVersion);
            EXPECT_EQ(mem.Byte(mem.Far(FarAdd(rec, ModuleCommandEntry))), pc::OpIret);
            const FarPtr name = mem.Far(FarAdd(rec, ModuleName));
            std::string text;
            // The name is a length-prefixed string: byte 0 holds the count and the text starts at
            // offset 1, so "BETA" is a 4 followed by the characters at offsets 1 to 4.
            for (std::uint16_t i = 1; i <= mem.Byte(name); ++i) text += static_cast<char>(mem.Byte(FarAdd(name, i)));
            // The walk goes from newest to oldest. Inserting at the front gives the order of
            // linking, so BETA followed by ALPHA comes out as ALPHA, BETA.
            names.insert(names.begin(), text);
            next = rec;
        }
    });
    return names;
}

TEST(ModuleChain, EachModuleFindsThoseBeforeItByExactIdentifier) {
    Scenario s;
    EXPECT_EQ(ChainSeenFromForeground(s), std::vector<std::string>{});
    // The third identifier differs from the first in case alone, so a search that ignored case
    // would return the record of ALPHA while "alpha" is being installed.
    const std::vector<std::string> ids = {"ALPHA", "BETA", "alpha"};
    std::map<std::string, FarPtr> records;
    for (std::size_t n = 0; n < ids.size(); ++n) {
        SCOPED_TRACE(ids[n]);
        ResidentModule module;
        module.id = ids[n];
        std::map<std::string, FarPtr> found;
        // The lookups run while the new module is still being installed, and their results are
        // kept for comparison once Install has returned.
        module.transient = [&](TsrState& t) {
            for (const std::string id : {"ALPHA", "BETA", "alpha", "GAMMA"}) {
                const FarPtr wanted = t.process.PlaceString(id);
                found[id] = FindModule(t, wanted);
                EXPECT_EQ(ModuleInstalled(t, wanted), found[id] != pc::Nil);
            }
        };
        ASSERT_TRUE(Install(s, module).resident);
        // The module's own record is added to the map only after this loop, so a module must not
        // find itself here: during the first install all four lookups give Nil, during the second
        // only ALPHA is found.
        for (const auto& [id, rec] : found) {
            const auto before = records.find(id);
            EXPECT_EQ(rec, before == records.end() ? pc::Nil : before->second) << id;
        }
        records[ids[n]] = module.t->moduleRec;
        EXPECT_EQ(ChainSeenFromForeground(s), std::vector<std::string>(ids.begin(), ids.begin() + n + 1));
    }
}

// However a program that does not stay resident ends, the manager's own
// exit action runs after the program's: it unlinks the module from the
// resident one before it, and then the vectors are put back.
TEST(ExitActions, AProgramEndingAnyWayLeavesNoHookAndNoModuleBehind) {
    const struct {
        const char* name;
        std::function<void(pc::Process&)> end;
        std::uint8_t code;
    } cases[] = {
        {"returning from its main", [](pc::Process&) {}, 0},
        {"stopping with an exit code", [](pc::Process& p) { p.Halt(7); }, 7},
        {"a run-time stop",
         [](pc::Process& p) {
             while (true) p.GetMem(60000);
         },
         203},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        ResidentModule resident;
        // A resident module is needed first, so that linking T changes a Next field which outlives
        // T and can be checked afterwards.
        resident.id = "R";
        ASSERT_TRUE(Install(s, resident).resident);
        const FarPtr timer = s.Vector(0x08);
        FarPtr timerInOwnAction = pc::Nil;
        std::uint8_t linkedInOwnAction = 0;
        const pc::ProgramExit exit = s.RunProgram("T", [&](pc::Process& p) {
            TsrState& t = StartTsr(p);
            InstallModule(t, p.PlaceString("T"), pc::Nil);
            // Added after StartTsr, this action must run before the manager's own. The values it
            // records therefore have to show the timer still hooked and the module still linked.
            p.AddExitAction([&] {
                timerInOwnAction = s.Vector(0x08);
                linkedInOwnAction = t.ModuleLinked;
            });
            c.end(p);
        });
        EXPECT_EQ(exit.code, c.code);
        EXPECT_NE(timerInOwnAction, timer);
        EXPECT_EQ(linkedInOwnAction, 1);
        EXPECT_EQ(s.Vector(0x08), timer);
        EXPECT_EQ(s.m.memory.Far(FarAdd(resident.t->moduleRec, ModuleNext)), pc::Nil);  // unlinked
        EXPECT_EQ(ChainSeenFromForeground(s), std::vector<std::string>{"R"});
    }
}

// The size asked for is the base plus paragraphsBeyondKeep, where the base is either
// ParagraphsToKeep or the length of the program's block.
struct KeepCase {
    const char* name;
    int paragraphsBeyondKeep;  // or relative to the whole block when ofBlock
    bool ofBlock;
    bool resident;
};

TEST(StayResident, KeepsAtLeastTheProgramAndAtMostItsBlock) {
    const KeepCase cases[] = {
        {"exactly ParagraphsToKeep", 0, false, true},
        {"one fewer", -1, false, false},
        {"sixteen more", 16, false, true},
        {"the whole block", 0, true, true},
        {"one more than the block", 1, true, false},
    };
    for (const KeepCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        const FarPtr timer = s.Vector(0x08);
        ResidentModule module;
        std::uint32_t heapEndBefore = 0;
        // The size is worked out inside the callback because both bases depend on the running
        // program. The word at PspMemoryTop is the segment just past the block, so subtracting the
        // PSP gives the length in paragraphs: a top of 9000h and a PSP of 2000h give 7000h.
        module.keep = [&](TsrState& t) {
            heapEndBefore = t.process.HeapEnd();
            const std::uint16_t toKeep = ParagraphsToKeep(t);
            const auto block =
                static_cast<std::uint16_t>(t.m.memory.Word(MakeFar(t.process.psp, pc::PspMemoryTop)) - t.process.psp);
            return static_cast<std::uint16_t>((c.ofBlock ? block : toKeep) + c.paragraphsBeyondKeep);
        };
        const pc::ProgramExit exit = Install(s, module);
        EXPECT_EQ(exit.resident, c.resident);
        EXPECT_EQ(module.stayRefused, !c.resident);
        EXPECT_EQ(exit.code, 0);
        if (c.resident) {
            EXPECT_EQ(BlockOf(s, module.psp).paragraphs, module.paragraphs);
            EXPECT_EQ(module.t->IsResident, 1);
            // Going resident lowers the heap's end to the end of the kept block. The sum is
            // widened to 32 bits before the shift, since a linear address does not fit in 16:
            // 2000h + 1000h paragraphs end at 30000h.
            EXPECT_EQ(module.t->process.HeapEnd(), (std::uint32_t{module.psp} + module.paragraphs) << 4);
            EXPECT_NE(s.Vector(0x08), timer);
            // The chain check runs another program, which needs memory of its own, so it is left
            // out when the resident keeps its whole block.
            if (!c.ofBlock) {
                EXPECT_EQ(ChainSeenFromForeground(s), std::vector<std::string>{"TESTMOD"});
            }
        } else {
            // A refused request must leave the heap bound as it was, since the program goes on
            // running with its full heap until it ends.
            EXPECT_EQ(module.t->process.HeapEnd(), heapEndBefore);
            EXPECT_EQ(module.t->IsResident, 0);
            EXPECT_FALSE(OwnsMemory(s, module.psp));
            EXPECT_EQ(s.Vector(0x08), timer);
            EXPECT_EQ(s.Vector(RequestVector), s.Vector(0x61));  // both the BIOS's lone IRET again
            EXPECT_EQ(ChainSeenFromForeground(s), std::vector<std::string>{});
        }
    }
}

// The heap's free-block list is moved down to the new bound; a resident
// copy allocates from it and from the room above its last block.
TEST(StayResident, TheResidentCopyAllocatesBelowTheLoweredBound) {
    Scenario s;
    ResidentModule module;
    FarPtr freed = pc::Nil, kept = pc::Nil, again = pc::Nil, above = pc::Nil;
    module.transient = [&](TsrState& t) {
        // The second allocation lies above the first, so freeing the first leaves a hole recorded
        // in the free-block list instead of just lowering the heap's top.
        freed = t.process.GetMem(64);
        kept = t.process.GetMem(16);
        for (std::uint16_t i = 0; i < 16; ++i) t.m.memory.SetByte(FarAdd(kept, i), 0xA5);
        t.process.FreeMem(freed, 64);
    };
    // Eight extra paragraphs are 128 bytes, which leaves room above the last block for the
    // pop-up's second allocation of 64 bytes.
    module.keep = [](TsrState& t) { return static_cast<std::uint16_t>(ParagraphsToKeep(t) + 8); };
    module.popups = {{.body = [&](TsrState& t, FarPtr) {
        // The first request fits the hole exactly and must return its address, which works only if
        // the list was moved intact. The second finds no hole left and has to come from above the
        // kept block.
        again = t.process.GetMem(64);
        above = t.process.GetMem(64);
    }}};
    ASSERT_TRUE(Install(s, module).resident);
    RunForeground(s, [&](pc::Process&) {
        Request(s, module.popups[0].handle, 5);
        s.Ticks(2);
    });
    ASSERT_EQ(module.popups[0].runs, 1);
    EXPECT_EQ(again, freed);
    EXPECT_GT(pc::LinearOf(above), pc::LinearOf(kept));
    // The whole 64-byte block, not just its start, must end at or below the resident bound.
    EXPECT_LE(pc::LinearOf(above) + 64, (std::uint32_t{module.psp} + module.paragraphs) << 4);
    for (std::uint16_t i = 0; i < 16; ++i) EXPECT_EQ(s.m.memory.Byte(FarAdd(kept, i)), 0xA5);
}

// Two free blocks make a free-block list of 16 bytes; with exactly
// ParagraphsToKeep only 8 bytes lie between the heap's top and the bound.
TEST(StayResident, AFreeBlockListThatDoesNotFitBelowTheBoundIsNeverCopiedOverTheHeap) {
    // With 8 bytes free below the bound the 16-byte list does not fit, and staying resident must
    // be refused. One more paragraph makes that 24 bytes, and it must succeed.
    for (const int beyond : {0, 1}) {
        SCOPED_TRACE(beyond);
        Scenario s;
        ResidentModule module;
        FarPtr last = pc::Nil, b = pc::Nil;
        module.transient = [&](TsrState& t) {
            pc::Process& p = t.process;
            const FarPtr a = p.GetMem(8);
            // The blocks allocated between a, b and last stay in use, so the two freed blocks
            // cannot merge with each other or with the heap's top and the list keeps two entries.
            p.GetMem(8);
            b = p.GetMem(8);
            p.GetMem(8);
            last = p.GetMem(8);
            ASSERT_EQ(p.HeapPtr() % 16, 8u);
            p.FreeMem(a, 8);
            p.FreeMem(b, 8);
            ASSERT_EQ(p.HeapEnd() - p.FreePtr(), 16u);
            // This block is the last one below the heap's top, so a list copied too low would
            // overwrite its pattern first.
            for (std::uint16_t i = 0; i < 8; ++i) t.m.memory.SetByte(FarAdd(last, i), 0xA5);
        };
        module.keep = [beyond](TsrState& t) { return static_cast<std::uint16_t>(ParagraphsToKeep(t) + beyond); };
        module.popups = {{.body = [&](TsrState& t, FarPtr) {
            for (std::uint16_t i = 0; i < 8; ++i) EXPECT_EQ(t.m.memory.Byte(FarAdd(last, i)), 0xA5);
            EXPECT_EQ(t.process.GetMem(8), b);  // from the list, at its new place
        }}};
        const pc::ProgramExit exit = Install(s, module);
        EXPECT_EQ(exit.resident, beyond == 1);
        // Checked for the refused case as well: the attempt must not have touched the heap before
        // it was turned down.
        for (std::uint16_t i = 0; i < 8; ++i) EXPECT_EQ(s.m.memory.Byte(FarAdd(last, i)), 0xA5);
        if (!exit.resident) continue;
        RunForeground(s, [&](pc::Process&) {
            Request(s, module.popups[0].handle, 5);
            s.Ticks(2);
        });
        EXPECT_EQ(module.popups[0].runs, 1);
    }
}

TEST(StayResident, ABlockingResidentBeforeTheTimerHandlerEntryRefusesIt) {
    // The signature must match in all four bytes and in case; one different letter or lower case
    // does not block.
    const struct {
        std::vector<std::uint8_t> bytes;
        bool blocks;
    } cases[] = {{{'S', 'K', 'B', 'I'}, true}, {{'S', 'K', 'B', 'J'}, false}, {{'s', 'k', 'b', 'i'}, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.bytes.begin(), c.bytes.end()));
        Scenario s;
        InstallPlainHook(s, 0x08, PassOn, c.bytes);
        ResidentModule module;
        const pc::ProgramExit exit = Install(s, module);
        EXPECT_EQ(module.t->BlockingResidentFound, c.blocks ? 1 : 0);
        EXPECT_EQ(exit.resident, !c.blocks);
    }
}

// OwnHigherSlot is hooked by the module itself during its transient part; the two Other values are
// hooked by a different program after the module has gone resident.
enum class HookedAfter { Nothing, OwnHigherSlot, OtherOnRequestVector, OtherOnTimer };

struct UnloadCase {
    const char* name;
    HookedAfter hooked;
    PopupStack stack;
    bool unloads;
    std::uint8_t needsDos = 1;
};

// The resident copy ends inside its pop-up; it unloads itself if nothing
// hooked a vector after it, and the foreground goes on in every case.
TEST(UnloadResident, EndingInsideAPopupUnloadsUnlessAVectorWasHookedSince) {
    const UnloadCase cases[] = {
        {"nothing hooked since", HookedAfter::Nothing, PopupStack::Heap, true},
        {"its own higher slot on the same vector", HookedAfter::OwnHigherSlot, PopupStack::Heap, true},
        {"another program on its request vector", HookedAfter::OtherOnRequestVector, PopupStack::Heap, false},
        {"another program on the timer", HookedAfter::OtherOnTimer, PopupStack::Heap, false},
        {"pop-up on its own stack segment", HookedAfter::Nothing, PopupStack::OwnStackSegment, true},
        // Runs with the foreground's PSP current: its environment stays its own.
        {"pop-up without DOS", HookedAfter::Nothing, PopupStack::Heap, true, 0},
    };
    for (const UnloadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        const FarPtr biosTimer = s.Vector(0x08);
        const FarPtr biosRequest = s.Vector(RequestVector);
        ResidentModule module;
        FarPtr timerHandler = pc::Nil;
        // A pop-up that does not need DOS is defined with a hot key (Alt+Q).
        const std::uint16_t hotKey = c.needsDos ? 0 : static_cast<std::uint16_t>((keys::ShiftAlt << 8) | 0x10);
        module.popups = {{.hotKey = hotKey,
                          .needsDos = c.needsDos,
                          .body = [](TsrState& t, FarPtr) { t.process.Halt(0); },
                          .stack = c.stack}};
        module.transient = [&](TsrState& t) {
            // The handler's address is saved now, because after the pop-up it serves to tell
            // whether the routine is still bound.
            timerHandler = t.slots[2].NewVector;
            if (c.hooked == HookedAfter::OwnHigherSlot) {
                // The extra handler passes control straight to the vector it replaced. Since it
                // belongs to the module, unloading must undo both slots, and the request vector
                // must end up at its BIOS value.
                ASSERT_TRUE(InitVector(t, RequestVector, RequestSlot + 1, t.process.BindRoutine([&t](pc::Machine& m) {
                    m.Enter(t.slots[RequestSlot + 1].OldVector);
                })));
            }
        };
        ASSERT_TRUE(Install(s, module).resident);
        if (c.hooked == HookedAfter::OtherOnRequestVector) InstallPlainHook(s, RequestVector, PassOn);
        if (c.hooked == HookedAfter::OtherOnTimer) InstallPlainHook(s, 0x08, PassOn);
        // Read after any foreign hook is in place: if unloading is refused, the vectors must still
        // point at that other program's handler.
        const FarPtr requestBefore = s.Vector(RequestVector);
        const FarPtr timerBefore = s.Vector(0x08);

        RunForeground(s, [&](pc::Process& p) {
            Request(s, module.popups[0].handle, 5);
            pc::Registers& r = s.m.regs;
            // Distinct values in the registers and a marker word on the stack show whether the
            // foreground gets its state back, although the pop-up ended through Halt instead of
            // returning.
            r.bx = 0x1234, r.si = 0x5678, r.di = 0x9ABC, r.bp = 0xDEF0;
            const std::uint16_t sp = r.sp;
            s.m.Push(0x4242);
            s.Ticks(3);
            ASSERT_EQ(module.popups[0].runs, 1);
            EXPECT_EQ(s.m.Pop(), 0x4242);
            EXPECT_EQ(r.sp, sp);
            EXPECT_EQ(r.bx, 0x1234);
            EXPECT_EQ(r.si, 0x5678);
            EXPECT_EQ(r.di, 0x9ABC);
            EXPECT_EQ(r.bp, 0xDEF0);
            EXPECT_EQ(DosPsp(s), p.psp);
            // Pop-ups must be off even where the memory could not be released, so that a copy that
            // stays in memory no longer pops up.
            EXPECT_EQ(module.t->PopupsEnabled, 0);
            EXPECT_EQ(BlockOf(s, p.environment).owner, p.psp);
            p.WriteLine("still here");
        });
        EXPECT_NE(s.screen.find("still here\r\n"), std::string::npos);
        // The module must leave the chain in all cases, including those where its memory and
        // handlers have to remain for the sake of a later hook.
        EXPECT_EQ(ChainSeenFromForeground(s), std::vector<std::string>{});
        EXPECT_EQ(OwnsMemory(s, module.psp), !c.unloads);
        EXPECT_EQ(s.m.IsBound(timerHandler), !c.unloads);
        if (c.unloads) {
            EXPECT_EQ(s.Vector(0x08), biosTimer);
            EXPECT_EQ(s.Vector(RequestVector), biosRequest);
        } else {
            EXPECT_EQ(s.Vector(0x08), timerBefore);
            EXPECT_EQ(s.Vector(RequestVector), requestBefore);
        }
        // The PC goes on: time passes and keys reach the next program.
        RunForeground(s, [&](pc::Process&) {
            // Scan code 22h is the G key. The expected word holds the scan code in its high byte
            // and the character 'g', 67h, in its low byte.
            s.Press(0x22);
            s.Ticks(2);
            EXPECT_EQ(TakeKeys(s), std::vector<std::uint16_t>{0x2267});
        });
    }
}

}  // namespace
}  // namespace tsr::testing
