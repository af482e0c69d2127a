#include "heaptest/emsheap/internal/free_list_index.h"

#include <algorithm>

namespace emsheap {
namespace {

std::uint32_t EndOf(const EmsFreeEntry& e) { return static_cast<std::uint32_t>(e.offset) + e.size; }

// A page and an offset or end within it (0..EmsPageSize) as one number.
std::uint32_t Key(std::uint16_t page, std::uint32_t at) { return (std::uint32_t{page} << 16) | at; }

}  // namespace

void FreeListIndex::Places::Reset() {
    slots_.assign(MinSlots, Slot{});
    used_ = 0;
}

std::size_t FreeListIndex::Places::Home(std::uint32_t place) const {
    return static_cast<std::size_t>((place * 0x9E3779B1u) >> 16) & (slots_.size() - 1);
}

std::size_t FreeListIndex::Places::Find(std::uint32_t place, std::uint16_t entry) const {
    std::size_t i = Home(place);
    while (slots_[i].place != place || slots_[i].entry != entry) i = (i + 1) & (slots_.size() - 1);
    return i;
}

void FreeListIndex::Places::Add(std::uint32_t place, std::uint16_t entry) {
    if (2 * (used_ + 1) > slots_.size()) {
        // At most half full: the table doubles, so that a short run pays for
        // the slots it uses only.
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        used_ = 0;
        for (const Slot& slot : old) {
            if (slot.entry != 0) Add(slot.place, slot.entry);
        }
    }
    ++used_;
    std::size_t i = Home(place);
    while (slots_[i].entry != 0) i = (i + 1) & (slots_.size() - 1);
    slots_[i] = Slot{place, entry};
}

void FreeListIndex::Places::Erase(std::uint32_t place, std::uint16_t entry) {
    std::size_t mask = slots_.size() - 1;
    std::size_t i = Find(place, entry);
    --used_;
    // Moves later slots of the run back into the gap where their probe
    // passes it, so that every search still stops only at an empty slot.
    for (std::size_t next = (i + 1) & mask; slots_[next].entry != 0; next = (next + 1) & mask) {
        std::size_t home = Home(slots_[next].place);
        if (((next - home) & mask) >= ((next - i) & mask)) {
            slots_[i] = slots_[next];
            i = next;
        }
    }
    slots_[i] = Slot{};
}

void FreeListIndex::Places::Renumber(std::uint32_t place, std::uint16_t from, std::uint16_t to) {
    slots_[Find(place, from)].entry = to;
}

std::uint16_t FreeListIndex::Places::Highest(std::uint32_t place, std::uint16_t last) const {
    std::uint16_t found = 0;
    for (std::size_t i = Home(place); slots_[i].entry != 0; i = (i + 1) & (slots_.size() - 1)) {
        const Slot& slot = slots_[i];
        if (slot.place == place && slot.entry <= last && slot.entry > found) found = slot.entry;
    }
    return found;
}

void FreeListIndex::Reset(std::uint16_t entries) {
    startsAt_.Reset();
    endsAt_.Reset();
    placed_.assign(entries + 1u, EmsFreeEntry{});
    leaves_ = 1;
    while (leaves_ < entries) leaves_ *= 2;
    largest_.assign(2 * leaves_, 0);
}

void FreeListIndex::Add(std::uint16_t entry, const EmsFreeEntry& e) {
    startsAt_.Add(Key(e.page, e.offset), entry);
    endsAt_.Add(Key(e.page, EndOf(e)), entry);
    placed_[entry] = e;
    SetSize(entry, e.size);
}

void FreeListIndex::Remove(std::uint16_t entry) {
    const EmsFreeEntry& e = placed_[entry];
    startsAt_.Erase(Key(e.page, e.offset), entry);
    endsAt_.Erase(Key(e.page, EndOf(e)), entry);
    placed_[entry] = EmsFreeEntry{};
    SetSize(entry, 0);
}

void FreeListIndex::Move(std::uint16_t from, std::uint16_t to) {
    const EmsFreeEntry& e = placed_[from];
    startsAt_.Renumber(Key(e.page, e.offset), from, to);
    endsAt_.Renumber(Key(e.page, EndOf(e)), from, to);
    placed_[to] = e;
    placed_[from] = EmsFreeEntry{};
    SetSize(to, placed_[to].size);
    SetSize(from, 0);
}

std::uint16_t FreeListIndex::LastTouching(std::uint16_t last, const EmsFreeEntry& b) const {
    return std::max(startsAt_.Highest(Key(b.page, EndOf(b)), last), endsAt_.Highest(Key(b.page, b.offset), last));
}

std::uint16_t FreeListIndex::FirstFit(std::uint16_t size) const {
    if (largest_.empty() || largest_[1] < size) return 0;
    std::uint32_t node = 1;
    while (node < leaves_) node = largest_[2 * node] >= size ? 2 * node : 2 * node + 1;
    return static_cast<std::uint16_t>(node - leaves_ + 1);
}

void FreeListIndex::SetSize(std::uint16_t entry, std::uint16_t size) {
    std::uint32_t node = leaves_ + entry - 1;
    largest_[node] = size;
    for (node /= 2; node >= 1; node /= 2) {
        std::uint16_t grown = std::max(largest_[2 * node], largest_[2 * node + 1]);
        if (largest_[node] == grown) break;
        largest_[node] = grown;
    }
}

}  // namespace emsheap
