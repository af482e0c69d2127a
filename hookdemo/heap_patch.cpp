#include "hookdemo/heap_patch.h"

#include <span>
#include <string>

#include "console/console.h"

#include "platform/rts/exit.h"
#include "platform/rts/heap.h"

#if HOOKDEMO_JUMP_WRITER
// hookdemo_call_heap_routines_once(scratch, ends): allocates 1 byte into
// *scratch with rts::GetMem and releases it with rts::FreeMem, each by a direct
// call written here, and stores in ends the address right after each call
// instruction. An ordinary function of the ABI, so its caller keeps nothing in
// the registers the calls may change, whatever the instruction set extensions.
asm(R"(
    .pushsection .text
    .p2align 4
    .globl hookdemo_call_heap_routines_once
    .hidden hookdemo_call_heap_routines_once
    .type hookdemo_call_heap_routines_once, @function
hookdemo_call_heap_routines_once:
    .cfi_startproc
    push %rbx
    .cfi_adjust_cfa_offset 8
    .cfi_offset %rbx, -16
    push %r12
    .cfi_adjust_cfa_offset 8
    .cfi_offset %r12, -24
    sub $8, %rsp
    .cfi_adjust_cfa_offset 8
    mov %rdi, %rbx
    mov %rsi, %r12
    mov $1, %esi
    call _ZN3rts6GetMemERPvt
.Lhookdemo_after_alloc:
    mov %rbx, %rdi
    mov $1, %esi
    call _ZN3rts7FreeMemERPvt
.Lhookdemo_after_release:
    lea .Lhookdemo_after_alloc(%rip), %rax
    mov %rax, (%r12)
    lea .Lhookdemo_after_release(%rip), %rax
    mov %rax, 8(%r12)
    add $8, %rsp
    .cfi_adjust_cfa_offset -8
    pop %r12
    .cfi_adjust_cfa_offset -8
    pop %rbx
    .cfi_adjust_cfa_offset -8
    ret
    .cfi_endproc
    .size hookdemo_call_heap_routines_once, . - hookdemo_call_heap_routines_once
    .popsection
)");

extern "C" void hookdemo_call_heap_routines_once(void** scratch, std::uintptr_t ends[2]);
#endif

namespace hookdemo {
namespace {

HeapPatchState state;

std::uintptr_t AddressOf(HeapRoutine routine) { return reinterpret_cast<std::uintptr_t>(routine); }

#if HOOKDEMO_JUMP_WRITER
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
#if HOOKDEMO_JUMP_WRITER
    if (state.patched) return PatchStatus::Done;
    std::uintptr_t callEnds[2] = {};
    hookdemo_call_heap_routines_once(&state.scratch, callEnds);
    std::uintptr_t allocEntry = TargetOfCallEndingAt(callEnds[0]);
    std::uintptr_t releaseEntry = TargetOfCallEndingAt(callEnds[1]);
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
    if (status != PatchStatus::Done) return status;  // nothing written
    status = WriteJump(state.alloc, allocJump);
    if (status == PatchStatus::Done) status = WriteJump(state.release, releaseJump);
    if (status != PatchStatus::Done) {
        // A failed write may still have written its jump: neither may stay.
        UnpatchHeapRoutines();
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
