/*
 * Builds the steps of taking over one routine on the code-memory calls and tells failures as a
 * PatchStatus. CaptureRoutine comes first, while the entry still holds the routine's own code,
 * because the other steps work from the entry, room and saved bytes it records. JumpFor only
 * computes, so a caller can check several jumps before WriteJump changes any code.
 */
#include "hookdemo/routine_patch.h"

#include <algorithm>
#include <cstring>

#include "hookdemo/code_memory.h"

namespace hookdemo {

const char* PatchStatusText(PatchStatus status) {
    switch (status) {
        case PatchStatus::Done: return "done";
        case PatchStatus::NoJumpWriter: return "no jump is written for this processor architecture";
        case PatchStatus::NotLocated: return "the routines have not been located";
        case PatchStatus::EntryNotFound: return "the call of a routine was not found in the code";
        case PatchStatus::LengthUnknown: return "the length of a routine is not known";
        case PatchStatus::RoutineTooShort: return "a routine is too short for the jump";
        case PatchStatus::CodeNotWritable: return "the code of a routine cannot be written";
    }
    return "unknown status";
}

PatchStatus CaptureRoutine(std::uintptr_t entry, RoutineCode& routine) {
    std::size_t length = CodeBytesFrom(entry);
    if (length == 0) return PatchStatus::LengthUnknown;
    // Even a near jump would run past the end of such a routine, into whatever follows it.
    if (length < NearJumpBytes) return PatchStatus::RoutineTooShort;
    routine.entry = entry;
    routine.room = std::min(length, MaxJumpBytes);
    routine.saved.fill(0);
    std::memcpy(routine.saved.data(), reinterpret_cast<const void*>(entry), routine.room);
    return PatchStatus::Done;
}

PatchStatus JumpFor(const RoutineCode& routine, std::uintptr_t target, JumpCode& jump) {
    jump = JumpTo(routine.entry, target);
    return jump.length <= routine.room ? PatchStatus::Done : PatchStatus::RoutineTooShort;
}

PatchStatus WriteJump(const RoutineCode& routine, const JumpCode& jump) {
    return WriteCode(routine.entry, jump.bytes.data(), jump.length) ? PatchStatus::Done
                                                                     : PatchStatus::CodeNotWritable;
}

// Writes back all room bytes, not just the jump's length, so it serves after either form of jump
// and also when none was written.
PatchStatus RestoreRoutine(const RoutineCode& routine) {
    return WriteCode(routine.entry, routine.saved.data(), routine.room) ? PatchStatus::Done
                                                                         : PatchStatus::CodeNotWritable;
}

}  // namespace hookdemo
