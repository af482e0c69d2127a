#include "kestral/mapped_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <vector>

#include "testing/scratch_dir.h"

namespace {

TEST(MappedFile, ReadsTheFileAndZerosPastItsMappedSize) {
    testing_support::ScratchDir dir;
    std::vector<std::uint8_t> bytes(5000);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7);
    dir.Write("F", bytes);
    int fd = open((dir / "F").c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    kestral::MappedFile file;
    ASSERT_TRUE(file.Map(fd, bytes.size()));
    close(fd);

    std::vector<std::uint8_t> got(16, 0xFF);
    ASSERT_TRUE(file.Read(4990, got.data(), got.size()));
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i], i < 10 ? bytes[4990 + i] : 0) << i;
    }
    ASSERT_TRUE(file.Read(6000, got.data(), got.size()));
    EXPECT_EQ(got, std::vector<std::uint8_t>(16, 0));
}

// Another program cuts the file short while it is mapped: the pages past its
// new end raise a bus error when read, which a read reports as a failure.
TEST(MappedFile, AFileCutShortUnderneathFailsToReadInsteadOfCrashing) {
    testing_support::ScratchDir dir;
    long page = sysconf(_SC_PAGESIZE);
    dir.Write("F", std::vector<std::uint8_t>(static_cast<std::size_t>(4 * page), 0x5A));
    int fd = open((dir / "F").c_str(), O_RDWR);
    ASSERT_GE(fd, 0);
    kestral::MappedFile file;
    ASSERT_TRUE(file.Map(fd, static_cast<std::size_t>(4 * page)));
    ASSERT_EQ(ftruncate(fd, page), 0);
    close(fd);

    std::uint8_t got[64] = {};
    EXPECT_TRUE(file.Read(10, got, sizeof got));
    EXPECT_EQ(got[0], 0x5A);
    EXPECT_FALSE(file.Read(static_cast<std::size_t>(2 * page), got, sizeof got));
    EXPECT_FALSE(file.Read(static_cast<std::size_t>(page - 8), got, sizeof got));
    EXPECT_TRUE(file.Read(0, got, sizeof got));  // and reads still work after a failed one
}

}  // namespace
