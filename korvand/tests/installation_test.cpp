// KORVAND's run on the simulated PC: the buffer size from the command line,
// the report and the memory it keeps, the refusals, and the toggle.
#include <gtest/gtest.h>

#include <array>

#include "korvand/tests/korvand_pc.h"
#include "platform/keys/keys.h"

namespace {

using korvand_test::KorvandPc;

struct ParseCase {
    const char* text;
    bool accepted;
    // Compared only when accepted is true, so the 0 in the refused rows is never checked.
    std::uint16_t value;
};

// An accepted number keeps its low 16 bits: 70000 - 65536 gives 4464, and -$10 is -16, which
// becomes 65520. The whole number has limits of its own: 2147483647 and $FFFFFFFF pass, while
// 2147483648, -2147483648 and $100000000 are refused.
const ParseCase ParseCases[] = {
    {"4096", true, 4096},
    {"abc", false, 0},
    {"4096K", false, 0},
    {"$1000", true, 4096},
    {"$ffFF", true, 65535},
    {"-1", true, 65535},
    {"70000", true, 4464},
    {"+12", true, 12},
    {"   12", true, 12},
    {"-$10", true, 65520},
    {"000000000000000000004096", true, 4096},
    {"2147483647", true, 65535},
    {"2147483648", false, 0},
    {"-2147483648", false, 0},
    {"$FFFFFFFF", true, 65535},
    {"$100000000", false, 0},
    {"", false, 0},
    {"   ", false, 0},
    {"-", false, 0},
    {"$", false, 0},
    {"12 ", false, 0},
    {"1 2", false, 0},
    {"$-10", false, 0},
    {"+-1", false, 0},
    {"0x10", false, 0},
    {"\t12", false, 0},
};

TEST(ParseWord, WholeNumbersGiveTheirLow16Bits) {
    for (const ParseCase& c : ParseCases) {
        SCOPED_TRACE(std::string("\"") + c.text + "\"");
        std::uint16_t value = 0;
        EXPECT_EQ(korvand::ParseWord(c.text, value), c.accepted);
        if (c.accepted) {
            EXPECT_EQ(value, c.value);
        }
    }
}

// The exact screen text of a successful install. Each entry ends in CR LF, so the empty one gives
// the blank line before the resident size.
std::string InstalledReport(std::uint16_t bufferSize, std::uint32_t residentBytes) {
    const std::string lines[] = {
        "KORVAND .8 installed, press <Alt><Tab> to toggle spooler on/off",   "Spool file name: SPOOL01.TMP",
        "Using " + std::to_string(bufferSize) + " byte spool buffer in RAM", "",
        "Going resident, using " + std::to_string(residentBytes) + " bytes",
    };
    std::string report;
    for (const std::string& line : lines) report += line + "\r\n";
    return report;
}

// The paragraphs DOS kept for the program at a PSP.
std::uint32_t KeptParagraphs(const pc::DosKernel& dos, std::uint16_t psp) {
    for (const auto& block : dos.Blocks()) {
        if (block.segment == psp) return block.paragraphs;
    }
    return 0;
}

struct SizeCase {
    const char* tail;
    std::uint16_t bufferSize;
};

// Only the first word of the tail counts, so " 4096 kB" gives 4096, but " 4096K" is one word that
// is no number and falls back to 65280, as an empty tail does.
const SizeCase SizeCases[] = {
    {"", 65280},      {" 4096", 4096}, {" abc", 65280},  {" 4096K", 65280}, {" 4096 kB", 4096},
    {" $1000", 4096}, {" -1", 65535},  {" 70000", 4464}, {" 2", 2},
};

TEST(Installation, ReportsTheBufferAndTheMemoryItKeeps) {
    for (const SizeCase& c : SizeCases) {
        SCOPED_TRACE(std::string("KORVAND") + c.tail);
        // A new PC for each row, because a second install on the same one would be refused.
        KorvandPc k;
        const pc::ProgramExit exit = k.Install(c.tail);
        EXPECT_EQ(exit.code, 0);
        // Must stop the test here on failure: Spooler() throws when no copy is resident.
        ASSERT_TRUE(exit.resident);
        korvand::SpoolerState& sp = k.Spooler();
        EXPECT_EQ(sp.BufferSize, c.bufferSize);
        EXPECT_EQ(sp.FlushThreshold, c.bufferSize / 2);
        const std::uint32_t kept = KeptParagraphs(*k.s.dos, sp.process.psp);
        // The buffer's share is its size in whole paragraphs plus one: 2 bytes keep 0 + 1 = 1, and
        // 65535 bytes keep 4095 + 1 = 4096.
        EXPECT_EQ(kept, tsr::ParagraphsToKeep(sp.tsr) + c.bufferSize / 16 + 1u);
        EXPECT_EQ(k.s.screen, InstalledReport(c.bufferSize, kept * 16));
        // Installing only reserves the memory; the pointer stays Nil until spooling is first
        // switched on.
        EXPECT_EQ(sp.SpoolBuffer, pc::Nil);
        EXPECT_EQ(sp.SpoolingOn, 0);
    }
}

TEST(Installation, A4096ByteBufferKeeps257ParagraphsAboveTheProgram) {
    KorvandPc k;
    k.Install(" 4096");
    korvand::SpoolerState& sp = k.Spooler();
    EXPECT_EQ(KeptParagraphs(*k.s.dos, sp.process.psp) - tsr::ParagraphsToKeep(sp.tsr), 257u);
}

std::array<pc::FarPtr, 256> AllVectors(const pc::Machine& m) {
    std::array<pc::FarPtr, 256> v{};
    // The counter is an int because an 8-bit one would wrap before reaching 256 and the loop would
    // not end.
    for (int n = 0; n < 256; ++n) v[n] = m.Vector(static_cast<std::uint8_t>(n));
    return v;
}

// Leaves out blocks with owner 0, which DOS counts as free, so a comparison before and after a run
// ignores how free memory is divided.
std::vector<pc::DosKernel::Block> OwnedBlocks(const pc::DosKernel& dos) {
    std::vector<pc::DosKernel::Block> owned;
    for (const auto& block : dos.Blocks()) {
        if (block.owner != 0) owned.push_back(block);
    }
    return owned;
}

// Order matters, and lists of different lengths are unequal because std::equal gets both end
// iterators.
bool SameBlocks(const std::vector<pc::DosKernel::Block>& a, const std::vector<pc::DosKernel::Block>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const auto& x, const auto& y) {
        return x.segment == y.segment && x.owner == y.owner && x.paragraphs == y.paragraphs;
    });
}

TEST(Installation, ASecondCopyIsRefusedAndLeavesNothingHooked) {
    KorvandPc k;
    k.Install(" 4096");
    // Taken after the first install, so the comparison shows that the refused copy changed nothing
    // while the first one's hooks stay in place.
    const auto vectors = AllVectors(k.s.m);
    const auto blocks = OwnedBlocks(*k.s.dos);
    k.s.screen.clear();
    const pc::ProgramExit exit = k.Install(" 100");
    EXPECT_EQ(k.s.screen, "KORVAND already installed.\r\n");
    EXPECT_EQ(exit.code, 0);
    EXPECT_FALSE(exit.resident);
    EXPECT_EQ(AllVectors(k.s.m), vectors);
    EXPECT_TRUE(SameBlocks(OwnedBlocks(*k.s.dos), blocks));
    // The resident copy keeps its own size; the 100 asked for by the second has no effect.
    EXPECT_EQ(k.Spooler().BufferSize, 4096);
}

TEST(Installation, BufferSizesBelowTwoAreRefused) {
    // 65536 belongs here because its low 16 bits are 0. A refusal still exits with code 0, so the
    // message and the resident flag are what tell it from success.
    for (const char* tail : {" 0", " 1", " $0", " 65536"}) {
        SCOPED_TRACE(std::string("KORVAND") + tail);
        KorvandPc k;
        const auto vectors = AllVectors(k.s.m);
        const pc::ProgramExit exit = k.Install(tail);
        EXPECT_EQ(k.s.screen, "Unable to install KORVAND.\r\n");
        EXPECT_EQ(exit.code, 0);
        EXPECT_FALSE(exit.resident);
        EXPECT_EQ(AllVectors(k.s.m), vectors);
        EXPECT_TRUE(OwnedBlocks(*k.s.dos).empty());
        EXPECT_EQ(tsr::FindModule(k.s.m, korvand::ModuleName), pc::Nil);
    }
}

TEST(Toggle, TheFirstAltTabAllocatesTheBufferAndRingsTheSecondFlushes) {
    KorvandPc k;
    k.Install(" 4096");
    korvand::SpoolerState& sp = k.Spooler();
    // Linear address just past the kept block: segment plus paragraphs, times 16 bytes.
    const std::uint32_t keptEnd = (std::uint32_t{sp.process.psp} + KeptParagraphs(*k.s.dos, sp.process.psp)) * 16;
    k.s.screen.clear();
    // A failed ASSERT inside the body leaves only the lambda, so the check after it still runs.
    k.Foreground([&](pc::Process&) {
        k.AltTab();
        EXPECT_EQ(sp.SpoolingOn, 1);
        ASSERT_NE(sp.SpoolBuffer, pc::Nil);
        EXPECT_GE(pc::LinearOf(sp.SpoolBuffer), sp.process.HeapOrg());
        EXPECT_LE(pc::LinearOf(sp.SpoolBuffer) + 4096, keptEnd) << "the buffer lies in the memory kept resident";
        EXPECT_EQ(k.s.screen, "\x07");
        const pc::FarPtr buffer = sp.SpoolBuffer;
        // Three bytes are far below the flush threshold of 4096 / 2 = 2048, so it is the next
        // Alt+Tab that has to bring them to the spool file.
        k.PrintThroughBios("abc");
        k.AltTab();
        EXPECT_EQ(sp.SpoolingOn, 0);
        EXPECT_EQ(k.SpoolFile(), "abc");
        EXPECT_EQ(k.s.screen, "\x07") << "switching off writes nothing to the screen";
        k.AltTab();
        EXPECT_EQ(sp.SpoolBuffer, buffer) << "the buffer is allocated once";
        EXPECT_EQ(k.s.screen, "\x07\x07");
        k.AltTab();
    });
    // The bytes printed while spooling was on went to the file alone.
    EXPECT_EQ(k.s.printed, "");
}

TEST(Toggle, AltTabWithAnotherShiftKeyReachesTheForeground) {
    KorvandPc k;
    k.Install();
    k.Foreground([&](pc::Process&) {
        k.s.Press(keys::ScanTab, keys::ShiftAlt | keys::ShiftCtrl);
        // The same 4 ticks that AltTab() allows, so a toggle wrongly started would have had time
        // to show.
        k.s.Ticks(4);
        EXPECT_EQ(k.Spooler().SpoolingOn, 0);
        EXPECT_EQ(k.Spooler().SpoolBuffer, pc::Nil);
    });
}

}  // namespace
