#pragma once
// Text written by the test driver; lines end in CR LF.
#include <cstdio>
#include <string_view>

namespace heaptest {

inline void WriteText(std::FILE* out, std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), out);
}

inline void WriteLine(std::FILE* out, std::string_view text) {
    WriteText(out, text);
    WriteText(out, "\r\n");
}

}  // namespace heaptest
