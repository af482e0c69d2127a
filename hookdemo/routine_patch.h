#pragma once
// Taking over one routine: its first bytes saved, a jump to a replacement
// written over them, and the saved bytes put back.
#include <array>
#include <cstddef>
#include <cstdint>

#include "hookdemo/x86_jump.h"

namespace hookdemo {

enum class PatchStatus {
    Done,
    NoJumpWriter,     // no jump is written for this architecture
    NotLocated,       // the routines have not been located yet
    EntryNotFound,    // the call that should lead to the routine was not found
    LengthUnknown,    // the routine's length is not known, so its end cannot be respected
    RoutineTooShort,  // the jump needed is longer than the routine
    CodeNotWritable,  // the code pages could not be made writable or set back
};

// A plain sentence for the status.
const char* PatchStatusText(PatchStatus status);

struct RoutineCode {
    std::uintptr_t entry = 0;
    // Bytes that may be overwritten: the longest jump, or the whole routine when shorter.
    std::size_t room = 0;
    std::array<std::uint8_t, MaxJumpBytes> saved{};  // the first `room` bytes as found
};

// Fills `routine` for the routine that begins at entry: its room and its first bytes.
PatchStatus CaptureRoutine(std::uintptr_t entry, RoutineCode& routine);

// The jump from the routine's entry to target, or RoutineTooShort when it does not fit.
PatchStatus JumpFor(const RoutineCode& routine, std::uintptr_t target, JumpCode& jump);

// Writes the jump over the routine's entry.
PatchStatus WriteJump(const RoutineCode& routine, const JumpCode& jump);

// Puts the saved bytes back.
PatchStatus RestoreRoutine(const RoutineCode& routine);

}  // namespace hookdemo
