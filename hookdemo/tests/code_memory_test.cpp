#include "hookdemo/code_memory.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include "hookdemo/tests/code_fixtures.h"

namespace {

using hookdemo_test::CodeAt;
using hookdemo_test::ProtectionOf;

// Four pages, read-only, code, code, read-only; a write that straddles the two
// code pages must change its bytes only and leave every page as it was.
TEST(CodeMemory, WriteAcrossAPageBoundaryLeavesEveryPageAsItWas) {
    auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void* memory = mmap(nullptr, 4 * page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(memory, MAP_FAILED);
    auto* bytes = static_cast<std::uint8_t*>(memory);
    auto base = reinterpret_cast<std::uintptr_t>(memory);
    std::fill(bytes, bytes + 4 * page, 0xCC);
    ASSERT_EQ(mprotect(bytes, 4 * page, PROT_READ), 0);
    ASSERT_EQ(mprotect(bytes + page, 2 * page, PROT_READ | PROT_EXEC), 0);

    const std::uint8_t jump[] = {0xE9, 1, 2, 3, 4, 5, 6, 7};
    std::uintptr_t at = base + 2 * page - 3;
    ASSERT_TRUE(hookdemo::WriteCode(at, jump, sizeof jump));

    std::vector<std::uint8_t> expected(4 * page, 0xCC);
    std::copy(std::begin(jump), std::end(jump), expected.begin() + static_cast<long>(at - base));
    EXPECT_EQ(CodeAt(base, 4 * page), expected);
    EXPECT_EQ(ProtectionOf(base), "r--p");
    EXPECT_EQ(ProtectionOf(base + page), "r-xp");
    EXPECT_EQ(ProtectionOf(base + 2 * page), "r-xp");
    EXPECT_EQ(ProtectionOf(base + 3 * page), "r--p");
    munmap(memory, 4 * page);
}

TEST(CodeMemory, WriteToUnmappedMemoryFails) {
    const std::uint8_t byte = 0xC3;
    EXPECT_FALSE(hookdemo::WriteCode(0x100, &byte, 1));  // below the lowest address a mapping may take
}

}  // namespace
