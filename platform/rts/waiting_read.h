#pragma once
// Reading from a descriptor that another program may have left non-blocking.
#include <signal.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>

namespace rts {

// As read(2) on a blocking descriptor: where fd is set non-blocking and has
// nothing to read yet (EAGAIN), waits until it has, so a pipe or terminal
// shared with a program that set it non-blocking reads as usual. A signal
// that interrupts the wait gives -1 with errno EINTR, as it interrupts a
// blocking read, so the caller can act on it.
//
// With waitMask, it waits until fd is readable first, whether blocking or
// not, and waits and reads with waitMask as the signal mask, the caller's
// put back before it returns. A caller that holds some signals off, checks a
// flag their handlers set and then reads with the mask from before they were
// held misses none that comes between the check and the wait: the wait ends
// at once with EINTR.
[[nodiscard]] ssize_t ReadWaiting(int fd, void* bytes, std::size_t size, const sigset_t* waitMask = nullptr);

// A stream for reading fd whose every read goes through ReadWaiting (again
// after a signal), for a program that reads through the C library. A failed
// read sets the stream's error indicator. What it read ahead of a seekable
// input is given back when the program ends, as standard input's is.
// nullptr when the stream cannot be made (memory ran out).
[[nodiscard]] std::FILE* OpenWaitingInputStream(int fd);

}  // namespace rts
