// The DOS memory services 48h, 49h and 4Ah on the chain of memory control
// blocks, from a program that gave back all of its block above its heap.
#include <gtest/gtest.h>

#include "platform/pc/dos_kernel.h"
#include "platform/pc/testing/scenario.h"

namespace pc {
namespace {

using testing::Scenario;

// Allocates, frees and resizes blocks through interrupt 21h and checks both the registers and the
// control blocks in memory. Every test calls FreeAbove first, because without it the program's own
// block leaves no known room to allocate from. A block is named by its segment, and its control
// block is the single paragraph below it, at that segment less 1. Sizes are in paragraphs of 16
// bytes, and each block split off costs one more for its control block.
ServiceRegs Dos(Process& p, const ServiceRegs& in) { return CallService(p.m, 0x21, in); }
constexpr std::uint16_t Error(dos::DosError e) { return static_cast<std::uint16_t>(e); }

// The paragraphs free above the program once it keeps only its heap's origin.
std::uint16_t FreeAbove(Process& p) {
    p.LimitHeap(0);
    // FFFFh paragraphs are nearly the whole 1 MB address space, so the request must fail, and the
    // failure reports the largest free block in BX.
    const ServiceRegs out = Dos(p, {.ax = WithAh(0x48), .bx = 0xFFFF});
    EXPECT_TRUE(out.Carry());
    EXPECT_EQ(out.ax, Error(dos::DosError::NoMemory));
    return out.bx;
}

TEST(DosMemory, AllocationTakesTheFirstBlockThatFitsAndReportsTheLargestWhenNoneDoes) {
    Scenario s;
    s.RunProgram("TEST", [&](Process& p) {
        const std::uint16_t largest = FreeAbove(p);
        // The sums below take 112h paragraphs from this block, so they mean nothing if it is
        // small.
        ASSERT_GT(largest, 0x1000);
        const ServiceRegs a = Dos(p, {.ax = WithAh(0x48), .bx = 0x100});
        ASSERT_FALSE(a.Carry());
        const ServiceRegs b = Dos(p, {.ax = WithAh(0x48), .bx = 0x10});
        ASSERT_FALSE(b.Carry());
        // The first block covers 100h paragraphs from a.ax, the next control block sits at a.ax +
        // 100h, and the second block starts one paragraph later.
        EXPECT_EQ(b.ax, a.ax + 0x101) << "right after the first block and its control block";
        const Memory& mem = p.m.memory;
        EXPECT_EQ(mem.Byte(MakeFar(static_cast<std::uint16_t>(a.ax - 1), McbType)), McbMiddle);
        EXPECT_EQ(mem.Word(MakeFar(static_cast<std::uint16_t>(a.ax - 1), McbOwner)), p.psp);
        EXPECT_EQ(mem.Word(MakeFar(static_cast<std::uint16_t>(a.ax - 1), McbSize)), 0x100);

        // This size fitted before the two allocations, and fails now because both were cut from
        // that same block.
        const ServiceRegs tooMuch = Dos(p, {.ax = WithAh(0x48), .bx = largest});
        EXPECT_TRUE(tooMuch.Carry());
        EXPECT_EQ(tooMuch.ax, Error(dos::DosError::NoMemory));
        // The two blocks took 100h and 10h paragraphs and a control block each, so the largest
        // free block is 112h smaller.
        EXPECT_EQ(tooMuch.bx, largest - 0x100 - 0x10 - 2);

        // A freed block is free for the next allocation that fits it.
        EXPECT_FALSE(Dos(p, {.ax = WithAh(0x49), .es = a.ax}).Carry());
        // An owner of 0 marks a block as free. Its control block stays in the chain.
        EXPECT_EQ(mem.Word(MakeFar(static_cast<std::uint16_t>(a.ax - 1), McbOwner)), 0);
        // 80h paragraphs fit in the freed 100h, which comes before the large free block, so first
        // fit must return the old segment.
        const ServiceRegs again = Dos(p, {.ax = WithAh(0x48), .bx = 0x80});
        EXPECT_FALSE(again.Carry());
        EXPECT_EQ(again.ax, a.ax);
    });
}

TEST(DosMemory, ResizingGrowsIntoFreeBlocksAfterItAndFailsBeyondThem) {
    struct Case {
        const char* name;
        std::uint16_t paragraphs;
        bool carry;
        std::uint16_t size;  // of the block afterwards
    };
    const Case cases[] = {
        {"shrink", 0x20, false, 0x20},
        {"the same", 0x40, false, 0x40},
        {"into the free block after it", 0x60, false, 0x60},
        {"beyond the free block after it", 0x100, true, 0x40 + 0x81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.RunProgram("TEST", [&](Process& p) {
            FreeAbove(p);
            // The layout is a block of 40h paragraphs, a gap of 80h and a block of 10h that stays
            // in use and stops any growth past the gap. Taking in the gap also gains its control
            // block, so the most the first block can have is 40h + 81h = C1h.
            const std::uint16_t block = Dos(p, {.ax = WithAh(0x48), .bx = 0x40}).ax;
            const std::uint16_t gap = Dos(p, {.ax = WithAh(0x48), .bx = 0x80}).ax;
            Dos(p, {.ax = WithAh(0x48), .bx = 0x10});  // a block in use after the gap
            Dos(p, {.ax = WithAh(0x49), .es = gap});
            const ServiceRegs out = Dos(p, {.ax = WithAh(0x4A), .bx = c.paragraphs, .es = block});
            EXPECT_EQ(out.Carry(), c.carry);
            if (c.carry) {
                EXPECT_EQ(out.ax, Error(dos::DosError::NoMemory));
                EXPECT_EQ(out.bx, c.size) << "the most the block can have";
            }
            // The size is checked after a failure too: asking for 100h is refused, yet the block
            // is left at C1h, with the gap taken in.
            EXPECT_EQ(p.m.memory.Word(MakeFar(static_cast<std::uint16_t>(block - 1), McbSize)), c.size);
        });
    }
}

TEST(DosMemory, ABlockWithoutAControlBlockIsRefusedAndABrokenChainReported) {
    Scenario s;
    s.RunProgram("TEST", [&](Process& p) {
        FreeAbove(p);
        const std::uint16_t block = Dos(p, {.ax = WithAh(0x48), .bx = 0x40}).ax;
        // One paragraph into the block, so the paragraph below this segment is the block's own
        // data and not a control block of the chain.
        const std::uint16_t notABlock = static_cast<std::uint16_t>(block + 1);
        for (const std::uint8_t function : {0x49, 0x4A}) {
            SCOPED_TRACE(function);
            const ServiceRegs out = Dos(p, {.ax = WithAh(function), .bx = 0x10, .es = notABlock});
            EXPECT_TRUE(out.Carry());
            EXPECT_EQ(out.ax, Error(dos::DosError::BadBlock));
        }
        // 0 is not a type a control block can have, so a walk along the chain can't go past this
        // one.
        p.m.memory.SetByte(MakeFar(static_cast<std::uint16_t>(block - 1), McbType), 0);
        const ServiceRegs out = Dos(p, {.ax = WithAh(0x48), .bx = 0xFFFF});
        EXPECT_TRUE(out.Carry());
        EXPECT_EQ(out.ax, Error(dos::DosError::MemoryDamaged));
        // The type is put back before the program ends, since freeing its memory needs the chain
        // intact.
        p.m.memory.SetByte(MakeFar(static_cast<std::uint16_t>(block - 1), McbType), McbMiddle);
    });
}

}  // namespace
}  // namespace pc
