#pragma once
// Runs one of the suite's programs as a user would, for end-to-end tests.
#include <sys/types.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace testing_support {

class LateWriter;

// The program starts as from a shell: standard input, output and error open
// and no other descriptor, SIGXFSZ at its default action, and the limits
// given (0: none) set on it as `ulimit` sets them.
struct ProgramRun {
    std::string program;             // name in the build's bin directory, e.g. "helpgen"
    std::vector<std::string> args;
    std::string directory = ".";     // where it runs
    std::string input;               // its standard input, then end of input
    long fileSizeLimit = 0;          // bytes a file may grow to
    std::vector<std::string> environment;  // "NAME=VALUE" is set, a bare "NAME" removed, in order
    // Seconds it may run (0: no limit); then it is killed (exit code 137), so
    // a program that hangs fails its test instead of stopping the suite.
    double timeLimit = 0;
    long addressSpaceLimit = 0;  // bytes of address space
    long openFileLimit = 0;      // descriptors, the three standard streams among them
    bool outputClosed = false;   // standard output a pipe whose reader has gone
    // Standard input a pipe set non-blocking, as another program can leave a
    // shared one, that gets the input only after 50 ms: a program that does
    // not wait for it meets EAGAIN.
    bool inputComesLate = false;
};

// Whether this build runs under AddressSanitizer, whose shadow memory needs
// far more address space than any limit a test sets, and whose run-time (with
// the UndefinedBehaviorSanitizer's beside it) needs descriptors of its own.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool AddressSanitizerBuild = true;
#elif defined(__has_feature)
inline constexpr bool AddressSanitizerBuild = __has_feature(address_sanitizer);
#else
inline constexpr bool AddressSanitizerBuild = false;
#endif

struct ProgramResult {
    int exitCode = -1;  // the exit status, or 128 + signal number
    std::string output;  // standard output
    std::string errors;  // standard error
    long peakMemoryKiB = 0;  // the largest resident set it had
};

// A program named with a "/" is run from that path instead of the build's bin directory.
ProgramResult RunProgram(const ProgramRun& run);

// A program started as RunProgram starts it, for a test that acts on it
// while it runs.
class StartedProgram {
public:
    explicit StartedProgram(const ProgramRun& run);
    ~StartedProgram();  // kills it if it still runs
    StartedProgram(const StartedProgram&) = delete;
    StartedProgram& operator=(const StartedProgram&) = delete;

    pid_t Pid() const { return pid_; }
    void Signal(int signal) const;
    // Waits for its end, at most its time limit.
    ProgramResult Finish();

private:
    double timeLimit_;
    pid_t pid_ = -1;
    std::FILE* in_;
    std::unique_ptr<LateWriter> lateInput_;  // in_'s stand-in when the input comes late
    std::FILE* out_;
    std::FILE* err_;
};

}  // namespace testing_support
