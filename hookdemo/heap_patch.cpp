#include "hookdemo/heap_patch.h"

#include <span>
#include <string>

#include "console/console.h"

#include "platform/rts/exit.h"
#include "platform/rts/heap.h"

namespace hookdemo {
namespace {

HeapPatchState state;

std::uintptr_t AddressOf(HeapRoutine routine) { return reinterpret_cast<std::uintptr_t>(routine); }

#if defined(__x86_64__)
struct CallEnds {
    std::uintptr_t afterAlloc = 0;
    std::uintptr_t afterRelease = 0;
};

// Allocates 1 byte into *scratch with rts::GetMem and releases it with
// rts::FreeMem, each by a direct call written here, and gives the address
// right after each call instruction. The calls keep to the ABI: the red zone
// of this frame is stepped over and the stack is 16-byte aligned.
CallEnds CallHeapRoutinesOnce(void** scratch) {
    CallEnds ends;
    asm volatile(
        "mov %%rsp, %%rbx\n\t"
        "sub $128, %%rsp\n\t"
        "and $-16, %%rsp\n\t"
        "push %[scratch]\n\t"
        "push %[scratch]\n\t"
        "mov (%%rsp), %%rdi\n\t"
        "mov $1, %%esi\n\t"
        "call _ZN3rts6GetMemERPvt\n"  // rts::GetMem(void*&, std::uint16_t)
        "1:\n\t"
        "mov (%%rsp), %%rdi\n\t"
        "mov $1, %%esi\n\t"
        "call _ZN3rts7FreeMemERPvt\n"  // rts::FreeMem(void*&, std::uint16_t)
        "2:\n\t"
        "mov %%rbx, %%rsp\n\t"
        "lea 1b(%%rip), %[afterAlloc]\n\t"
        "lea 2b(%%rip), %[afterRelease]\n\t"
        : [afterAlloc] "=&r"(ends.afterAlloc), [afterRelease] "=&r"(ends.afterRelease)
        : [scratch] "r"(scratch)
        : "rax", "rbx", "rcx", "rdx", "rsi", "rdi", "r8", "r9", "r10", "r11", "xmm0", "xmm1",
          "xmm2", "xmm3", "xmm4", "xmm5", "xmm6", "xmm7", "xmm8", "xmm9", "xmm10", "xmm11",
          "xmm12", "xmm13", "xmm14", "xmm15", "memory", "cc");
    return ends;
}

// The target of the call instruction that ends at `after`, or 0.
std::uintptr_t TargetOfCallEndingAt(std::uintptr_t after) {
    std::uintptr_t at = after - NearJumpBytes;
    Branch call = DecodeBranch({reinterpret_cast<const std::uint8_t*>(at), NearJumpBytes}, at);
    return call.kind == BranchKind::Call ? call.target : 0;
}
#endif

// Inside a replacement nothing else can be done when the code cannot be rewritten.
void RequireDone(PatchStatus status) {
    if (status == PatchStatus::Done) return;
    console::WriteLine(std::string("hookdemo: ") + PatchStatusText(status));
    rts::Halt(1);
}

void CallUnpatched(std::string_view announcement, HeapRoutine real, void*& p, std::uint16_t size) {
    console::WriteLine(announcement);
    RequireDone(UnpatchHeapRoutines());
    real(p, size);
    RequireDone(PatchHeapRoutines(state.allocTarget, state.releaseTarget));
}

}  // namespace

const HeapPatchState& HeapPatch() { return state; }

PatchStatus LocateHeapRoutines() {
#if defined(__x86_64__)
    if (state.patched) return PatchStatus::Done;
    CallEnds ends = CallHeapRoutinesOnce(&state.scratch);
    std::uintptr_t allocEntry = TargetOfCallEndingAt(ends.afterAlloc);
    std::uintptr_t releaseEntry = TargetOfCallEndingAt(ends.afterRelease);
    if (allocEntry == 0 || releaseEntry == 0) return PatchStatus::EntryNotFound;
    RoutineCode alloc;
    RoutineCode release;
    PatchStatus status = CaptureRoutine(allocEntry, alloc);
    if (status == PatchStatus::Done) status = CaptureRoutine(releaseEntry, release);
    if (status != PatchStatus::Done) return status;
    state.alloc = alloc;
    state.release = release;
    state.located = true;
    return PatchStatus::Done;
#else
    return PatchStatus::NoJumpWriter;
#endif
}

PatchStatus PatchHeapRoutines(HeapRoutine newAlloc, HeapRoutine newRelease) {
    if (!state.located) return PatchStatus::NotLocated;
    JumpCode allocJump;
    JumpCode releaseJump;
    PatchStatus status = JumpFor(state.alloc, AddressOf(newAlloc), allocJump);
    if (status == PatchStatus::Done) status = JumpFor(state.release, AddressOf(newRelease), releaseJump);
    if (status == PatchStatus::Done) status = WriteJump(state.alloc, allocJump);
    if (status != PatchStatus::Done) return status;
    status = WriteJump(state.release, releaseJump);
    if (status != PatchStatus::Done) {
        UnpatchHeapRoutines();  // neither jump stays
        return status;
    }
    state.allocTarget = newAlloc;
    state.releaseTarget = newRelease;
    state.patched = true;
    return PatchStatus::Done;
}

PatchStatus UnpatchHeapRoutines() {
    if (!state.located) return PatchStatus::NotLocated;
    PatchStatus allocStatus = RestoreRoutine(state.alloc);
    PatchStatus releaseStatus = RestoreRoutine(state.release);
    if (allocStatus != PatchStatus::Done) return allocStatus;
    if (releaseStatus != PatchStatus::Done) return releaseStatus;
    state.patched = false;
    return PatchStatus::Done;
}

void MyGetMem(void*& p, std::uint16_t size) { CallUnpatched("got to my getmem", rts::GetMem, p, size); }

void MyFreeMem(void*& p, std::uint16_t size) { CallUnpatched("got to my freemem", rts::FreeMem, p, size); }

}  // namespace hookdemo
