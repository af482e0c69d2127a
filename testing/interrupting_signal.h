#pragma once
// A signal that interrupts a blocking call, for tests of calls that must go
// on after it, or hand it on, as a blocking one does.
#include <pthread.h>

#include <csignal>

namespace testing_support {

// While it lives, SIGUSR1 is caught by a handler that does nothing,
// installed without SA_RESTART, so a blocking call it interrupts fails with
// EINTR; the handling before it is put back at its end.
class InterruptingSignal {
public:
    InterruptingSignal();
    ~InterruptingSignal();
    InterruptingSignal(const InterruptingSignal&) = delete;
    InterruptingSignal& operator=(const InterruptingSignal&) = delete;

    void SendTo(pthread_t thread) const;

private:
    struct sigaction previous_ {};
};

}  // namespace testing_support
