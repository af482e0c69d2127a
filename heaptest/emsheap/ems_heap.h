#pragma once
// A heap of blocks of up to one page (16,384 bytes) kept in expanded-memory
// pages. While it is open, blocks are EmsPtr values that EmsDeref makes
// addressable by mapping their page into the page frame; while it is closed,
// the same operations pass to the run-time heap and blocks are host addresses.
//
// Errors go through one routine: it records the code in EmsError and, when
// EmsHaltOnError is set, writes "EMS heap error N" and ends the program with
// exit code 1. Otherwise the failing operation returns at once.
#include <array>
#include <cstdint>

namespace emsheap {

// Page number in the high 16 bits, offset within the page in the low 16 bits.
// 0 (page 0, offset 0) is nil: the first two bytes of page 0 are never handed out.
using EmsPtr = std::uint32_t;
// A block as callers hold it: an EmsPtr while the heap is open, a host address
// of the run-time heap while it is closed; 0 is nil either way.
using BlockPtr = std::uintptr_t;

inline constexpr std::uint32_t EmsPageSize = 16384;
inline constexpr std::uint32_t FreeListOffset = 2;
inline constexpr std::uint32_t MaxListBytes = EmsPageSize - FreeListOffset;
inline constexpr std::uint32_t FreeEntryBytes = 6;
inline constexpr int PageSlotCount = 4;
inline constexpr std::int32_t NoPage = -1;

constexpr EmsPtr MakeEmsPtr(std::uint16_t page, std::uint16_t offset) {
    return (static_cast<EmsPtr>(page) << 16) | offset;
}
constexpr std::uint16_t PageOf(EmsPtr p) { return static_cast<std::uint16_t>(p >> 16); }
constexpr std::uint16_t OffsetOf(EmsPtr p) { return static_cast<std::uint16_t>(p & 0xFFFF); }

enum EmsErrorCode : int {
    EmsErrorNone = 0,
    EmsErrorAllocate = 1,   // the driver refused to allocate the pages
    EmsErrorMap = 2,        // the driver refused to map a page
    EmsErrorNoPage = 3,     // no page left for a block that does not fit
    EmsErrorSize = 4,       // block size 0 or above one page
    EmsErrorListFull = 5,   // the free list is full
    EmsErrorBadFree = 6,    // a block that cannot have been handed out
};

// One free area, as stored in the free list in page 0.
struct EmsFreeEntry {
    std::uint16_t page = 0;
    std::uint16_t offset = 0;
    std::uint16_t size = 0;
};

// A physical page of the page frame: the logical page shown there and when it
// was last used.
struct PageSlot {
    std::int32_t page = NoPage;
    std::uint16_t stamp = 0;
};

struct EmsHeapState {
    bool emsPresent = false;
    bool emsActive = false;
    bool emsHaltOnError = false;
    int emsError = EmsErrorNone;
    std::uint16_t emsHandle = 0;
    std::uint16_t pageFrame = 0;
    unsigned char* frame = nullptr;  // the page frame's host address
    std::uint16_t curPage = 0;     // the page being filled
    std::uint16_t fillPos = 0;     // first never-used offset in it
    std::uint16_t pagesLeft = 0;   // pages from curPage to the last page, inclusive
    std::uint16_t freeCount = 0;
    std::uint16_t maxFreeEntries = 0;
    std::uint16_t dataStart = 0;   // where data begins in page 0, after the list
    std::uint16_t useCounter = 0;
    std::array<PageSlot, PageSlotCount> slots{};
};

// Start of the program: looks for the driver, clears the state and registers
// the exit action that closes the heap however the program ends.
void EmsHeapStart();

// Opens the heap with enough pages for bytes (fewer when the driver has fewer
// left) and a free list of listBytes (at most MaxListBytes). Nothing happens
// without a driver or when the heap is open already.
void EmsHeapOpen(std::uint32_t bytes, std::uint32_t listBytes);
void EmsHeapClose();

// Hands out a block of size bytes in p; p is nil on failure.
void EmsGetBlock(BlockPtr& p, std::uint16_t size);
// Gives the block back; p becomes nil on success and stays as it was on failure.
void EmsFreeBlock(BlockPtr& p, std::uint16_t size);

std::uint32_t EmsFreeBytes();
std::uint32_t EmsLargestBlock();

// The host address of an open heap's block; nil for nil, on a mapping failure,
// or while the heap is closed. It stays valid until another EmsDeref needs its
// physical page for another logical page.
unsigned char* EmsDeref(EmsPtr p);

bool EmsActive();
std::uint16_t FreeCount();
int EmsError();
bool EmsHaltOnError();
void SetEmsHaltOnError(bool halt);

// The whole state and the free list, for inspection.
const EmsHeapState& EmsHeap();
// Entry 1..FreeCount() of the free list (maps page 0 like any access to it).
EmsFreeEntry FreeEntryAt(std::uint16_t index);

}  // namespace emsheap
