// A program meets the limits of its process with its own messages, never a
// signal or an abort. A write past the file size limit fails with EFBIG like
// any failed write, rather than ending the program by SIGXFSZ; an allocation
// the memory cannot satisfy ends the run through the common stop for heap
// overflow, its exit actions included (the terminal given back, temporary
// files removed).
#include <signal.h>

#include <new>

#include "platform/rts/exit.h"

namespace {

// A handler rather than SIG_IGN: it is not handed on to a program started
// from this one, which meets the limit in its own way.
void OnFileSizeLimit(int) {}

__attribute__((noinline)) void OnAllocationFailure() {
    rts::RunErrorAt(rts::HeapOverflowError, __builtin_return_address(0));
}

__attribute__((constructor(101))) void MeetProcessLimits() {
    struct sigaction action {};
    action.sa_handler = OnFileSizeLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGXFSZ, &action, nullptr);
    std::set_new_handler(OnAllocationFailure);
}

}  // namespace

// Referenced by the link of every program (see CMakeLists.txt), as the
// standard streams' placeholders are.
extern "C" const int rts_process_limits_met = 1;
