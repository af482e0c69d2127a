// A program meets the limits of its process with its own messages, never a
// signal: a write past the file size limit fails with EFBIG like any failed
// write, rather than ending the program by SIGXFSZ.
#include <signal.h>

namespace {

// A handler rather than SIG_IGN: it is not handed on to a program started
// from this one, which meets the limit in its own way.
void OnFileSizeLimit(int) {}

__attribute__((constructor(101))) void MeetProcessLimits() {
    struct sigaction action {};
    action.sa_handler = OnFileSizeLimit;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    sigaction(SIGXFSZ, &action, nullptr);
}

}  // namespace

// Referenced by the link of every program (see CMakeLists.txt), as the
// standard streams' placeholders are.
extern "C" const int rts_process_limits_met = 1;
