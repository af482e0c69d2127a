#include "platform/rts/heap.h"

#include <sys/mman.h>

#include <iterator>
#include <map>

#include "platform/rts/exit.h"

namespace rts {
namespace {

std::size_t Rounded(std::uint16_t size) {
    return (static_cast<std::size_t>(size) + HeapGranule - 1) / HeapGranule * HeapGranule;
}

// Free blocks by offset in the arena, each with its size. Neighbouring free
// blocks are always merged, so two entries never touch.
struct Arena {
    unsigned char* base = nullptr;
    std::map<std::size_t, std::size_t> free;
    std::size_t freeBytes = 0;

    // An arena the process has no room for (a limit of its address space)
    // is empty: every allocation finds the heap full.
    Arena() {
        void* memory = mmap(nullptr, HeapArenaBytes, PROT_READ | PROT_WRITE,
                            MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
        if (memory == MAP_FAILED) return;
        base = static_cast<unsigned char*>(memory);
        free.emplace(0, HeapArenaBytes);
        freeBytes = HeapArenaBytes;
    }
};

Arena& TheArena() {
    static Arena* arena = new Arena;  // lives to the very end of the program
    return *arena;
}

}  // namespace

void GetMem(void*& p, std::uint16_t size) {
    std::size_t need = Rounded(size);
    if (need == 0) {
        p = nullptr;
        return;
    }
    Arena& a = TheArena();
    for (auto it = a.free.begin(); it != a.free.end(); ++it) {
        if (it->second < need) continue;
        std::size_t offset = it->first;
        std::size_t rest = it->second - need;
        a.free.erase(it);
        if (rest > 0) a.free.emplace(offset + need, rest);
        a.freeBytes -= need;
        p = a.base + offset;
        return;
    }
    RunErrorAt(HeapOverflowError, __builtin_return_address(0));
}

void FreeMem(void*& p, std::uint16_t size) {
    std::size_t length = Rounded(size);
    if (length == 0) {
        p = nullptr;
        return;
    }
    Arena& a = TheArena();
    auto* block = static_cast<unsigned char*>(p);
    if (a.base == nullptr || block < a.base || block >= a.base + HeapArenaBytes ||
        (block - a.base) % HeapGranule != 0 || static_cast<std::size_t>(block - a.base) + length > HeapArenaBytes) {
        RunErrorAt(InvalidPointerError, __builtin_return_address(0));
    }
    std::size_t offset = static_cast<std::size_t>(block - a.base);
    auto next = a.free.lower_bound(offset);
    // The block must not overlap a free block: that would be a double or bad free.
    if (next != a.free.end() && next->first < offset + length) {
        RunErrorAt(InvalidPointerError, __builtin_return_address(0));
    }
    if (next != a.free.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second > offset) {
            RunErrorAt(InvalidPointerError, __builtin_return_address(0));
        }
    }
    std::size_t start = offset;
    std::size_t end = offset + length;
    if (next != a.free.end() && next->first == end) {
        end += next->second;
        next = a.free.erase(next);
    }
    if (next != a.free.begin()) {
        auto prev = std::prev(next);
        if (prev->first + prev->second == start) {
            start = prev->first;
            a.free.erase(prev);
        }
    }
    a.free.emplace(start, end - start);
    a.freeBytes += length;
    p = nullptr;
}

std::size_t MemAvail() { return TheArena().freeBytes; }

std::size_t MaxAvail() {
    std::size_t largest = 0;
    for (const auto& [offset, size] : TheArena().free) {
        if (size > largest) largest = size;
    }
    return largest;
}

}  // namespace rts
