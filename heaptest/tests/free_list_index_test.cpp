#include "heaptest/emsheap/internal/free_list_index.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using emsheap::EmsFreeEntry;
using emsheap::FreeListIndex;

// The answers by a scan of the list, as the index must give them.
std::uint16_t ScannedLastTouching(const std::vector<EmsFreeEntry>& list, std::uint16_t last, const EmsFreeEntry& b) {
    std::uint16_t found = 0;
    for (std::uint16_t j = 1; j <= last; ++j) {
        const EmsFreeEntry& e = list[j - 1];
        if (e.page == b.page && (e.offset == b.offset + b.size || e.offset + e.size == b.offset)) found = j;
    }
    return found;
}

std::uint16_t ScannedFirstFit(const std::vector<EmsFreeEntry>& list, std::uint16_t size) {
    for (std::uint16_t j = 1; j <= list.size(); ++j) {
        if (list[j - 1].size >= size) return j;
    }
    return 0;
}

// Entries added, replaced, dropped and moved at random over few pages and
// offsets, so that places are shared by several entries and probe runs
// collide; every answer is checked against a scan. First fit is asked at
// random gaps, so that the sizes changed in between are few or many.
TEST(FreeListIndex, AnswersAsAScanOfTheListDoes) {
    constexpr std::uint16_t MaxEntries = 300;
    std::mt19937 random(7);
    auto pick = [&](int n) { return static_cast<std::uint16_t>(random() % n); };
    FreeListIndex index;
    index.Reset();
    std::vector<EmsFreeEntry> list;
    for (int step = 0; step < 100000; ++step) {
        EmsFreeEntry e{pick(3), static_cast<std::uint16_t>(16 * pick(40)),
                       static_cast<std::uint16_t>(16 * (1 + pick(8)))};
        // Adds outnumber drops, so that the list fills up to its limit and
        // stays near it.
        int action = pick(6);
        auto anyEntry = [&] { return static_cast<std::uint16_t>(1 + pick(static_cast<int>(list.size()))); };
        if (action <= 2 && list.size() < MaxEntries) {
            list.push_back(e);
            index.Add(static_cast<std::uint16_t>(list.size()), e);
        } else if (action == 3 && !list.empty()) {
            // An entry grows or shrinks where it starts, or takes another place.
            std::uint16_t j = anyEntry();
            if (pick(2) == 0) e = {list[j - 1].page, list[j - 1].offset, e.size};
            list[j - 1] = e;
            index.Change(j, e);
        } else if (action == 4 && !list.empty()) {
            // The last entry takes the place of a dropped one, as the list does.
            std::uint16_t j = anyEntry();
            auto last = static_cast<std::uint16_t>(list.size());
            if (j == last) {
                index.Remove(j);
            } else {
                index.Replace(j, last);
            }
            list[j - 1] = list.back();
            list.pop_back();
        } else if (!list.empty()) {
            index.Remove(static_cast<std::uint16_t>(list.size()));
            list.pop_back();
        }
        std::uint16_t last = list.empty() ? 0 : static_cast<std::uint16_t>(pick(static_cast<int>(list.size())) + 1);
        ASSERT_EQ(index.LastTouching(last, e), ScannedLastTouching(list, last, e)) << "step " << step;
        if (pick(24) != 0) continue;
        std::uint16_t size = static_cast<std::uint16_t>(16 * (1 + pick(9)));
        ASSERT_EQ(index.FirstFit(size), ScannedFirstFit(list, size)) << "step " << step;
    }
}

}  // namespace
