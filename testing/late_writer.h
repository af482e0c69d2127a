#pragma once
// The writer of a pipe that comes late, for tests of readers that must wait
// while the pipe is empty.
#include <string>
#include <thread>

namespace testing_support {

// Writes bytes to a descriptor on a thread of its own, starting only after
// 50 ms so that a reader meets the pipe empty first, then closes it: the
// reader meets the end of input. A reader that has gone ends the writing
// without a SIGPIPE.
class LateWriter {
public:
    LateWriter(int fd, std::string bytes);
    ~LateWriter();  // waits for the writing to end
    LateWriter(const LateWriter&) = delete;
    LateWriter& operator=(const LateWriter&) = delete;

private:
    std::thread thread_;
};

}  // namespace testing_support
