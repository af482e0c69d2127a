// Words and far pointers in the PC's memory, at the end of memory too;
// strings: ASCIIZ, counted and fixed-width, within the segment they start in.
#include "platform/pc/memory.h"

#include <gtest/gtest.h>

#include <memory>

namespace pc {
namespace {

// Linear 0x20010, far from the end of its segment, so only the tests that choose another address
// meet a wrap.
constexpr FarPtr At = MakeFar(0x2000, 0x0010);

// Low byte first; a value that reaches past the last byte goes on at address 0.
TEST(MemoryWords, WordsAndDoubleWordsAreLowByteFirstAndWrapAtOneMegabyte) {
    // From 0xFFFFC all four bytes still fit below one megabyte; 0xFFFFD, 0xFFFFE and 0xFFFFF send
    // one, two and three of them on to address 0.
    for (const std::uint32_t linear : {0x12345u, 0xFFFFCu, 0xFFFFDu, 0xFFFFEu, 0xFFFFFu}) {
        SCOPED_TRACE(linear);
        auto mem = std::make_unique<Memory>();
        mem->Write32(linear, 0x44332211u);
        for (std::uint32_t i = 0; i < 4; ++i) EXPECT_EQ(mem->Read8((linear + i) % MemoryBytes), 0x11 * (i + 1));
        EXPECT_EQ(mem->Read32(linear), 0x44332211u);
        // The address is passed unreduced: from 0xFFFFF it is 0x100001, which Read16 itself has to
        // bring back to 1.
        EXPECT_EQ(mem->Read16(linear + 2), 0x4433);
        mem->Write16(linear + 1, 0xBBAA);
        EXPECT_EQ(mem->Read8((linear + 1) % MemoryBytes), 0xAA);
        EXPECT_EQ(mem->Read8((linear + 2) % MemoryBytes), 0xBB);
        // Only the middle two bytes change, so memory holds 11 AA BB 44 from the low end.
        EXPECT_EQ(mem->Read32(linear), 0x44BBAA11u);
    }
}

TEST(MemoryStrings, AsciizIsReadToItsNulOrItsLimitAndWrittenCutToItsRoom) {
    struct Case {
        const char* name;
        std::string_view text;
        std::uint16_t room;
        std::string stored;  // what reading it back to 16 bytes gives
    };
    const Case cases[] = {
        {"fits", "NAME.TXT", 16, "NAME.TXT"},
        {"cut to room - 1", "LONGNAME.TXT", 5, "LONG"},
        {"room 1 holds the NUL alone", "X", 1, ""},
        {"empty", "", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto mem = std::make_unique<Memory>();
        // The filler makes a write past the string's end show up.
        for (std::uint16_t i = 0; i < 32; ++i) mem->SetByte(FarAdd(At, i), '#');
        mem->SetAsciiz(At, c.text, c.room);
        EXPECT_EQ(mem->Asciiz(At, 16), c.stored);
        // This is the first byte after the NUL. For "NAME.TXT" it is offset 9, still inside the
        // room of 16, so the rest of the room must stay unpadded too.
        EXPECT_EQ(mem->Byte(FarAdd(At, static_cast<std::uint16_t>(c.stored.size() + 1))), '#')
            << "nothing written past the NUL";
    }
    auto mem = std::make_unique<Memory>();
    mem->SetText(At, "ABCDEF");
    EXPECT_EQ(mem->Asciiz(At, 3), "ABC") << "a string without NUL stops at the limit";
}

TEST(MemoryStrings, ACountedStringIsItsLengthByteAndThatManyBytes) {
    auto mem = std::make_unique<Memory>();
    mem->SetCounted(At, "TESTMOD");
    EXPECT_EQ(mem->Byte(At), 7);
    EXPECT_EQ(mem->Counted(At), "TESTMOD");
    const std::string longText(300, 'x');
    mem->SetCounted(At, longText);
    EXPECT_EQ(mem->Counted(At), std::string(255, 'x')) << "cut to what a length byte counts";
    // The explicit length 3 carries the NUL along; a view made from the bare literal would end at
    // "A".
    mem->SetCounted(At, std::string_view("A\0B", 3));
    EXPECT_EQ(mem->Counted(At), std::string("A\0B", 3)) << "a NUL is a byte like any other";
}

TEST(MemoryStrings, AFieldIsPaddedWithNulsToItsWidth) {
    auto mem = std::make_unique<Memory>();
    for (std::uint16_t i = 0; i < 16; ++i) mem->SetByte(FarAdd(At, i), '#');
    // Seven characters in a width of 8 leave one byte of padding, at offset 7; offset 8 belongs to
    // whatever follows the field.
    mem->SetField(At, "KORVAND", 8);
    EXPECT_EQ(mem->Asciiz(At, 8), "KORVAND");
    EXPECT_EQ(mem->Byte(FarAdd(At, 7)), 0);
    EXPECT_EQ(mem->Byte(FarAdd(At, 8)), '#');
    // Eleven characters are cut to 8 and fill the field with no NUL, so reading it back stops only
    // because the limit equals the width.
    mem->SetField(At, "TOOLONGNAME", 8);
    EXPECT_EQ(mem->Asciiz(At, 8), "TOOLONGN");
    EXPECT_EQ(mem->Byte(FarAdd(At, 8)), '#');
}

TEST(MemoryStrings, AStringWrapsWithinItsSegment) {
    auto mem = std::make_unique<Memory>();
    const FarPtr nearEnd = MakeFar(0x3000, 0xFFFE);
    // Offsets run 0xFFFE, 0xFFFF, 0x0000, 0x0001: the C and the NUL land at the start of segment
    // 0x3000, not at linear 0x40000.
    mem->SetAsciiz(nearEnd, "ABC", 8);
    EXPECT_EQ(mem->Byte(MakeFar(0x3000, 0x0000)), 'C');
    EXPECT_EQ(mem->Byte(MakeFar(0x3000, 0x0001)), 0);
    EXPECT_EQ(mem->Asciiz(nearEnd, 8), "ABC");
}

}  // namespace
}  // namespace pc
