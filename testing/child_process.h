#pragma once
// Runs a piece of a test in a child process and collects what it wrote on
// standard output and how it ended: for code that ends the program.
#include <cstdint>
#include <functional>
#include <string>

namespace testing_support {

struct ChildResult {
    int exitCode = -1;   // the exit status, or 128 + signal number
    std::string output;  // everything written on standard output
};

// The body runs in a fork; returning from it ends the child through exit().
ChildResult RunInChild(const std::function<int()>& body);

// For a child: lowers the limit of open files to the lowest free descriptor,
// so that every further open fails with EMFILE. False when it cannot be set.
bool LeaveNoDescriptorFree();

// For a child: from now on in this process, every call of the system call
// numbered call whose argument number argument (from 0; its low 32 bits)
// has the bits of mask equal to value fails with errnoValue (a seccomp
// filter). False when the filter is refused or the host is not x86-64.
bool RefuseSystemCalls(long call, unsigned argument, std::uint32_t mask, std::uint32_t value, int errnoValue);

// For a child: a block larger than any memory, asked of operator new.
void AllocateMoreThanAnyMemory();
// For a child: blocks of 1000 bytes, asked of operator new until one fails.
void AllocateUntilMemoryRunsOut();

}  // namespace testing_support
