#pragma once
// The heap test: a table of randomly sized blocks allocated, partly freed,
// partly reallocated, checked and freed on the EMS heap or the run-time heap,
// with a line of statistics and timing after each phase.
#include <array>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "heaptest/emsheap/ems_heap.h"
#include "heaptest/random_source.h"

namespace heaptest {

inline constexpr std::uint16_t MaxItems = 7000;
inline constexpr std::uint16_t MaxBlockBytes = 16384;
inline constexpr std::uint32_t EmsHeapBytes = 10000000;
inline constexpr std::uint32_t EmsListBytes = 16384;

struct TestItem {
    emsheap::BlockPtr Ptr = 0;
    std::uint8_t Fill = 0;
    std::uint16_t Size = 0;
    bool Allocated = false;
};

struct TestParameters {
    std::uint16_t NumPointers = 1;  // 1..MaxItems
    std::uint16_t MaxBytes = 1;     // 1..MaxBlockBytes
    bool UseEms = false;
};

struct TestRun {
    TestParameters params;
    std::FILE* out = stdout;
    RandomSource random;
    std::array<TestItem, MaxItems> items{};

    TestItem& Item(std::uint16_t i) { return items[i - 1]; }
    const TestItem& Item(std::uint16_t i) const { return items[i - 1]; }
};

// The parameters from the command-line arguments (after the program name) when
// there are three or more, otherwise from the prompts. nullopt when the run
// must end with exit code 1: an argument that is not a value in range (no
// message), or the input ending at a prompt (a message says so).
std::optional<TestParameters> GetTestParameters(std::span<const char* const> args, std::FILE* in, std::FILE* out);

// The bytes of an item's block: mapped while the EMS heap is open, the block's
// own address otherwise. Fetched anew for every use.
unsigned char* BlockAddress(const TestItem& item);

// Two hexadecimal digits.
std::string HexByte(std::uint8_t b);

// Writes one statistics line: free bytes, largest block, free entries, delay
// in milliseconds and the label, under the header " MemAvl  MaxAvl  FreCnt  Delay".
void StatsLine(TestRun& run, std::uint32_t t0, std::uint32_t t1, std::string_view label);

// The entries of items i-5..i+5 that exist: "[size*$FF]" for item i,
// "(size*$FF)" for a held neighbour, "(o)" for a free one.
std::string NeighbourhoodLine(const TestRun& run, std::uint16_t i);
// Writes every byte of item i's block as two hexadecimal digits and two blanks.
void DumpItem(TestRun& run, std::uint16_t i);
// Compares item i's block with its fill byte; at the first wrong byte reports
// the item, its neighbourhood and its bytes, and gives true.
bool CheckItem(TestRun& run, std::uint16_t i);

// The five phases, each timed and ending with its statistics line.
void AllocateAll(TestRun& run);
void FreeSome(TestRun& run);
void ReallocateSome(TestRun& run);
void CheckAll(TestRun& run);
void FreeAll(TestRun& run);

// The whole test; gives the exit code.
int RunHeapTest(std::span<const char* const> args, std::FILE* in, std::FILE* out);

}  // namespace heaptest
