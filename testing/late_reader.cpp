/*
 * Drains a descriptor into a string on a background thread; the caller touches that string only
 * after joining the thread, so it needs no lock.
 */
#include "testing/late_reader.h"

#include <unistd.h>

namespace testing_support {

LateReader::LateReader(int fd)
    : thread_([this, fd] {
          usleep(50'000);
          char piece[4096];
          for (ssize_t n; (n = read(fd, piece, sizeof piece)) > 0;)
              received_.append(piece, static_cast<std::size_t>(n));
      }) {}

LateReader::~LateReader() {
    if (thread_.joinable()) thread_.join();
}

std::string LateReader::Received() {
    if (thread_.joinable()) thread_.join();
    return received_;
}

}  // namespace testing_support
