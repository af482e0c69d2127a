#pragma once
// Line output on standard output, each line ended by CR LF. A failed write is
// the run-time stop for a write error.
#include <string_view>

namespace hookdemo {

void WriteLine(std::string_view text);

}  // namespace hookdemo
