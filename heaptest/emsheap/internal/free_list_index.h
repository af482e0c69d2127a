#pragma once
// An index on the host of the EMS heap's free list, which itself stays in
// page 0: where each entry starts and ends, so that a merge finds the entries
// touching a block in constant time, and the largest size over ranges of
// entries, so that first fit finds its entry without scanning the list.
//
// Entries hold at least one byte, and their places lie within a page
// (offsets and ends 0..EmsPageSize).
#include <cstdint>
#include <vector>

#include "heaptest/emsheap/ems_heap.h"

namespace emsheap {

class FreeListIndex {
public:
    // An empty index for entries 1..entries.
    void Reset(std::uint16_t entries);
    // Entry number entry, which held nothing, now holds e.
    void Add(std::uint16_t entry, const EmsFreeEntry& e);
    // Entry number entry holds nothing any more.
    void Remove(std::uint16_t entry);
    // The entry numbered from is numbered to from now on; to held nothing.
    void Move(std::uint16_t from, std::uint16_t to);

    // The highest-numbered of entries 1..last that starts where b ends or
    // ends where b starts; 0 for none.
    std::uint16_t LastTouching(std::uint16_t last, const EmsFreeEntry& b) const;
    // The lowest-numbered entry of at least size bytes; 0 for none.
    std::uint16_t FirstFit(std::uint16_t size) const;

private:
    // Entries by a place (page and offset): a table with open addressing in
    // which one place may hold several entries.
    class Places {
    public:
        void Reset();
        void Add(std::uint32_t place, std::uint16_t entry);
        void Erase(std::uint32_t place, std::uint16_t entry);
        void Renumber(std::uint32_t place, std::uint16_t from, std::uint16_t to);
        // The highest entry at place that is at most last; 0 for none.
        std::uint16_t Highest(std::uint32_t place, std::uint16_t last) const;

    private:
        struct Slot {
            std::uint32_t place = 0;
            std::uint16_t entry = 0;  // 0: empty
        };
        static constexpr std::size_t MinSlots = 16;
        std::size_t Home(std::uint32_t place) const;
        // The slot of entry at place; the table must hold it.
        std::size_t Find(std::uint32_t place, std::uint16_t entry) const;
        std::vector<Slot> slots_;
        std::size_t used_ = 0;
    };
    void SetSize(std::uint16_t entry, std::uint16_t size);

    Places startsAt_;
    Places endsAt_;
    std::vector<EmsFreeEntry> placed_;  // by entry number; size 0: nothing
    // A tree of maxima over entry sizes: leaf i is entry i + 1, node n holds
    // the largest size under it.
    std::uint32_t leaves_ = 0;
    std::vector<std::uint16_t> largest_;
};

}  // namespace emsheap
