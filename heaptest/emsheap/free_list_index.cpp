#include "heaptest/emsheap/internal/free_list_index.h"

#include <algorithm>

namespace emsheap {

void FreeListIndex::Marks::Insert(std::uint16_t at, std::uint16_t entry) { marks_.insert(First(at), Mark{at, entry}); }

std::vector<FreeListIndex::Mark>::const_iterator FreeListIndex::Marks::First(std::uint32_t at) const {
    auto before = [](const Mark& mark, std::uint32_t offset) { return mark.at < offset; };
    // A page holds few entries as a rule: a scan then beats a search, whose
    // branches are not foreseen.
    if (marks_.size() <= LinearSearchMarks) {
        auto i = marks_.begin();
        while (i != marks_.end() && before(*i, at)) ++i;
        return i;
    }
    return std::lower_bound(marks_.begin(), marks_.end(), at, before);
}

std::vector<FreeListIndex::Mark>::iterator FreeListIndex::Marks::Find(std::uint16_t at, std::uint16_t entry) {
    auto i = marks_.begin() + (First(at) - marks_.cbegin());
    while (i->entry != entry) ++i;
    return i;
}

void FreeListIndex::Marks::Erase(std::uint16_t at, std::uint16_t entry) { marks_.erase(Find(at, entry)); }

void FreeListIndex::Marks::Renumber(std::uint16_t at, std::uint16_t from, std::uint16_t to) {
    Find(at, from)->entry = to;
}

std::uint16_t FreeListIndex::Marks::Highest(std::uint32_t at, std::uint16_t last) const {
    std::uint16_t found = 0;
    for (auto i = First(at); i != marks_.end() && i->at == at; ++i) {
        if (i->entry <= last && i->entry > found) found = i->entry;
    }
    return found;
}

void FreeListIndex::Reset() {
    pages_.clear();
    places_.clear();
    leaves_ = 0;
    largest_.clear();
}

void FreeListIndex::Add(std::uint16_t entry, const EmsFreeEntry& e) {
    auto end = static_cast<std::uint16_t>(e.offset + e.size);
    if (e.page >= pages_.size()) pages_.resize(e.page + 1u);
    pages_[e.page].starts.Insert(e.offset, entry);
    pages_[e.page].ends.Insert(end, entry);
    if (entry >= places_.size()) places_.resize(std::max<std::size_t>(entry + 1u, 2 * places_.size()));
    places_[entry] = Place{e.page, e.offset, end};
    SetSize(entry, e.size);
}

void FreeListIndex::Remove(std::uint16_t entry) {
    const Place& place = places_[entry];
    pages_[place.page].starts.Erase(place.offset, entry);
    pages_[place.page].ends.Erase(place.end, entry);
    SetSize(entry, 0);
}

void FreeListIndex::Move(std::uint16_t from, std::uint16_t to) {
    const Place place = places_[from];
    pages_[place.page].starts.Renumber(place.offset, from, to);
    pages_[place.page].ends.Renumber(place.end, from, to);
    if (to >= places_.size()) places_.resize(std::max<std::size_t>(to + 1u, 2 * places_.size()));
    places_[to] = place;
    std::uint16_t size = largest_[leaves_ + from - 1];
    SetSize(from, 0);
    SetSize(to, size);
}

std::uint16_t FreeListIndex::LastTouching(std::uint16_t last, const EmsFreeEntry& b) const {
    if (b.page >= pages_.size()) return 0;
    const Page& page = pages_[b.page];
    return std::max(page.starts.Highest(static_cast<std::uint32_t>(b.offset) + b.size, last),
                    page.ends.Highest(b.offset, last));
}

std::uint16_t FreeListIndex::FirstFit(std::uint16_t size) const {
    if (largest_.empty() || largest_[1] < size) return 0;
    std::uint32_t node = 1;
    while (node < leaves_) node = largest_[2 * node] >= size ? 2 * node : 2 * node + 1;
    return static_cast<std::uint16_t>(node - leaves_ + 1);
}

void FreeListIndex::GrowTree(std::uint16_t entry) {
    std::uint32_t leaves = std::max<std::uint32_t>(leaves_, 16);
    while (leaves < entry) leaves *= 2;
    std::vector<std::uint16_t> grown(2 * leaves, 0);
    std::copy(largest_.begin() + leaves_, largest_.end(), grown.begin() + leaves);
    for (std::uint32_t node = leaves - 1; node >= 1; --node) {
        grown[node] = std::max(grown[2 * node], grown[2 * node + 1]);
    }
    largest_.swap(grown);
    leaves_ = leaves;
}

void FreeListIndex::SetSize(std::uint16_t entry, std::uint16_t size) {
    if (entry > leaves_) GrowTree(entry);
    std::uint32_t node = leaves_ + entry - 1;
    largest_[node] = size;
    for (node /= 2; node >= 1; node /= 2) {
        std::uint16_t grown = std::max(largest_[2 * node], largest_[2 * node + 1]);
        if (largest_[node] == grown) break;
        largest_[node] = grown;
    }
}

}  // namespace emsheap
