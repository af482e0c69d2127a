#pragma once
// The program heap: blocks allocated from one arena of HeapArenaBytes, first fit
// in address order, freed blocks merged with free neighbours.
//
// Sizes are rounded up to whole multiples of HeapGranule bytes. A size of 0
// allocates nothing and gives a null pointer. Exhaustion is run-time error 203;
// freeing a block that was not allocated is run-time error 204.
#include <cstddef>
#include <cstdint>

namespace rts {

inline constexpr std::size_t HeapArenaBytes = 64u << 20;  // 64 MiB
inline constexpr std::size_t HeapGranule = 8;

inline constexpr int HeapOverflowError = 203;
inline constexpr int InvalidPointerError = 204;

// Allocates size bytes and stores the block's address in p. Never inlined:
// a program may take over these two routines by patching their entry.
__attribute__((noinline)) void GetMem(void*& p, std::uint16_t size);
// Releases the block of the given size at p and sets p to null.
__attribute__((noinline)) void FreeMem(void*& p, std::uint16_t size);

// Total free bytes of the arena.
std::size_t MemAvail();
// The largest free block.
std::size_t MaxAvail();

// Whether a heap allocation of size bytes can be made (MaxAvail at least the rounded size).
bool HeapCanHold(std::uint16_t size);

}  // namespace rts
