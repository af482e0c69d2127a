#include "platform/ems/ems.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace {

class EmsDriver : public ::testing::Test {
protected:
    void SetUp() override { ems::InstallDriver({.installed = true, .poolPages = 8}); }

    static unsigned char* Window(int physicalPage) {
        std::uint16_t segment = 0;
        EXPECT_EQ(ems::GetPageFrame(segment), ems::StatusOk);
        return ems::SegmentAddress(segment) + physicalPage * ems::PageBytes;
    }

    static std::uint16_t Allocate(std::uint16_t pages) {
        std::uint16_t handle = 0;
        EXPECT_EQ(ems::AllocatePages(pages, handle), ems::StatusOk);
        return handle;
    }
};

TEST_F(EmsDriver, PageMappedInTwoWindowsShowsOneContent) {
    std::uint16_t handle = Allocate(3);
    ASSERT_EQ(ems::MapPage(0, 2, handle), ems::StatusOk);
    ASSERT_EQ(ems::MapPage(3, 2, handle), ems::StatusOk);
    Window(0)[100] = 0x5A;
    EXPECT_EQ(Window(3)[100], 0x5A);
    Window(3)[ems::PageBytes - 1] = 0xA5;
    EXPECT_EQ(Window(0)[ems::PageBytes - 1], 0xA5);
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
    EXPECT_EQ(ems::AllocatePages(9, handle), ems::StatusTooManyPagesTotal);
    std::uint16_t first = Allocate(5);
    EXPECT_EQ(ems::AllocatePages(4, handle), ems::StatusTooManyPagesFree);
    ASSERT_EQ(ems::GetUnallocatedPages(freePages, total), ems::StatusOk);
    EXPECT_EQ(freePages, 3);

    EXPECT_EQ(ems::MapPage(0, 5, first), ems::StatusLogicalPageRange);
    EXPECT_EQ(ems::MapPage(4, 0, first), ems::StatusPhysicalPageRange);
    EXPECT_EQ(ems::MapPage(0, 0, first + 1), ems::StatusInvalidHandle);
    EXPECT_EQ(ems::ReleasePages(0), ems::StatusInvalidHandle);

    ASSERT_EQ(ems::ReleasePages(first), ems::StatusOk);
    EXPECT_EQ(ems::ReleasePages(first), ems::StatusInvalidHandle);
    EXPECT_EQ(ems::MapPage(0, 0, first), ems::StatusInvalidHandle);
    ASSERT_EQ(ems::GetUnallocatedPages(freePages, total), ems::StatusOk);
    EXPECT_EQ(freePages, 8);
}

TEST_F(EmsDriver, ReleasedPagesComeBackCleared) {
    std::uint16_t handle = Allocate(8);
    for (std::uint16_t page = 0; page < 8; ++page) {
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
    EXPECT_EQ(ems::SegmentAddress(ems::FrameSegment), nullptr);
}

TEST(EmsSettings, ReadFromTheEnvironment) {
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
    unsetenv("EMS_PAGES");
    unsetenv("EMS_ABSENT");
}

}  // namespace
