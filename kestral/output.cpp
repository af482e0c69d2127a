#include "kestral/output.h"

#include <string>

#include "platform/dos/dos.h"
#include "platform/rts/exit.h"
#include "platform/rts/write_all.h"

namespace kestral {

void WriteLine(const Output& out, std::string_view text) {
    // Control characters, as a unit name in a file may hold, would steer the
    // terminal the line is shown on.
    std::string line(text);
    for (char& c : line) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    }
    line += "\r\n";
    if (rts::WriteAll(out.fd, line) != line.size()) StopOnIoError(rts::DiskWriteError);
}

void Fatal(const Output& out, std::string_view message) {
    WriteLine(out, message);
    EndRun(1);
}

void EndRun(int exitCode) { throw RunStop{exitCode, false, nullptr}; }

__attribute__((noinline)) void StopOnIoError(rts::RunErrorCode code) {
    throw RunStop{code, true, __builtin_return_address(0)};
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
