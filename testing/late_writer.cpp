#include "testing/late_writer.h"

#include <pthread.h>
#include <unistd.h>

#include <csignal>
#include <utility>

namespace testing_support {

LateWriter::LateWriter(int fd, std::string bytes)
    : thread_([fd, bytes = std::move(bytes)] {
          // A write to a pipe without a reader raises SIGPIPE in the writing
          // thread: blocked here, the write fails with EPIPE instead.
          sigset_t pipeSignal;
          sigemptyset(&pipeSignal);
          sigaddset(&pipeSignal, SIGPIPE);
          pthread_sigmask(SIG_BLOCK, &pipeSignal, nullptr);
          usleep(50'000);
          for (std::size_t done = 0; done < bytes.size();) {
              const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
              if (n <= 0) break;
              done += static_cast<std::size_t>(n);
          }
          close(fd);
      }) {}

LateWriter::~LateWriter() { thread_.join(); }

}  // namespace testing_support
