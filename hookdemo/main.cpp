// hookdemo: takes over the run-time heap's GetMem and FreeMem by writing a
// jump over their first bytes, then allocates and releases one block, so that
// each replacement announces itself once.
#include <string>

#include "hookdemo/heap_patch.h"
#include "hookdemo/line_output.h"
#include "platform/rts/heap.h"

int main() {
    using namespace hookdemo;
    PatchStatus status = LocateHeapRoutines();
    if (status == PatchStatus::Done) status = PatchHeapRoutines(MyGetMem, MyFreeMem);
    if (status != PatchStatus::Done) {
        WriteLine(std::string("hookdemo: cannot take over the heap routines: ") + PatchStatusText(status));
        return 1;
    }
    void* block = nullptr;
    rts::GetMem(block, 1);
    rts::FreeMem(block, 1);
    return 0;  // the jumps stay in place to the end
}
