#pragma once
// Counts the calls of the global operator new made in this program, so a
// test or a benchmark can show a path allocates nothing.
#include <cstdint>

namespace korvand_test {

std::uint64_t AllocationCount();

}  // namespace korvand_test
