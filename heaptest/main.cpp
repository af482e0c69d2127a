// heaptest: exercises the EMS heap, or the run-time heap, with a table of
// randomly sized blocks and writes a line of statistics after each phase.
#include <unistd.h>

#include <cstdio>
#include <span>

#include "heaptest/driver.h"
#include "heaptest/emsheap/ems_heap.h"
#include "platform/rts/exit.h"
#include "platform/rts/waiting_read.h"
#include "platform/rts/write_all.h"

int main(int argc, char** argv) {
    emsheap::EmsHeapStart();
    // A standard output that another program set non-blocking is waited on
    // while it is full, so no line is lost to a slow reader; a standard input
    // left so is waited on while it is empty, so a reply that comes late is
    // read.
    std::FILE* out = rts::OpenWaitingOutputStream(STDOUT_FILENO);
    std::FILE* in = rts::OpenWaitingInputStream(STDIN_FILENO);
    if (out == nullptr || in == nullptr) rts::RunError(rts::HeapOverflowError);
    std::span<const char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
    return heaptest::RunHeapTest(args, in, out);
}
