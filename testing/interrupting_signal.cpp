/*
 * Swaps SIGUSR1's handling for an empty handler and back; SIG_IGN would not serve, as an ignored
 * signal interrupts no blocking call.
 */
#include "testing/interrupting_signal.h"

namespace testing_support {
namespace {

void Ignore(int) {}

}  // namespace

InterruptingSignal::InterruptingSignal() {
    struct sigaction action {};
    action.sa_handler = Ignore;
    sigaction(SIGUSR1, &action, &previous_);
}

InterruptingSignal::~InterruptingSignal() { sigaction(SIGUSR1, &previous_, nullptr); }

void InterruptingSignal::SendTo(pthread_t thread) const { pthread_kill(thread, SIGUSR1); }

}  // namespace testing_support
