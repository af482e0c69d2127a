#pragma once
// An index on the host of the EMS heap's free list, which itself stays in
// page 0: the entries by where they start and by where they end, so that a
// merge finds the entries touching a block by two look-ups, and the largest
// size over ranges of entries, so that first fit finds its entry without
// scanning the list.
//
// Entries hold at least one byte, and their places lie within a page
// (offsets and ends 0..EmsPageSize); entries may overlap, as when a block is
// freed twice. The index takes memory only for the entries it has held, so
// that a short run pays for little.
#include <cstdint>
#include <vector>

#include "heaptest/emsheap/ems_heap.h"

namespace emsheap {

class FreeListIndex {
public:
    // An empty index.
    void Reset();
    // Entry number entry, which held nothing, now holds e.
    void Add(std::uint16_t entry, const EmsFreeEntry& e);
    // Entry number entry, which held something, now holds e instead.
    void Change(std::uint16_t entry, const EmsFreeEntry& e);
    // Entry number entry holds nothing any more.
    void Remove(std::uint16_t entry);
    // Entry number entry drops what it held and takes what entry number from
    // held; from holds nothing any more.
    void Replace(std::uint16_t entry, std::uint16_t from);

    // The highest-numbered of entries 1..last that starts where b ends or
    // ends where b starts; 0 for none. Entries 1..last all hold something.
    std::uint16_t LastTouching(std::uint16_t last, const EmsFreeEntry& b) const;
    // The lowest-numbered entry of at least size bytes; 0 for none.
    std::uint16_t FirstFit(std::uint16_t size);

private:
    // Entries by a mark: a page with an offset where an entry starts or ends.
    // Several entries may share a mark. Open addressing with linear probing,
    // at most half full, so that a look-up touches a slot or two.
    class Marks {
    public:
        void Clear();
        void Insert(std::uint32_t mark, std::uint16_t entry);
        void Erase(std::uint32_t mark, std::uint16_t entry);
        void Renumber(std::uint32_t mark, std::uint16_t from, std::uint16_t to);
        // The highest entry at mark that is at most last; 0 for none.
        std::uint16_t Highest(std::uint32_t mark, std::uint16_t last) const;

    private:
        struct Slot {
            std::uint32_t mark = 0;
            std::uint16_t entry = 0;  // 0 for an empty slot
        };
        // Enough for the marks of a short run without growing.
        static constexpr std::size_t FirstSlots = 1024;
        std::uint32_t Home(std::uint32_t mark) const;
        // The slot of entry at mark; the table must hold it.
        std::uint32_t Find(std::uint32_t mark, std::uint16_t entry) const;
        void Grow();

        std::vector<Slot> slots_;
        std::uint32_t mask_ = 0;
        std::uint32_t held_ = 0;
    };
    // Where an entry lies.
    struct Place {
        std::uint16_t page;
        std::uint16_t offset;
        std::uint16_t end;
    };
    // Sets an entry's leaf; the nodes above follow at the next first fit, so
    // that a run of frees pays for none of them.
    void SetSize(std::uint16_t entry, std::uint16_t size);
    void BringTreeUpToDate();
    // Every node from the leaves.
    void RebuildTree();
    // Widens the tree of maxima to hold entry.
    void GrowTree(std::uint16_t entry);

    Marks marks_;
    std::vector<Place> places_;  // by entry number
    // A tree of maxima over entry sizes: leaf i is entry i + 1, node n holds
    // the largest size under it.
    std::uint32_t leaves_ = 0;
    std::vector<std::uint16_t> largest_;
    // Entries whose leaves changed since the nodes above were last brought up
    // to date, unless so many did that the whole tree is rebuilt instead.
    std::vector<std::uint16_t> staleEntries_;
    bool wholeTreeStale_ = false;
};

}  // namespace emsheap
