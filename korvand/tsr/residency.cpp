// Going resident, the chain of resident modules and unloading.
#include <set>

#include "korvand/tsr/internal/handlers.h"

namespace tsr {
namespace {

using pc::FarAdd;

// The signature a blocking resident program leaves just before the entry
// of its timer handler.
constexpr std::uint8_t BlockingSignature[4] = {0x53, 0x4B, 0x42, 0x49};

// Vectors of the run-time support that a resident copy hands back.
constexpr std::uint8_t RuntimeVectors[] = {0x00, 0x02, 0x23, 0x24, 0x75};

FarPtr AnsweringModule(pc::Machine& m) {
    const pc::ServiceRegs out = pc::CallService(m, 0x16, {.ax = InstallCheckCode});
    return out.ax == static_cast<std::uint16_t>(~InstallCheckCode) ? pc::MakeFar(out.es, out.di) : pc::Nil;
}

// Runs first when the program ends, however it ends.
void ResidentExit(TsrState& t) {
    RemoveModule(t);
    DisablePopups(t);
    if (!t.IsResident) return;
    const bool insidePopup = t.AbortPoint.stackSegment != 0;
    const bool unloaded = UnloadResident(t);
    if (unloaded && t.m.regs.ss != t.InitialStackSegment) AbortPopup(t);
    // A resident copy ending inside a pop-up on its own stack, or one that
    // may not unload, cannot end as a transient program would: its memory
    // is not the foreground's to give back. It leaves the pop-up instead,
    // unlinked and with pop-ups disabled, and the foreground goes on.
    if (insidePopup) AbortPopup(t);
}

}  // namespace

FarPtr FindModule(pc::Machine& m, std::string_view identifier) {
    const pc::Memory& mem = m.memory;
    for (FarPtr rec = AnsweringModule(m); rec != pc::Nil; rec = mem.Far(FarAdd(rec, ModulePrev))) {
        if (mem.Counted(mem.Far(FarAdd(rec, ModuleName))) == identifier) return rec;
    }
    return pc::Nil;
}

FarPtr FindModule(TsrState& t, FarPtr identifier) { return FindModule(t.m, t.m.memory.Counted(identifier)); }

bool ModuleInstalled(TsrState& t, FarPtr identifier) { return FindModule(t, identifier) != pc::Nil; }

void InstallModule(TsrState& t, FarPtr identifier, FarPtr commandEntry) {
    if (t.ModuleLinked) return;
    pc::Memory& mem = t.m.memory;
    const FarPtr last = AnsweringModule(t.m);
    if (last != pc::Nil) mem.SetFar(FarAdd(last, ModuleNext), t.moduleRec);
    mem.SetFar(FarAdd(t.moduleRec, ModulePrev), last);
    mem.SetFar(FarAdd(t.moduleRec, ModuleName), identifier);
    mem.SetFar(FarAdd(t.moduleRec, ModuleNext), pc::Nil);
    mem.SetWord(FarAdd(t.moduleRec, ModuleVersionField), ModuleVersion);
    mem.SetFar(FarAdd(t.moduleRec, ModuleCommandEntry), commandEntry != pc::Nil ? commandEntry : t.defaultCommandEntry);
    t.ModuleLinked = 1;
}

void RemoveModule(TsrState& t) {
    if (!t.ModuleLinked) return;
    pc::Memory& mem = t.m.memory;
    const FarPtr prev = mem.Far(FarAdd(t.moduleRec, ModulePrev));
    const FarPtr next = mem.Far(FarAdd(t.moduleRec, ModuleNext));
    if (prev != pc::Nil) mem.SetFar(FarAdd(prev, ModuleNext), next);
    if (next != pc::Nil) mem.SetFar(FarAdd(next, ModulePrev), prev);
    t.ModuleLinked = 0;
}

std::uint16_t ParagraphsToKeep(const TsrState& t) {
    return static_cast<std::uint16_t>(pc::SegmentOf(pc::Normalized(t.process.HeapPtr())) - t.process.psp + 1);
}

bool StayResident(TsrState& t, std::uint16_t paragraphs, std::uint8_t exitCode) {
    if (t.BlockingResidentFound) return false;
    pc::Process& p = t.process;
    pc::Memory& mem = t.m.memory;
    const std::uint16_t available = static_cast<std::uint16_t>(mem.Word(pc::MakeFar(p.psp, pc::PspMemoryTop)) - p.psp);
    if (paragraphs < ParagraphsToKeep(t) || paragraphs > available) return false;

    // The free-block list moves down to end at the new upper bound; a list
    // that would not fit above the heap's last block is refused rather than
    // copied over it.
    const std::uint32_t oldBound = p.HeapEnd();
    if (!p.MoveHeapBound((std::uint32_t{p.psp} + paragraphs) << 4)) return false;

    t.IsResident = 1;
    for (const std::uint8_t n : RuntimeVectors) SetVector(t.m, n, p.VectorAtStart(n));
    pc::CallService(t.m, 0x21, {.ax = pc::WithAh(0x31, exitCode), .dx = paragraphs});

    // DOS came back: the heap as it was.
    (void)p.MoveHeapBound(oldBound);
    t.IsResident = 0;
    return false;
}

bool UnloadResident(TsrState& t) {
    bool ok = true;
    std::set<std::uint8_t> seen;
    for (int slot = MaxVectorSlots; slot >= 1; --slot) {
        const VectorSlot& s = t.slots[slot];
        if (!s.InUse) continue;
        if (GetVector(t.m, s.IntNo) != s.NewVector && !seen.contains(s.IntNo)) ok = false;
        seen.insert(s.IntNo);
    }
    if (!ok) return false;
    DisablePopups(t);
    t.HandlersInstalled = 0;
    RestoreAllVectors(t);
    RemoveModule(t);
    // The handles and the environment closed and freed are the resident's
    // own, whichever PSP is current: a pop-up that does not need DOS runs
    // with the foreground's, which must keep its files.
    const std::uint16_t current = pc::CallService(t.m, 0x21, {.ax = pc::WithAh(0x51)}).bx;
    if (current != t.process.psp) pc::CallService(t.m, 0x21, {.ax = pc::WithAh(0x50), .bx = t.process.psp});
    for (std::uint16_t handle = 0; handle < pc::PspHandleSlots; ++handle) {
        pc::CallService(t.m, 0x21, {.ax = pc::WithAh(0x3E), .bx = handle});
    }
    if (current != t.process.psp) pc::CallService(t.m, 0x21, {.ax = pc::WithAh(0x50), .bx = current});
    const std::uint16_t environment = t.m.memory.Word(pc::MakeFar(t.process.psp, pc::PspEnvironment));
    pc::CallService(t.m, 0x21, {.ax = pc::WithAh(0x49), .es = environment});
    pc::CallService(t.m, 0x21, {.ax = pc::WithAh(0x49), .es = t.process.psp});
    return true;
}

TsrState& StartTsr(pc::Process& process) {
    TsrState& t = process.Keep<TsrState>(process);
    process.AddExitAction([&t] { RestoreAllVectors(t); });
    t.HandlersInstalled = 0;

    t.moduleRec = process.AllocateData(ModuleRecBytes);
    t.defaultCommandEntry = process.AllocateData(1);
    t.m.memory.SetByte(t.defaultCommandEntry, pc::OpIret);
    t.ModuleLinked = 0;
    t.IsResident = 0;
    t.InitialStackSegment = t.m.regs.ss;
    const std::uint32_t timer = pc::LinearOf(GetVector(t.m, 0x08));
    t.BlockingResidentFound = 1;
    for (std::uint32_t i = 0; i < 4; ++i) {
        if (t.m.memory.Read8(timer - 4 + i) != BlockingSignature[i]) t.BlockingResidentFound = 0;
    }
    t.resumeAfterCall = pc::OffsetOf(process.BindRoutine([](pc::Machine&) {
        throw pc::Fault("the resume place of a pop-up is reached only by returning to it");
    }));

    InstallHandlers(t);
    process.AddExitAction([&t] { ResidentExit(t); });
    return t;
}

}  // namespace tsr
