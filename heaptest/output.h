#pragma once
// Text written by the test driver; lines end in CR LF. Output that cannot be
// written ends the run with the common run-time stop for a write failure.
#include <cstdio>
#include <string_view>

#include "platform/rts/exit.h"

namespace heaptest {

inline void WriteText(std::FILE* out, std::string_view text) {
    if (std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::ferror(out)) {
        rts::RunError(rts::DiskWriteError);
    }
}

inline void WriteLine(std::FILE* out, std::string_view text) {
    WriteText(out, text);
    WriteText(out, "\r\n");
}

// Hands what was written to the output at once: prompts and progress are meant
// to be seen while the program goes on working.
inline void Flush(std::FILE* out) {
    if (std::fflush(out) != 0) rts::RunError(rts::DiskWriteError);
}

}  // namespace heaptest
