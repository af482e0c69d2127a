// heaptest: exercises the EMS heap, or the run-time heap, with a table of
// randomly sized blocks and writes a line of statistics after each phase.
#include <cstdio>
#include <span>

#include "heaptest/driver.h"
#include "heaptest/emsheap/ems_heap.h"

int main(int argc, char** argv) {
    emsheap::EmsHeapStart();
    std::span<const char* const> args(argv + 1, static_cast<std::size_t>(argc - 1));
    return heaptest::RunHeapTest(args, stdin, stdout);
}
