/*
 * Keeps two ways into a numbered list of free areas: by the places where entries start or end, and
 * by size. A hash table holds a start mark and an end mark for an entry, so a block's neighbours
 * are found by look-up, and a tree of maxima over the sizes leads to the first fit. The recorded
 * place of an entry tells which marks to erase when it changes, so places and marks must change
 * together. A new size reaches its leaf at once, while the nodes above may lag until the next
 * first-fit search.
 */
#include "heaptest/emsheap/internal/free_list_index.h"

#include <algorithm>

namespace emsheap {

namespace {

static_assert(EmsPageSize < 0x8000, "an offset or end fits below a mark's kind bit");

// Offsets and ends reach at most 0x4000, which leaves bit 15 to tell ends from starts: page 2 with
// 0x100 gives 0x00020100 as a start and 0x00028100 as an end.
std::uint32_t StartMark(std::uint16_t page, std::uint32_t offset) { return (std::uint32_t{page} << 16) | offset; }
std::uint32_t EndMark(std::uint16_t page, std::uint32_t end) { return (std::uint32_t{page} << 16) | 0x8000u | end; }

}  // namespace

void FreeListIndex::Marks::Clear() {
    slots_.assign(slots_.size(), Slot{});
    held_ = 0;
}

std::uint32_t FreeListIndex::Marks::Home(std::uint32_t mark) const { return ((mark * 0x9E3779B1u) >> 16) & mask_; }

std::uint32_t FreeListIndex::Marks::Find(std::uint32_t mark, std::uint16_t entry) const {
    std::uint32_t i = Home(mark);
    while (slots_[i].mark != mark || slots_[i].entry != entry) i = (i + 1) & mask_;
    return i;
}

// The slot count stays a power of two, as masking needs. Homes depend on the mask, so the marks
// are inserted afresh and counted again; they fill at most a quarter of the new table, so Insert
// cannot call back into Grow here.
void FreeListIndex::Marks::Grow() {
    std::vector<Slot> old(slots_.empty() ? FirstSlots : 2 * slots_.size());
    old.swap(slots_);
    mask_ = static_cast<std::uint32_t>(slots_.size() - 1);
    held_ = 0;
    for (const Slot& slot : old) {
        if (slot.entry != 0) Insert(slot.mark, slot.entry);
    }
}

void FreeListIndex::Marks::Insert(std::uint32_t mark, std::uint16_t entry) {
    // At least half the slots stay empty, so a probe for an empty slot ends. 1024 slots take 512
    // marks; the 513th doubles the table.
    if (2 * (held_ + 1) > slots_.size()) Grow();
    std::uint32_t i = Home(mark);
    while (slots_[i].entry != 0) i = (i + 1) & mask_;
    slots_[i] = Slot{mark, entry};
    ++held_;
}

void FreeListIndex::Marks::Erase(std::uint32_t mark, std::uint16_t entry) {
    std::uint32_t gap = Find(mark, entry);
    --held_;
    // Later slots of the run move back into the gap where their probe passes
    // it, so that every search still stops only at an empty slot.
    for (std::uint32_t i = (gap + 1) & mask_; slots_[i].entry != 0; i = (i + 1) & mask_) {
        // A slot may move only if its home is not past the gap. With the gap at 6, a mark in slot
        // 7 whose home is 5 moves (2 >= 1); one whose home is 7 stays (0 < 1), since a search from
        // 7 would miss it at 6.
        if (((i - Home(slots_[i].mark)) & mask_) >= ((i - gap) & mask_)) {
            slots_[gap] = slots_[i];
            gap = i;
        }
    }
    slots_[gap] = Slot{};
}

void FreeListIndex::Marks::Renumber(std::uint32_t mark, std::uint16_t from, std::uint16_t to) {
    // The home depends on the mark alone, so the slot can stay where it is.
    slots_[Find(mark, from)].entry = to;
}

std::uint16_t FreeListIndex::Marks::Highest(std::uint32_t mark, std::uint16_t last) const {
    std::uint16_t found = 0;
    // Before the first insertion there are no slots to probe at all.
    if (held_ == 0) return found;
    // Entries sharing a mark lie in no set order, so the run is read to its end.
    for (std::uint32_t i = Home(mark); slots_[i].entry != 0; i = (i + 1) & mask_) {
        const Slot& slot = slots_[i];
        if (slot.mark == mark && slot.entry <= last && slot.entry > found) found = slot.entry;
    }
    return found;
}

void FreeListIndex::Reset() {
    marks_.Clear();
    places_.clear();
    leaves_ = 0;
    largest_.clear();
    staleEntries_.clear();
    wholeTreeStale_ = false;
}

void FreeListIndex::Add(std::uint16_t entry, const EmsFreeEntry& e) {
    auto end = static_cast<std::uint16_t>(e.offset + e.size);
    marks_.Insert(StartMark(e.page, e.offset), entry);
    marks_.Insert(EndMark(e.page, end), entry);
    if (entry >= places_.size()) places_.resize(std::max<std::size_t>(entry + 1u, 2 * places_.size()));
    places_[entry] = Place{e.page, e.offset, end};
    SetSize(entry, e.size);
}

void FreeListIndex::Change(std::uint16_t entry, const EmsFreeEntry& e) {
    Place& place = places_[entry];
    auto end = static_cast<std::uint16_t>(e.offset + e.size);
    // Taking 20 bytes from the front of offset 100, size 50 leaves offset 120, size 30: the start
    // mark changes and the end mark at 150 stays.
    if (e.page != place.page || e.offset != place.offset) {
        marks_.Erase(StartMark(place.page, place.offset), entry);
        marks_.Insert(StartMark(e.page, e.offset), entry);
    }
    if (e.page != place.page || end != place.end) {
        marks_.Erase(EndMark(place.page, place.end), entry);
        marks_.Insert(EndMark(e.page, end), entry);
    }
    place = Place{e.page, e.offset, end};
    SetSize(entry, e.size);
}

void FreeListIndex::Remove(std::uint16_t entry) {
    const Place& place = places_[entry];
    marks_.Erase(StartMark(place.page, place.offset), entry);
    marks_.Erase(EndMark(place.page, place.end), entry);
    SetSize(entry, 0);
}

void FreeListIndex::Replace(std::uint16_t entry, std::uint16_t from) {
    const Place& dropped = places_[entry];
    marks_.Erase(StartMark(dropped.page, dropped.offset), entry);
    marks_.Erase(EndMark(dropped.page, dropped.end), entry);
    const Place& place = places_[from];
    marks_.Renumber(StartMark(place.page, place.offset), from, entry);
    marks_.Renumber(EndMark(place.page, place.end), from, entry);
    places_[entry] = place;
    // Read before the leaf is cleared; leaves are current even while the nodes above them are
    // stale.
    std::uint16_t size = largest_[leaves_ + from - 1];
    SetSize(from, 0);
    SetSize(entry, size);
}

std::uint16_t FreeListIndex::LastTouching(std::uint16_t last, const EmsFreeEntry& b) const {
    // A block freed after its neighbour touches the last entry as a rule,
    // the highest there can be: that needs no look-up.
    auto end = static_cast<std::uint32_t>(b.offset) + b.size;
    if (last != 0) {
        const Place& place = places_[last];
        if (place.page == b.page && (place.offset == end || place.end == b.offset)) return last;
    }
    return std::max(marks_.Highest(StartMark(b.page, end), last),
                    marks_.Highest(EndMark(b.page, b.offset), last));
}

std::uint16_t FreeListIndex::FirstFit(std::uint16_t size) {
    BringTreeUpToDate();
    if (largest_.empty() || largest_[1] < size) return 0;
    // Going left whenever the left half has a fit gives the lowest entry. With 16 leaves and sizes
    // 10, 40, 30, a request for 25 goes 1, 2, 4, 8, then 17, which is entry 2.
    std::uint32_t node = 1;
    while (node < leaves_) node = largest_[2 * node] >= size ? 2 * node : 2 * node + 1;
    return static_cast<std::uint16_t>(node - leaves_ + 1);
}

void FreeListIndex::RebuildTree() {
    // Children have higher numbers than their parent, so counting down finds them already done.
    for (std::uint32_t node = leaves_ - 1; node >= 1; --node) {
        largest_[node] = std::max(largest_[2 * node], largest_[2 * node + 1]);
    }
    staleEntries_.clear();
    wholeTreeStale_ = false;
}

void FreeListIndex::GrowTree(std::uint16_t entry) {
    std::uint32_t leaves = std::max<std::uint32_t>(leaves_, 16);
    while (leaves < entry) leaves *= 2;
    std::vector<std::uint16_t> grown(2 * leaves, 0);
    // Leaves start at node leaves_, so they all shift: from 16 to 32 leaves, entry 1 moves from
    // node 16 to 32. The nodes above must then be rebuilt.
    std::copy(largest_.begin() + leaves_, largest_.end(), grown.begin() + leaves);
    largest_.swap(grown);
    leaves_ = leaves;
    RebuildTree();
}

void FreeListIndex::SetSize(std::uint16_t entry, std::uint16_t size) {
    if (entry > leaves_) GrowTree(entry);
    largest_[leaves_ + entry - 1] = size;
    if (wholeTreeStale_) return;
    // Past a few changes, one pass over the whole tree costs less than a
    // climb from each.
    if (staleEntries_.size() < leaves_ / 8) {
        staleEntries_.push_back(entry);
    } else {
        wholeTreeStale_ = true;
    }
}

void FreeListIndex::BringTreeUpToDate() {
    if (wholeTreeStale_) {
        RebuildTree();
        return;
    }
    // From each changed leaf, each node above takes the larger of its two
    // children, until one keeps what it held: the nodes above it were brought
    // up to date with it already.
    for (std::uint16_t entry : staleEntries_) {
        std::uint32_t node = leaves_ + entry - 1;
        std::uint16_t size = largest_[node];
        for (; node > 1; node /= 2) {
            // node ^ 1 is the sibling, the other child of node / 2.
            std::uint16_t parent = std::max(size, largest_[node ^ 1]);
            if (largest_[node / 2] == parent) break;
            largest_[node / 2] = parent;
            size = parent;
        }
    }
    staleEntries_.clear();
}

}  // namespace emsheap
