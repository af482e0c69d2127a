#pragma once
// The patch unit: takes over the run-time heap's GetMem and FreeMem by writing
// a jump over the first bytes of each, so that every call of them lands in a
// replacement. The two routines are always patched and unpatched together.
// Single-threaded by design: a heap call from another thread or a signal
// handler while a replacement runs reaches the real routine unannounced, and
// one made while a jump is being written may run half-written code.
#include <cstdint>

#include "hookdemo/routine_patch.h"

// 1 where the jumps are written: x86-64 with 64-bit pointers. A build may set
// it to 0 to get the program as it is on any other processor.
#ifndef HOOKDEMO_JUMP_WRITER
#if defined(__x86_64__) && defined(__LP64__)
#define HOOKDEMO_JUMP_WRITER 1
#else
#define HOOKDEMO_JUMP_WRITER 0
#endif
#endif

namespace hookdemo {

// The calling sequence of rts::GetMem and rts::FreeMem; a replacement has it too.
using HeapRoutine = void (*)(void*& p, std::uint16_t size);

struct HeapPatchState {
    bool located = false;
    bool patched = false;  // the jumps are in place
    RoutineCode alloc;    // rts::GetMem: entry and saved bytes
    RoutineCode release;  // rts::FreeMem: entry and saved bytes
    void* scratch = nullptr;  // receives the 1-byte block used while locating
    // The replacements of the last patch, which a replacement writes back.
    HeapRoutine allocTarget = nullptr;
    HeapRoutine releaseTarget = nullptr;
};

const HeapPatchState& HeapPatch();

// Finds the entries of GetMem and FreeMem from the program's own calls of
// them (1 byte allocated into the scratch pointer, then released), and saves
// their first bytes. Leaves the heap as it found it. While the routines are
// patched it changes nothing: the entries are known then.
PatchStatus LocateHeapRoutines();

// Writes a jump to newAlloc over GetMem's entry, then one to newRelease over
// FreeMem's. Nothing is written when a jump does not fit; when a write
// fails, both routines are left unpatched.
PatchStatus PatchHeapRoutines(HeapRoutine newAlloc, HeapRoutine newRelease);

// Puts the saved bytes back, GetMem's first, then FreeMem's.
PatchStatus UnpatchHeapRoutines();

// The replacements: each writes its line, unpatches, calls the real routine
// and writes the jumps of the last patch again. A failure to rewrite the code
// here ends the program with exit code 1.
void MyGetMem(void*& p, std::uint16_t size);
void MyFreeMem(void*& p, std::uint16_t size);

}  // namespace hookdemo
