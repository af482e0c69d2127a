// hookdemo: takes over the run-time heap's GetMem and FreeMem by writing a
// jump over their first bytes, then allocates and releases one block, so that
// each replacement announces itself once.
#include <cstdio>
#include <string>

#include "console/console.h"
#include "hookdemo/heap_patch.h"
#include "platform/rts/exit.h"
#include "platform/rts/heap.h"

int main() {
    using namespace hookdemo;
    PatchStatus status = LocateHeapRoutines();
    if (status == PatchStatus::Done) status = PatchHeapRoutines(MyGetMem, MyFreeMem);
    if (status != PatchStatus::Done) {
        console::WriteLine(std::string("hookdemo: cannot take over the heap routines: ") +
                           PatchStatusText(status));
        return 1;
    }
    void* block = nullptr;
    rts::GetMem(block, 1);
    rts::FreeMem(block, 1);
    // The console's line output is buffered: a line that could not be written
    // shows here, and ends the run as any failed output does.
    if (std::fflush(stdout) != 0) rts::RunError(rts::DiskWriteError);
    return 0;  // the jumps stay in place to the end
}
