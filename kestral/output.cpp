#include "kestral/output.h"

#include <unistd.h>

#include <cerrno>
#include <string>

#include "platform/dos/dos.h"
#include "platform/rts/exit.h"

namespace kestral {

void WriteLine(const Output& out, std::string_view text) {
    // Control characters, as a unit name in a file may hold, would steer the
    // terminal the line is shown on.
    std::string line(text);
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    line += "\r\n";
    std::string_view rest = line;
    while (!rest.empty()) {
        ssize_t n = ::write(out.fd, rest.data(), rest.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) StopOnIoError(rts::DiskWriteError);
        rest.remove_prefix(static_cast<std::size_t>(n));
    }
}

void Fatal(const Output& out, std::string_view message) {
    WriteLine(out, message);
    EndRun(1);
}

void EndRun(int exitCode) { throw RunStop{exitCode, false, nullptr}; }

__attribute__((noinline)) void StopOnIoError(int dosError) {
    throw RunStop{dosError, true, __builtin_return_address(0)};
}

void ReportRunStop(const Output& out, const RunStop& stop) {
    if (!stop.runtimeError) return;
    try {
        WriteLine(out, rts::RunErrorLine(stop.exitCode, stop.place));
    } catch (const RunStop&) {
        // The stream itself failed: the exit code still tells.
    }
}

}  // namespace kestral
