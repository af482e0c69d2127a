/*
 * Exercises the arena's rounding, first-fit reuse, merging and two run-time stops. One arena
 * serves the whole process, so tests that allocate in it free what they took and compare with the
 * free bytes at their start. The stops end the process and therefore run in a child.
 */
#include "platform/rts/heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "testing/child_process.h"

namespace {

using testing_support::RunInChild;

TEST(Heap, AllocationRoundsToGranulesAndFreeingGivesItAllBack) {
    std::size_t before = rts::MemAvail();
    void* a = nullptr;
    void* b = nullptr;
    rts::GetMem(a, 1);
    rts::GetMem(b, 9);
    ASSERT_NE(a, nullptr);
    // Size 1 takes 8 bytes, so b follows 8 bytes later; its own 9 take 16.
    EXPECT_EQ(static_cast<char*>(b) - static_cast<char*>(a), 8);
    EXPECT_EQ(rts::MemAvail(), before - 8 - 16);
    std::memset(b, 0x5A, 9);
    rts::FreeMem(a, 1);
    EXPECT_EQ(a, nullptr);
    rts::FreeMem(b, 9);
    EXPECT_EQ(rts::MemAvail(), before);
    EXPECT_EQ(rts::MaxAvail(), before);  // merged back into one block
}

TEST(Heap, FirstFitReusesTheLowestHoleAndLargestBlockTracksFragments) {
    std::size_t total = rts::MemAvail();
    std::vector<void*> blocks(4, nullptr);
    for (auto& p : blocks) rts::GetMem(p, 64);
    rts::FreeMem(blocks[1], 64);
    rts::FreeMem(blocks[2], 64);  // merges with the hole before it
    void* p = nullptr;
    rts::GetMem(p, 100);  // fits the 128-byte hole
    EXPECT_EQ(p, static_cast<char*>(blocks[0]) + 64);
    // The 100 bytes round to 104 and leave a 24-byte hole, so the untouched tail is still the
    // largest block.
    EXPECT_EQ(rts::MaxAvail(), total - 4 * 64);
    rts::FreeMem(p, 100);
    rts::FreeMem(blocks[0], 64);
    rts::FreeMem(blocks[3], 64);
    EXPECT_EQ(rts::MemAvail(), total);
}

TEST(Heap, SizeZeroAllocatesNothing) {
    std::size_t before = rts::MemAvail();
    void* p = reinterpret_cast<void*>(1);
    rts::GetMem(p, 0);
    EXPECT_EQ(p, nullptr);
    EXPECT_EQ(rts::MemAvail(), before);
}

TEST(Heap, ExhaustionIsRunError203) {
    auto result = RunInChild([] {
        void* p = nullptr;
        // Each call takes 65536 bytes; a wholly free arena serves 152 of them and stops at the
        // 153rd.
        for (;;) rts::GetMem(p, 65535);
        return 0;
    });
    EXPECT_EQ(result.exitCode, 203);
    EXPECT_EQ(result.output.rfind("Runtime error 203 at ", 0), 0u) << result.output;
}

TEST(Heap, FreeingTwiceIsRunError204) {
    auto result = RunInChild([] {
        void* p = nullptr;
        rts::GetMem(p, 32);
        // FreeMem sets p to null, so q keeps the address for the second call, which finds it
        // inside a free block.
        void* q = p;
        rts::FreeMem(p, 32);
        rts::FreeMem(q, 32);
        return 0;
    });
    EXPECT_EQ(result.exitCode, 204);
}

}  // namespace
