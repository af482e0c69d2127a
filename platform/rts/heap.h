#pragma once
// The program heap: blocks allocated from one arena of HeapArenaBytes, first fit
// in address order, freed blocks merged with free neighbours.
//
// Sizes are rounded up to whole multiples of HeapGranule bytes. A size of 0
// allocates nothing and gives a null pointer. Exhaustion is run-time error 203;
// freeing a block that was not allocated is run-time error 204.
#include <cstddef>
#include <cstdint>

#include "platform/rts/errors.h"

namespace rts {

// Just under ten million bytes: the heap's free bytes always fit a 7-digit
// column, and it holds 7000 blocks of up to 2000 bytes with room to spare.
inline constexpr std::size_t HeapArenaBytes = 9'999'992;
inline constexpr std::size_t HeapGranule = 8;

// A program may take over GetMem and FreeMem by patching their entry, so every
// call must go through it: never inlined, and with GCC also never cloned or
// specialised for its callers (noipa; clang lacks it and gets noinline).
#if defined(__GNUC__) && !defined(__clang__)
#define RTS_PATCHABLE_ENTRY __attribute__((noipa))
#else
#define RTS_PATCHABLE_ENTRY __attribute__((noinline))
#endif

// Allocates size bytes and stores the block's address in p.
RTS_PATCHABLE_ENTRY void GetMem(void*& p, std::uint16_t size);
// Releases the block of the given size at p and sets p to null.
RTS_PATCHABLE_ENTRY void FreeMem(void*& p, std::uint16_t size);

// Total free bytes of the arena.
std::size_t MemAvail();
// The largest free block.
std::size_t MaxAvail();

}  // namespace rts
