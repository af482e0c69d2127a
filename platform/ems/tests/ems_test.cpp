/*
 * Drives the expanded-memory driver through its public functions: a test allocates a handle, maps
 * logical pages into windows, writes through the windows' host addresses and checks where the
 * bytes turn up. The driver is one object for the whole process, so the fixture installs it afresh
 * before each test, which drops handles, window contents and counters. The tests follow a page
 * through private window copies, shared slots and the pool, and compare system call counts to pin
 * down which steps must stay free of them. The settings test stands apart: it reads the
 * environment and installs nothing.
 */
#include "platform/ems/ems.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

class EmsDriver : public ::testing::Test {
protected:
    // Eight pages are twice the number of windows, so a test can turn over every window and still
    // use up the whole pool.
    void SetUp() override { ems::InstallDriver({.installed = true, .poolPages = 8}); }

    // Finding the address raises the count of driver calls but not of system calls, so it can be
    // used between two readings of SystemCalls(). The address stays the same across mappings; only
    // what it shows changes.
    static unsigned char* Window(int physicalPage) {
        std::uint16_t segment = 0;
        EXPECT_EQ(ems::GetPageFrame(segment), ems::StatusOk);
        return ems::SegmentAddress(segment) + physicalPage * ems::PageBytes;
    }

    // A failed allocation is reported without ending the test and gives handle 0, which MapPage
    // and ReleasePages refuse.
    static std::uint16_t Allocate(std::uint16_t pages) {
        std::uint16_t handle = 0;
        EXPECT_EQ(ems::AllocatePages(pages, handle), ems::StatusOk);
        return handle;
    }
};

TEST_F(EmsDriver, PageMappedInTwoWindowsShowsOneContent) {
    std::uint16_t handle = Allocate(3);
    ASSERT_EQ(ems::MapPage(0, 2, handle), ems::StatusOk);
    // Window 0 held a private copy until now. This mapping sends the copy to the pool, loads it
    // into a shared slot and maps that slot into both windows.
    ASSERT_EQ(ems::MapPage(3, 2, handle), ems::StatusOk);
    Window(0)[100] = 0x5A;
    EXPECT_EQ(Window(3)[100], 0x5A);
    Window(3)[ems::PageBytes - 1] = 0xA5;
    EXPECT_EQ(Window(0)[ems::PageBytes - 1], 0xA5);
}

TEST_F(EmsDriver, TwoWindowsOnOnePageStayOneAfterEitherMoves) {
    std::uint16_t handle = Allocate(3);
    ASSERT_EQ(ems::MapPage(0, 1, handle), ems::StatusOk);
    Window(0)[7] = 0x31;  // written while window 0 alone shows the page
    // Byte 7 exists only in window 0's copy at this point, so it has to travel through the pool
    // into the slot to be seen in window 2.
    ASSERT_EQ(ems::MapPage(2, 1, handle), ems::StatusOk);
    EXPECT_EQ(Window(2)[7], 0x31);
    Window(2)[8] = 0x32;
    EXPECT_EQ(Window(0)[8], 0x32);

    // Window 0 moves on; window 2 still shows the page and still writes it.
    ASSERT_EQ(ems::MapPage(0, 0, handle), ems::StatusOk);
    EXPECT_EQ(Window(0)[7], 0);
    Window(2)[9] = 0x33;
    // Window 2 is still on the shared slot, so window 1 joins that slot directly, and byte 9 is
    // there without passing through the pool.
    ASSERT_EQ(ems::MapPage(1, 1, handle), ems::StatusOk);
    EXPECT_EQ(Window(1)[7], 0x31);
    EXPECT_EQ(Window(1)[9], 0x33);
    Window(1)[10] = 0x34;
    EXPECT_EQ(Window(2)[10], 0x34);

    // Both move on; the page's bytes come back wherever it is mapped next.
    ASSERT_EQ(ems::MapPage(1, 2, handle), ems::StatusOk);
    // Window 2 is the last to show logical page 1, so only now does the slot's content go back to
    // the pool. Window 1's move before it wrote nothing back.
    ASSERT_EQ(ems::MapPage(2, 2, handle), ems::StatusOk);
    ASSERT_EQ(ems::MapPage(3, 1, handle), ems::StatusOk);
    for (int at : {7, 8, 9, 10}) EXPECT_EQ(Window(3)[at], 0x31 + at - 7) << at;
}

TEST_F(EmsDriver, ReleaseAndReinstallWriteNothingBack) {
    std::uint16_t first = Allocate(2);
    ASSERT_EQ(ems::MapPage(0, 0, first), ems::StatusOk);
    ASSERT_EQ(ems::MapPage(1, 1, first), ems::StatusOk);
    // Gives the release both kinds of window: window 0 has a private copy, windows 1 and 2 share a
    // slot.
    ASSERT_EQ(ems::MapPage(2, 1, first), ems::StatusOk);
    std::memset(Window(0), 0xEE, ems::PageBytes);
    std::memset(Window(1), 0xDD, ems::PageBytes);
    ASSERT_EQ(ems::ReleasePages(first), ems::StatusOk);

    // The new handle gets the same pool pages; the windows that showed them
    // are given other pages, and nothing of the old bytes reaches the pool.
    std::uint16_t second = Allocate(4);
    ASSERT_EQ(ems::MapPage(3, 0, second), ems::StatusOk);
    Window(3)[0] = 0x11;
    // The windows get logical pages 2, 3 and 2. Had window 0 still counted as showing its released
    // page, its 0xEE bytes would be written to the pool here, over a page the new handle owns.
    for (std::uint8_t window : {0, 1, 2}) ASSERT_EQ(ems::MapPage(window, 2 + window % 2, second), ems::StatusOk);
    for (std::uint16_t page : {0, 1}) {
        ASSERT_EQ(ems::MapPage(0, page, second), ems::StatusOk);
        // The release put pool pages 0 and 1 back in that order and allocation takes from the end,
        // so logical page 0 is now pool page 1 and logical page 1 is pool page 0. Both old fills
        // are thus checked for.
        EXPECT_EQ(Window(0)[0], page == 0 ? 0x11 : 0) << "page " << page;
        EXPECT_EQ(Window(0)[ems::PageBytes - 1], 0) << "page " << page;
    }

    // Window 0 is showing a page when the driver is replaced, so a write back during the
    // installation would leave 0xCC in the new pool.
    std::memset(Window(0), 0xCC, ems::PageBytes);
    ems::InstallDriver({.installed = true, .poolPages = 8});
    std::uint16_t third = Allocate(8);
    for (std::uint16_t page = 0; page < 8; ++page) {
        ASSERT_EQ(ems::MapPage(page % 4, page, third), ems::StatusOk);
        EXPECT_EQ(Window(page % 4)[0], 0) << "page " << page;
    }
}

TEST_F(EmsDriver, RemappingMakesNoSystemCallOnceEveryWindowIsInUse) {
    std::uint16_t handle = Allocate(8);
    // A window's first page costs a system call, which gives it private memory. These are made
    // before the count is read.
    for (std::uint8_t window = 0; window < ems::PhysicalPages; ++window) {
        ASSERT_EQ(ems::MapPage(window, window, handle), ems::StatusOk);
    }
    auto before = ems::SystemCalls();
    for (std::uint16_t page = 0; page < 8; ++page) {
        // Counting down keeps every page in one window at a time: windows 0 to 3 get pages 7, 6,
        // 5, 4 and then 3, 2, 1, 0. A page shown twice would need a shared slot and so system
        // calls.
        ASSERT_EQ(ems::MapPage(static_cast<std::uint8_t>(page % 4), 7 - page, handle), ems::StatusOk);
    }
    EXPECT_EQ(ems::SystemCalls(), before);
}

TEST_F(EmsDriver, PageKeepsItsContentWhileOthersAreMapped) {
    std::uint16_t handle = Allocate(2);
    ASSERT_EQ(ems::MapPage(1, 0, handle), ems::StatusOk);
    std::memset(Window(1), 0x11, ems::PageBytes);
    ASSERT_EQ(ems::MapPage(1, 1, handle), ems::StatusOk);
    EXPECT_EQ(Window(1)[0], 0);  // a new page starts cleared
    std::memset(Window(1), 0x22, ems::PageBytes);
    ASSERT_EQ(ems::MapPage(1, 0, handle), ems::StatusOk);
    EXPECT_EQ(Window(1)[0], 0x11);
    EXPECT_EQ(Window(1)[ems::PageBytes - 1], 0x11);
}

TEST_F(EmsDriver, MappingThePageAlreadyShownMakesNoSystemCall) {
    std::uint16_t handle = Allocate(1);
    ASSERT_EQ(ems::MapPage(2, 0, handle), ems::StatusOk);
    auto before = ems::SystemCalls();
    ASSERT_EQ(ems::MapPage(2, 0, handle), ems::StatusOk);
    EXPECT_EQ(ems::SystemCalls(), before);
}

TEST_F(EmsDriver, CountsPagesAndRefusesWhatItCannotGive) {
    std::uint16_t freePages = 0;
    std::uint16_t total = 0;
    ASSERT_EQ(ems::GetUnallocatedPages(freePages, total), ems::StatusOk);
    EXPECT_EQ(freePages, 8);
    EXPECT_EQ(total, 8);

    std::uint16_t handle = 0;
    EXPECT_EQ(ems::AllocatePages(0, handle), ems::StatusZeroPages);
    // The total is checked before the free pages: 9 exceeds the pool of 8, while the 4 asked for
    // below fit the pool but not the 3 pages left.
    EXPECT_EQ(ems::AllocatePages(9, handle), ems::StatusTooManyPagesTotal);
    std::uint16_t first = Allocate(5);
    EXPECT_EQ(ems::AllocatePages(4, handle), ems::StatusTooManyPagesFree);
    ASSERT_EQ(ems::GetUnallocatedPages(freePages, total), ems::StatusOk);
    EXPECT_EQ(freePages, 3);

    EXPECT_EQ(ems::MapPage(0, 5, first), ems::StatusLogicalPageRange);
    // The handle is checked before the physical page, so a valid one is needed to reach this
    // status.
    EXPECT_EQ(ems::MapPage(4, 0, first), ems::StatusPhysicalPageRange);
    EXPECT_EQ(ems::MapPage(0, 0, first + 1), ems::StatusInvalidHandle);
    EXPECT_EQ(ems::ReleasePages(0), ems::StatusInvalidHandle);

    ASSERT_EQ(ems::ReleasePages(first), ems::StatusOk);
    // The first release emptied the handle's entry; a second one that went through would put the
    // same pages on the free list twice.
    EXPECT_EQ(ems::ReleasePages(first), ems::StatusInvalidHandle);
    EXPECT_EQ(ems::MapPage(0, 0, first), ems::StatusInvalidHandle);
    ASSERT_EQ(ems::GetUnallocatedPages(freePages, total), ems::StatusOk);
    EXPECT_EQ(freePages, 8);
}

TEST_F(EmsDriver, ReleasedPagesComeBackCleared) {
    std::uint16_t handle = Allocate(8);
    for (std::uint16_t page = 0; page < 8; ++page) {
        // Each mapping sends the page before it to the pool, so pages 0 to 6 arrive there filled
        // with 0xEE. Page 7 is still only in the window at the release and never gets there.
        ASSERT_EQ(ems::MapPage(0, page, handle), ems::StatusOk);
        std::memset(Window(0), 0xEE, ems::PageBytes);
    }
    ASSERT_EQ(ems::ReleasePages(handle), ems::StatusOk);
    handle = Allocate(8);
    for (std::uint16_t page = 0; page < 8; ++page) {
        ASSERT_EQ(ems::MapPage(1, page, handle), ems::StatusOk);
        EXPECT_EQ(Window(1)[0], 0) << "page " << page;
        EXPECT_EQ(Window(1)[ems::PageBytes - 1], 0) << "page " << page;
    }
}

// The end of a program releases its handle: that costs no system call, and
// the pages written before it are cleared only when they are handed out again.
TEST_F(EmsDriver, ReleaseMakesNoSystemCallAndAllocationClears) {
    std::uint16_t handle = Allocate(4);
    for (std::uint16_t page = 0; page < 4; ++page) {
        // Windows 0 and 1 take turns and no page is shown twice. A shared window would have to be
        // cleared at the release, which is a system call.
        ASSERT_EQ(ems::MapPage(static_cast<std::uint8_t>(page % 2), page, handle), ems::StatusOk);
        std::memset(Window(page % 2), 0x77, ems::PageBytes);
    }
    std::uint64_t before = ems::SystemCalls();
    ASSERT_EQ(ems::ReleasePages(handle), ems::StatusOk);
    EXPECT_EQ(ems::SystemCalls(), before);

    handle = Allocate(8);
    for (std::uint16_t page = 0; page < 8; ++page) {
        ASSERT_EQ(ems::MapPage(2, page, handle), ems::StatusOk);
        EXPECT_EQ(Window(2)[0], 0) << "page " << page;
        EXPECT_EQ(Window(2)[ems::PageBytes - 1], 0) << "page " << page;
    }
    // The windows that showed released pages show the new handle's pages.
    ASSERT_EQ(ems::MapPage(0, 1, handle), ems::StatusOk);
    // Window 0 kept its memory, still full of 0x77, through the release; mapping must overwrite it
    // even for a page that the pool need not be read for.
    EXPECT_EQ(Window(0)[5], 0);
}

// A pool of several megabytes: pages far apart keep their bytes, and windows
// that showed a page twice show single pages again after the release.
TEST_F(EmsDriver, LargePoolKeepsPagesAndFreesSharedWindowsOnRelease) {
    constexpr std::uint16_t pages = 300;
    ems::InstallDriver({.installed = true, .poolPages = pages});
    std::uint16_t handle = Allocate(pages);
    for (std::uint16_t page : {0, 130, 299}) {
        ASSERT_EQ(ems::MapPage(1, page, handle), ems::StatusOk);
        // The fill values are 1, 131 and 49 (299 % 251 + 1), none of them zero, so no page can
        // pass for a cleared one.
        std::memset(Window(1), page % 251 + 1, ems::PageBytes);
    }
    ASSERT_EQ(ems::MapPage(2, 130, handle), ems::StatusOk);
    ASSERT_EQ(ems::MapPage(3, 130, handle), ems::StatusOk);
    EXPECT_EQ(Window(3)[ems::PageBytes - 1], 131);
    // Window 1 still shows page 299, so this mapping takes a second shared slot beside the one for
    // page 130. Page 0 then moves window 0 back to private memory.
    for (std::uint16_t page : {299, 0}) {
        ASSERT_EQ(ems::MapPage(0, page, handle), ems::StatusOk);
        EXPECT_EQ(Window(0)[0], page % 251 + 1) << "page " << page;
        EXPECT_EQ(Window(0)[ems::PageBytes - 1], page % 251 + 1) << "page " << page;
    }

    ASSERT_EQ(ems::ReleasePages(handle), ems::StatusOk);
    // Page 299 was released last and is handed out first, so logical page 0 is a page filled with
    // 49 earlier.
    handle = Allocate(4);
    for (std::uint8_t window = 0; window < ems::PhysicalPages; ++window) {
        ASSERT_EQ(ems::MapPage(window, window, handle), ems::StatusOk);
        Window(window)[9] = static_cast<unsigned char>(0x40 + window);
    }
    // Checked only after all four writes: two windows left on one slot would both show the later
    // value.
    for (std::uint8_t window = 0; window < ems::PhysicalPages; ++window) {
        EXPECT_EQ(Window(window)[9], 0x40 + window) << "window " << int{window};
        EXPECT_EQ(Window(window)[0], 0) << "window " << int{window};
    }
}

TEST_F(EmsDriver, DeviceNameOpensInAnyLetterCaseOnlyWhileInstalled) {
    EXPECT_TRUE(ems::DeviceOpens("EMMXXXX0"));
    EXPECT_TRUE(ems::DeviceOpens("emmxxxx0"));
    EXPECT_FALSE(ems::DeviceOpens("EMMXXXX"));
    EXPECT_FALSE(ems::DeviceOpens("NUL"));

    ems::InstallDriver({.installed = false});
    EXPECT_FALSE(ems::DeviceOpens("EMMXXXX0"));
    std::uint16_t value = 0;
    std::uint16_t total = 0;
    EXPECT_NE(ems::GetPageFrame(value), ems::StatusOk);
    EXPECT_NE(ems::GetUnallocatedPages(value, total), ems::StatusOk);
    EXPECT_NE(ems::AllocatePages(1, value), ems::StatusOk);
    // The frame's addresses stay reserved, yet no segment leads to them without an installed
    // driver.
    EXPECT_EQ(ems::SegmentAddress(ems::FrameSegment), nullptr);
}

TEST(EmsSettings, ReadFromTheEnvironment) {
    // A null pages or absent stands for a variable that is not set, as distinct from an empty one.
    struct Case {
        const char* pages;
        const char* absent;
        bool installed;
        std::uint32_t poolPages;
    };
    const Case cases[] = {
        {nullptr, nullptr, true, ems::DefaultPoolPages},
        {"64", nullptr, true, 64},
        {"0", "0", true, 0},
        {"32768", "", true, 32768},
        {"32769", nullptr, true, ems::DefaultPoolPages},
        {"12x", nullptr, true, ems::DefaultPoolPages},
        {"-1", nullptr, true, ems::DefaultPoolPages},
        {nullptr, "1", false, ems::DefaultPoolPages},
        {nullptr, "yes", false, ems::DefaultPoolPages},
    };
    for (const Case& c : cases) {
        if (c.pages) setenv("EMS_PAGES", c.pages, 1); else unsetenv("EMS_PAGES");
        if (c.absent) setenv("EMS_ABSENT", c.absent, 1); else unsetenv("EMS_ABSENT");
        ems::DriverSettings s = ems::SettingsFromEnvironment();
        EXPECT_EQ(s.installed, c.installed) << (c.absent ? c.absent : "(unset)");
        EXPECT_EQ(s.poolPages, c.poolPages) << (c.pages ? c.pages : "(unset)");
    }
    // Later tests in the same process would otherwise inherit the last case's settings.
    unsetenv("EMS_PAGES");
    unsetenv("EMS_ABSENT");
}

}  // namespace
