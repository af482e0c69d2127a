/*
 * Holds the EMS heap to exact pages, offsets, free-list entries and error codes. The fixture
 * starts each test with a closed heap on a newly installed driver and with halting off; the test
 * then opens the heap with its own sizes and reads the state back. Space comes from the first free
 * entry large enough, then from the fill position of the current page, then from a new page, and
 * the expected offsets follow from that order. A model made of plain scans checks the same rules
 * over 20000 random steps, and child processes check how a program ends.
 */
#include "heaptest/emsheap/ems_heap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "platform/ems/ems.h"
#include "platform/rts/exit.h"
#include "platform/rts/heap.h"
#include "testing/child_process.h"

namespace {

using namespace emsheap;

class EmsHeapTest : public ::testing::Test {
protected:
    void SetUp() override { Start(2048); }
    void TearDown() override { EmsHeapClose(); }

    static void Start(std::uint32_t poolPages) {
        // Tests call this again to change the pool, so an open heap must give back its pages
        // before its driver is replaced.
        EmsHeapClose();
        ems::InstallDriver({.installed = true, .poolPages = poolPages});
        EmsHeapStart();
        // With halting off, a failed call only leaves its code for EmsError, and the test goes on.
        SetEmsHaltOnError(false);
    }

    static BlockPtr Get(std::uint16_t size) {
        BlockPtr p = 0;
        EmsGetBlock(p, size);
        return p;
    }

    // p is a copy: an accepted free sets it to 0 here, while the caller's own value stays as it
    // was.
    static void Free(BlockPtr p, std::uint16_t size) {
        EmsFreeBlock(p, size);
        EXPECT_EQ(p, 0u) << "free refused with error " << EmsError();
    }

    static std::vector<std::vector<int>> Entries() {
        std::vector<std::vector<int>> list;
        // Entries are numbered from 1, and their order matters to the tests because the search for
        // space follows it.
        for (std::uint16_t i = 1; i <= FreeCount(); ++i) {
            EmsFreeEntry e = FreeEntryAt(i);
            list.push_back({e.page, e.offset, e.size});
        }
        return list;
    }
};

// 10000000 / 16384 is about 610.35, so 611 pages are taken. The list uses up page 0, with room for
// 2730 entries of 6 bytes, which leaves 610 * 16384 = 9994240 bytes for blocks.
TEST_F(EmsHeapTest, TenMillionBytesOpenWithAFullListPage) {
    std::uint16_t freePages = 0;
    std::uint16_t total = 0;
    EmsHeapOpen(10000000, 16384);
    ASSERT_TRUE(EmsActive());
    const EmsHeapState& s = EmsHeap();
    EXPECT_EQ(s.pagesLeft, 611);
    EXPECT_EQ(s.maxFreeEntries, 2730);
    EXPECT_EQ(s.fillPos, 16384);
    EXPECT_EQ(EmsFreeBytes(), 9994240u);
    EXPECT_EQ(EmsLargestBlock(), 16384u);
    ASSERT_EQ(ems::GetUnallocatedPages(freePages, total), ems::StatusOk);
    EXPECT_EQ(freePages, 2048 - 611);

    EXPECT_EQ(Get(10), MakeEmsPtr(1, 0));
    EXPECT_EQ(FreeCount(), 0);  // the empty rest of page 0 makes no entry
    EXPECT_EQ(EmsError(), 0);

    EmsHeapClose();
    EXPECT_FALSE(EmsActive());
    ASSERT_EQ(ems::GetUnallocatedPages(freePages, total), ems::StatusOk);
    EXPECT_EQ(freePages, 2048);
}

// The request for 611 pages is cut down to the 20 in the pool. With an empty pool the heap stays
// closed and the error code is set.
TEST_F(EmsHeapTest, OpenTakesWhatTheDriverHasLeftOrFailsWithError1) {
    Start(20);
    EmsHeapOpen(10000000, 16384);
    EXPECT_EQ(EmsHeap().pagesLeft, 20);
    EmsHeapOpen(16384, 16);  // already open: nothing
    EXPECT_EQ(EmsHeap().pagesLeft, 20);

    Start(0);
    EmsHeapOpen(10000000, 16384);
    EXPECT_FALSE(EmsActive());
    EXPECT_EQ(EmsError(), EmsErrorAllocate);
}

TEST_F(EmsHeapTest, WithoutDriverEverythingGoesToTheRunTimeHeap) {
    EmsHeapClose();
    ems::InstallDriver({.installed = false});
    EmsHeapStart();
    EmsHeapOpen(10000000, 16384);
    EXPECT_FALSE(EmsActive());
    EXPECT_EQ(EmsError(), 0);

    std::size_t before = rts::MemAvail();
    EXPECT_EQ(EmsFreeBytes(), before);
    EXPECT_EQ(EmsLargestBlock(), rts::MaxAvail());
    BlockPtr p = Get(100);
    ASSERT_NE(p, 0u);
    // Without EMS the block pointer is a plain address that can be written directly, and EmsDeref
    // has no page to map for it.
    std::memset(reinterpret_cast<void*>(p), 0x7E, 100);
    EXPECT_EQ(EmsFreeBytes(), before - 104);  // the run-time heap rounds to 8 bytes
    EXPECT_EQ(EmsDeref(static_cast<EmsPtr>(p)), nullptr);
    Free(p, 100);
    EXPECT_EQ(EmsFreeBytes(), before);
    EXPECT_EQ(FreeCount(), 0);
}

TEST_F(EmsHeapTest, BlockThatDoesNotFitStartsANewPageAndTheRestIsUsedFirst) {
    EmsHeapOpen(5 * 16384, 60);
    ASSERT_EQ(EmsHeap().fillPos, 62);
    // The list ends at 62, so this block moves the fill position to 16062. The 322 bytes behind it
    // are too few for the next request of 1000, which goes to page 1 and leaves them as an entry.
    EXPECT_EQ(Get(16000), MakeEmsPtr(0, 62));
    EXPECT_EQ(Get(1000), MakeEmsPtr(1, 0));
    EXPECT_EQ(Entries(), (std::vector<std::vector<int>>{{0, 16062, 322}}));
    // Three unused pages, 15384 bytes of page 1 and the entry of 322 bytes make 64858.
    EXPECT_EQ(EmsFreeBytes(), 4u * 16384 - 1000 + 322);

    EXPECT_EQ(Get(300), MakeEmsPtr(0, 16062));
    EXPECT_EQ(Entries(), (std::vector<std::vector<int>>{{0, 16362, 22}}));
    EXPECT_EQ(Get(22), MakeEmsPtr(0, 16362));  // an exact fit drops the entry
    EXPECT_EQ(FreeCount(), 0);
    // Page 1 has only 15384 bytes left, so a whole page has to come from page 2.
    EXPECT_EQ(Get(16384), MakeEmsPtr(2, 0));
    EXPECT_EQ(EmsHeap().fillPos, 16384);
}

// Space that ends at the fill position needs no entry: freeing c takes the position from 662 back
// to 362. Block a ends at 162, below the position, so it does need one.
TEST_F(EmsHeapTest, FreeingAtTheFillPositionMovesItBack) {
    EmsHeapOpen(5 * 16384, 60);
    BlockPtr a = Get(100);
    BlockPtr b = Get(200);
    BlockPtr c = Get(300);
    ASSERT_EQ(EmsHeap().fillPos, 662);
    Free(c, 300);
    EXPECT_EQ(EmsHeap().fillPos, 362);
    EXPECT_EQ(FreeCount(), 0);
    Free(a, 100);
    EXPECT_EQ(Entries(), (std::vector<std::vector<int>>{{0, 62, 100}}));
    Free(b, 200);  // touches a and ends at the fill position: all goes back
    EXPECT_EQ(EmsHeap().fillPos, 62);
    EXPECT_EQ(FreeCount(), 0);
    EXPECT_EQ(EmsFreeBytes(), 5u * 16384 - 62);
}

TEST_F(EmsHeapTest, TouchingBlocksMergeAndTheGrownEntryMovesToTheEnd) {
    EmsHeapOpen(4 * 16384, 60);
    std::vector<BlockPtr> block;
    for (int i = 0; i < 7; ++i) block.push_back(Get(100));  // at 62, 162, ..., 662
    Free(block[0], 100);
    Free(block[2], 100);
    Free(block[4], 100);
    EXPECT_EQ(Entries(), (std::vector<std::vector<int>>{{0, 62, 100}, {0, 262, 100}, {0, 462, 100}}));
    // Block 1 touches the entry of block 2 first (scanning down from the end),
    // then the grown entry touches block 0's.
    Free(block[1], 100);
    EXPECT_EQ(Entries(), (std::vector<std::vector<int>>{{0, 462, 100}, {0, 62, 300}}));
    // First fit follows that order.
    EXPECT_EQ(Get(50), MakeEmsPtr(0, 462));
    EXPECT_EQ(Get(50), MakeEmsPtr(0, 512));
    // The two requests before used up the entry at 462, so the last entry moved into its place and
    // is now the first to fit.
    EXPECT_EQ(Get(50), MakeEmsPtr(0, 62));
    EXPECT_EQ(Entries(), (std::vector<std::vector<int>>{{0, 112, 250}}));
}

// The list kept as the heap's algorithm describes it, by plain scans: every
// entry written where the heap writes it, so that the bytes of the list in
// page 0, stale ones beyond FreeCount included, can be held to it.
struct ScannedHeap {
    std::vector<EmsFreeEntry> list;
    std::uint16_t count = 0;
    std::uint16_t curPage = 0;
    std::uint16_t fillPos = 0;
    std::uint16_t pagesLeft = 0;

    static bool Touch(const EmsFreeEntry& e, const EmsFreeEntry& b) {
        return e.page == b.page && (e.offset == b.offset + b.size || e.offset + e.size == b.offset);
    }
    // Appends b and scans down from the entry before it. A touching entry is joined with b, the
    // last other entry fills its gap, b goes to the end and the scan starts over, since the grown
    // b may touch an entry already passed. Slots beyond count keep their old bytes on purpose,
    // because the test compares them too. Room is not checked: list must be large enough.
    void Add(EmsFreeEntry b) {
        if (b.size == 0) return;
        list[count++] = b;
        for (std::uint16_t j = count - 1; j >= 1; --j) {
            EmsFreeEntry& e = list[j - 1];
            if (!Touch(e, b)) continue;
            b = {b.page, std::min(e.offset, b.offset), static_cast<std::uint16_t>(e.size + b.size)};
            --count;
            list[j - 1] = list[count - 1];
            list[count - 1] = b;
            // The loop's own --j turns this into count - 1, so the next entry compared is the one
            // just before b.
            j = count;
        }
        // b is the last entry at this point, so lowering count is enough to drop it.
        if (b.page == curPage && b.offset + b.size == fillPos) {
            fillPos = static_cast<std::uint16_t>(fillPos - b.size);
            --count;
        }
    }
    // Takes sizes from 1 to EmsPageSize and returns 0 when no space is left. Free entries are
    // tried in list order before the fill position, and a new page comes last.
    EmsPtr Get(std::uint16_t size) {
        for (std::uint16_t i = 1; i <= count; ++i) {
            EmsFreeEntry& e = list[i - 1];
            if (e.size < size) continue;
            EmsPtr p = MakeEmsPtr(e.page, e.offset);
            if (e.size > size) {
                // The front of the entry is handed out; the rest keeps its place in the list, so
                // the search order does not change.
                e = {e.page, static_cast<std::uint16_t>(e.offset + size), static_cast<std::uint16_t>(e.size - size)};
            } else {
                list[i - 1] = list[--count];
            }
            return p;
        }
        if (EmsPageSize - fillPos >= size) {
            fillPos = static_cast<std::uint16_t>(fillPos + size);
            return MakeEmsPtr(curPage, static_cast<std::uint16_t>(fillPos - size));
        }
        // pagesLeft includes the page being filled, so 1 means that there is no further page.
        if (pagesLeft <= 1) return 0;
        // This has to happen before curPage moves on, because the rest lies on the old page. It
        // ends at the page's end, not at fillPos, so Add keeps it as an entry instead of giving it
        // back.
        Add({curPage, fillPos, static_cast<std::uint16_t>(EmsPageSize - fillPos)});
        ++curPage;
        --pagesLeft;
        fillPos = size;
        return MakeEmsPtr(curPage, 0);
    }
};

// Random gets and frees of small and large blocks on a few pages, so that
// blocks split entries, fit them exactly, merge in chains and give space back
// to the fill position; each step must leave the same blocks, the same state
// and the same bytes in page 0 as the scans do.
TEST_F(EmsHeapTest, FreeListBytesFollowTheScannedAlgorithm) {
    constexpr std::uint16_t Pages = 12;
    constexpr std::uint32_t ListBytes = 6000;
    EmsHeapOpen(Pages * EmsPageSize, ListBytes);
    // The model's list starts as zeros and is compared with page 0 in full, unused entries
    // included, from the first step on.
    ScannedHeap model{std::vector<EmsFreeEntry>(ListBytes / FreeEntryBytes), 0, 0, EmsHeap().fillPos, Pages};
    // The fixed seed repeats the same steps in every run, so a reported step number can be reached
    // again.
    std::mt19937 random(11);
    std::vector<std::pair<BlockPtr, std::uint16_t>> held;
    for (int step = 0; step < 20000; ++step) {
        bool get = held.empty() || random() % 100 < 52;
        if (get) {
            // One request in eight may be as large as a page, which forces page changes; the
            // others stay at 700 bytes or less and split entries.
            auto size = static_cast<std::uint16_t>(random() % 8 == 0 ? 1 + random() % EmsPageSize : 1 + random() % 700);
            BlockPtr p = Get(size);
            ASSERT_EQ(p, model.Get(size)) << "step " << step;
            if (p != 0) held.emplace_back(p, size);
        } else {
            std::size_t k = random() % held.size();
            // Both values are copied out before the last pair overwrites this slot.
            auto [p, size] = held[k];
            held[k] = held.back();
            held.pop_back();
            model.Add({PageOf(static_cast<EmsPtr>(p)), OffsetOf(static_cast<EmsPtr>(p)), size});
            Free(p, size);
        }
        ASSERT_EQ(FreeCount(), model.count) << "step " << step;
        ASSERT_EQ(EmsHeap().curPage, model.curPage) << "step " << step;
        ASSERT_EQ(EmsHeap().fillPos, model.fillPos) << "step " << step;
        const unsigned char* bytes = EmsDeref(MakeEmsPtr(0, FreeListOffset));
        // All 1000 entries are compared, whatever FreeCount is, so an entry written to the wrong
        // slot shows up even beyond the end of the list.
        ASSERT_EQ(std::memcmp(bytes, model.list.data(), model.list.size() * FreeEntryBytes), 0) << "step " << step;
    }
}

TEST_F(EmsHeapTest, BlocksOnDifferentPagesNeverMerge) {
    EmsHeapOpen(4 * 16384, 60);
    BlockPtr end0 = Get(16322);  // fills page 0 to its end
    BlockPtr start1 = Get(100);
    // Keeps start1 away from the fill position; without this block, freeing start1 would move the
    // position back and make no entry.
    Get(100);
    Free(end0, 16322);
    Free(start1, 100);
    EXPECT_EQ(Entries(), (std::vector<std::vector<int>>{{0, 62, 16322}, {1, 0, 100}}));
}

TEST_F(EmsHeapTest, SizeZeroOrAbovePageIsError4) {
    EmsHeapOpen(10000000, 16384);
    for (std::uint16_t size : {0, 16385, 65535}) {
        // A start value other than 0 shows that a refused request clears the pointer.
        BlockPtr p = 12345;
        EmsGetBlock(p, size);
        EXPECT_EQ(p, 0u) << size;
        EXPECT_EQ(EmsError(), EmsErrorSize) << size;
    }
}

TEST_F(EmsHeapTest, NoPageLeftIsError3) {
    EmsHeapOpen(2 * 16384, 16384);
    // Page 0 is full of list, so this block takes the only page there is for blocks.
    EXPECT_EQ(Get(16384), MakeEmsPtr(1, 0));
    BlockPtr p = 99;
    EmsGetBlock(p, 1);
    EXPECT_EQ(p, 0u);
    EXPECT_EQ(EmsError(), EmsErrorNoPage);
    EXPECT_EQ(EmsLargestBlock(), 0u);
}

TEST_F(EmsHeapTest, FullFreeListIsError5) {
    EmsHeapOpen(4 * 16384, 12);  // room for two entries
    ASSERT_EQ(EmsHeap().maxFreeEntries, 2);
    std::vector<BlockPtr> block;
    for (int i = 0; i < 6; ++i) block.push_back(Get(10));
    // Blocks 0, 2 and 4 are kept apart by held blocks, and block 5 lies before the fill position.
    // None of them can merge or go back to it, so the third free needs an entry that the list has
    // no room for.
    Free(block[0], 10);
    Free(block[2], 10);
    BlockPtr third = block[4];
    EmsFreeBlock(third, 10);
    EXPECT_EQ(third, block[4]);
    EXPECT_EQ(EmsError(), EmsErrorListFull);
    EXPECT_EQ(FreeCount(), 2);
    // A block that does not fit the rest of the page cannot give the rest back:
    // it is refused rather than handed out with the rest lost.
    BlockPtr big = 7;
    EmsGetBlock(big, 16384);
    EXPECT_EQ(big, 0u);
    EXPECT_EQ(EmsHeap().curPage, 0);
}

TEST_F(EmsHeapTest, BadFreesAreError6AndLeaveThePointer) {
    EmsHeapOpen(4 * 16384, 60);
    // 62 + 16322 = 16384: page 0 is filled exactly, so moving to page 1 leaves no entry and the
    // list is empty for the checks below.
    Get(16322);
    Get(1000);  // page 1 is being filled up to 1000
    struct Case {
        EmsPtr p;
        std::uint16_t size;
        const char* what;
    };
    // Each case breaks a limit: 16300 + 100 passes the page size of 16384, offset 10 lies below 62
    // where the list ends, and 900 + 200 passes the fill position of 1000.
    const Case cases[] = {
        {MakeEmsPtr(2, 0), 10, "page beyond the page being filled"},
        {MakeEmsPtr(0, 16385), 0, "offset above the page"},
        {MakeEmsPtr(1, 0), 16385, "size above the page"},
        {0, 10, "nil"},
        {MakeEmsPtr(0, 16300), 100, "crossing the end of the page"},
        {MakeEmsPtr(0, 10), 10, "inside the free list"},
        {MakeEmsPtr(1, 900), 200, "reaching into the never-used part"},
    };
    for (const Case& c : cases) {
        BlockPtr p = c.p;
        EmsFreeBlock(p, c.size);
        EXPECT_EQ(p, c.p) << c.what;
        EXPECT_EQ(EmsError(), EmsErrorBadFree) << c.what;
        EXPECT_EQ(FreeCount(), 0) << c.what;
    }
}

TEST_F(EmsHeapTest, FifthPageTakesTheLeastRecentlyUsedSlot) {
    EmsHeapOpen(10000000, 16384);
    std::vector<EmsPtr> page;
    // Every block is a whole page, so page[i] points to the start of page i + 1.
    for (int i = 0; i < 6; ++i) page.push_back(static_cast<EmsPtr>(Get(16384)));  // pages 1..6
    for (int i = 0; i < 4; ++i) {
        unsigned char* at = EmsDeref(page[i]);
        ASSERT_NE(at, nullptr);
        // Each page gets its own byte, so a wrong mapping later shows in the contents. The address
        // is used at once, as it holds only while the page keeps its slot.
        std::memset(at, 0x10 + i, 16384);
    }
    std::uint64_t calls = ems::DriverCalls();
    unsigned char* fifth = EmsDeref(page[4]);
    EXPECT_EQ(ems::DriverCalls(), calls + 1);
    EXPECT_EQ(EmsHeap().slots[0].page, 5);  // page 1's slot
    EXPECT_EQ(fifth, ems::SegmentAddress(EmsHeap().pageFrame));
    EXPECT_EQ(fifth[0], 0);  // page 5 itself, not page 1's bytes

    // Page 1 came back into the slot least recently used then: page 2's.
    unsigned char* first = EmsDeref(page[0]);
    EXPECT_EQ(EmsHeap().slots[1].page, 1);
    EXPECT_EQ(first[16383], 0x10);  // its bytes were kept
    calls = ems::DriverCalls();
    EXPECT_EQ(EmsDeref(page[0] + 5), EmsDeref(page[0]) + 5);  // mapped: no driver call
    EXPECT_EQ(ems::DriverCalls(), calls);
}

TEST_F(EmsHeapTest, UseCounterWrapClearsEveryStamp) {
    EmsHeapOpen(10000000, 16384);
    std::vector<EmsPtr> page;
    for (int i = 0; i < 5; ++i) page.push_back(static_cast<EmsPtr>(Get(16384)));  // pages 1..5
    for (int i = 0; i < 4; ++i) EmsDeref(page[i]);  // stamps 1..4
    while (EmsHeap().useCounter != 0xFFFF) EmsDeref(page[3]);
    // Without the clearing, page 4's stamp of 0xFFFF would look newer than every use after the
    // wrap.
    EmsDeref(page[2]);  // the counter wraps to 0: every stamp is 0
    EXPECT_EQ(EmsHeap().useCounter, 0);
    for (const PageSlot& s : EmsHeap().slots) EXPECT_EQ(s.stamp, 0);
    EmsDeref(page[0]);  // slot 0 gets stamp 1
    // Slots 1 to 3 all have stamp 0 now, and the tie goes to slot 1.
    EmsDeref(page[4]);  // the lowest-numbered slot of stamp 0
    EXPECT_EQ(EmsHeap().slots[1].page, 5);
}

TEST_F(EmsHeapTest, NilAndUnmappablePages) {
    EmsHeapOpen(10000000, 16384);
    std::uint64_t calls = ems::DriverCalls();
    EXPECT_EQ(EmsDeref(0), nullptr);
    EXPECT_EQ(ems::DriverCalls(), calls);
    EXPECT_EQ(EmsError(), 0);
    // The handle's 611 pages are numbered 0 to 610.
    EXPECT_EQ(EmsDeref(MakeEmsPtr(611, 0)), nullptr);  // beyond the handle's pages
    EXPECT_EQ(EmsError(), EmsErrorMap);
}

TEST_F(EmsHeapTest, HaltOnErrorWritesTheCodeAndExitActionReleasesPages) {
    struct Ending {
        const char* name;
        void (*end)();
        int exitCode;
        const char* output;
    };
    const Ending endings[] = {
        {"EMS heap error",
         [] {
             BlockPtr p = 0;
             EmsGetBlock(p, 0);
         },
         1, "EMS heap error 4\r\nfree 100\r\n"},
        {"normal end", [] {}, 0, "free 100\r\n"},
        {"run-time stop", [] { rts::RunErrorAt(rts::HeapOverflowError, nullptr); }, 203,
         "free 100\r\nRuntime error 203 at 0000:0000.\r\n"},
    };
    for (const Ending& e : endings) {
        // Each ending stops the whole process, so it runs in a child whose exit code and output
        // are compared.
        auto result = testing_support::RunInChild([&e] {
            ems::InstallDriver({.installed = true, .poolPages = 100});
            // Added before EmsHeapStart so that it runs after the heap's own exit action. It must
            // then find all 100 pages back in the pool, though the heap took them.
            rts::AddExitAction([] {
                std::uint16_t freePages = 0;
                std::uint16_t total = 0;
                if (ems::GetUnallocatedPages(freePages, total) != ems::StatusOk) std::printf("no driver\r\n");
                std::printf("free %u\r\n", freePages);
            });
            EmsHeapStart();
            SetEmsHaltOnError(true);
            EmsHeapOpen(10000000, 16384);
            // Exit code 9 matches none of the expected ones, so a heap that did not open fails the
            // test.
            if (!EmsActive()) return 9;
            e.end();
            return 0;
        });
        EXPECT_EQ(result.exitCode, e.exitCode) << e.name;
        EXPECT_EQ(result.output, e.output) << e.name;
    }
}

}  // namespace
