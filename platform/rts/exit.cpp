#include "platform/rts/exit.h"

#include <dlfcn.h>
#include <unistd.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <vector>

#include "platform/rts/write_all.h"

namespace rts {
namespace {

struct EndState {
    std::vector<ExitAction> actions;
    bool ending = false;
    int exitCode = 0;
    bool runError = false;
    const void* errorPlace = nullptr;
    std::FILE* runErrorStream = stdout;
};

EndState& State() {
    // Never destroyed, as it is used from atexit, and made without the heap,
    // so that a stop for want of memory can be made before anything else.
    alignas(EndState) static unsigned char storage[sizeof(EndState)];
    static EndState* state = new (storage) EndState;
    return *state;
}

// The stop's line followed by lineEnd, made without the heap for the same reason.
using RunErrorText = std::array<char, 64>;
RunErrorText RunErrorTextOf(int code, const void* place, const char* lineEnd) {
    Dl_info info{};
    auto address = reinterpret_cast<std::uintptr_t>(place);
    std::uintptr_t base = 0;
    if (place != nullptr && dladdr(place, &info) != 0 && info.dli_fbase != nullptr) {
        base = reinterpret_cast<std::uintptr_t>(info.dli_fbase);
    }
    std::uintptr_t offset = address - base;
    RunErrorText text{};
    std::snprintf(text.data(), text.size(), "Runtime error %d at %04X:%04X.%s", code,
                  static_cast<unsigned>((offset >> 16) & 0xFFFF), static_cast<unsigned>(offset & 0xFFFF), lineEnd);
    return text;
}

void RunActionsAndReport() {
    EndState& s = State();
    s.ending = true;
    while (!s.actions.empty()) {
        ExitAction action = std::move(s.actions.back());
        s.actions.pop_back();
        action();
    }
    std::fflush(nullptr);  // every C stream's output goes before the line
    if (s.runError) {
        // The line goes with the output; where that cannot take it (often
        // the very failure being reported), to standard error instead.
        const RunErrorText line = RunErrorTextOf(s.exitCode, s.errorPlace, "\r\n");
        const std::string_view bytes(line.data());
        const int fd = fileno(s.runErrorStream);
        if (WriteAll(fd, bytes) != bytes.size() && fd != STDERR_FILENO) (void)WriteAll(STDERR_FILENO, bytes);
    }
    std::fflush(stderr);
}

void AtNormalEnd() {
    if (!State().ending) RunActionsAndReport();
}

[[noreturn]] void End(int code, bool runError, const void* place) {
    EndState& s = State();
    if (s.ending) {
        // A stop from inside an exit action: the remaining actions are skipped.
        std::fflush(nullptr);
        std::_Exit(code);
    }
    s.exitCode = code;
    s.runError = runError;
    s.errorPlace = place;
    RunActionsAndReport();
    std::exit(code);
}

}  // namespace

void AddExitAction(ExitAction action) {
    static const bool hooked = [] { return std::atexit(AtNormalEnd) == 0; }();
    (void)hooked;
    State().actions.push_back(std::move(action));
}

void SetRunErrorStream(std::FILE* stream) { State().runErrorStream = stream; }

void Halt(int code) { End(code, false, nullptr); }

__attribute__((noinline)) void RunError(RunErrorCode code) { RunErrorAt(code, __builtin_return_address(0)); }

void RunErrorAt(RunErrorCode code, const void* place) { End(code, true, place); }

int ExitCode() { return State().exitCode; }
bool EndingWithRunError() { return State().runError; }

std::string RunErrorLine(int code, const void* place) { return RunErrorTextOf(code, place, "").data(); }

}  // namespace rts
