/*
 * Steps a 32-bit linear congruential generator and makes each draw from the new seed: its high
 * half for integers, all of it for fractions.
 */
#include "heaptest/random_source.h"

namespace heaptest {
namespace {

std::uint32_t NextSeed(RandomSource& source) {
    source.seed = source.seed * 134775813u + 1u;  // modulo 2^32 by unsigned wrap-around
    return source.seed;
}

}  // namespace

std::uint32_t RandomBelow(RandomSource& source, std::uint32_t n) { return (NextSeed(source) >> 16) % n; }

double RandomFraction(RandomSource& source) { return NextSeed(source) / 4294967296.0; }

}  // namespace heaptest
