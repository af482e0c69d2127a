#pragma once
// The test's random source: a 32-bit linear congruential generator that starts
// from seed 0 and is never reseeded, so equal parameters give equal runs.
#include <cstdint>

namespace heaptest {

struct RandomSource {
    std::uint32_t seed = 0;
};

// 0..n - 1 (n at least 1): the high 16 bits of the next seed, modulo n.
std::uint32_t RandomBelow(RandomSource& source, std::uint32_t n);
// A value in [0, 1): the next seed divided by 2^32.
double RandomFraction(RandomSource& source);

}  // namespace heaptest
