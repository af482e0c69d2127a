#pragma once
// The reader of a pipe that comes late, for tests of writers that must wait
// while the pipe is full.
#include <string>
#include <thread>

namespace testing_support {

// Reads a descriptor to its end on a thread of its own, starting only after
// 50 ms, so that a writer meets the pipe full first.
class LateReader {
public:
    explicit LateReader(int fd);
    ~LateReader();
    LateReader(const LateReader&) = delete;
    LateReader& operator=(const LateReader&) = delete;

    // Waits for the end of the input (every writing end closed); all that was read.
    std::string Received();

private:
    std::string received_;
    std::thread thread_;
};

}  // namespace testing_support
