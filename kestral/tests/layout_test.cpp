/*
 * Checks the functions that read a unit image in memory: rounding sections to paragraphs, telling
 * a unit from a library, following the uses chain and judging whether an image is sound. The
 * images come from the shared builder, and the refusal cases overwrite single bytes or header
 * words of a valid one, or offer fewer bytes than it has. No program is run and no file is
 * touched.
 */
#include "kestral/layout.h"

#include <gtest/gtest.h>

#include <functional>

#include "kestral/tests/unit_image.h"

namespace kestral {
namespace {
using namespace kestral_test;

TEST(Layout, SectionsTakeWholeParagraphs) {
    EXPECT_EQ(ParagraphsFor(0), 0u);
    EXPECT_EQ(ParagraphsFor(1), 1u);
    EXPECT_EQ(ParagraphsFor(16), 1u);
    EXPECT_EQ(ParagraphsFor(17), 2u);
    // 0xFFFF / 16 is just under 4096, so it rounds up to 0x1000. Adding 15 in 16-bit arithmetic
    // would wrap to 14 and give 0.
    EXPECT_EQ(ParagraphsFor(0xFFFF), 0x1000u);
    for (std::uint16_t size : {0, 1, 16}) {
        Bytes image = BuildUnit({.codeSize = size, .sect3Size = size, .initDataSize = size});
        std::uint32_t symBytes = 16 * ParagraphsFor(GetWord(image, 0x18));
        // The three sections behind the symbols share one size here: 0 adds nothing, while 1 and
        // 16 both add 3 * 16 = 48 bytes.
        EXPECT_EQ(UnitSpan(image.data()), symBytes + 3 * 16 * ParagraphsFor(size)) << size;
        EXPECT_EQ(UnitSpan(image.data()), image.size());
    }
}

TEST(Layout, KindFollowsTheNameNotTheContent) {
    Bytes one = BuildUnit({});
    Bytes two = Join({one, BuildUnit({.name = "B"})});
    EXPECT_EQ(ClassifyUnitFile(one.data(), one.size(), "A.TPL"), KindLibrary);
    EXPECT_EQ(ClassifyUnitFile(two.data(), two.size(), "C:\\X\\A.TPU"), KindUnit);
    EXPECT_EQ(ClassifyUnitFile(two.data(), two.size(), "A"), KindUnit);
    EXPECT_EQ(ClassifyUnitFile(two.data(), two.size(), "A.TPLX"), KindLibrary);
    EXPECT_EQ(ClassifyUnitFile(two.data(), two.size(), "A.TP"), KindUnit);
    // Byte 3 is the version digit of the magic; once it differs, the .TPL name no longer counts.
    one[3] = '6';
    EXPECT_EQ(ClassifyUnitFile(one.data(), one.size(), "A.TPL"), KindInvalid);
    EXPECT_EQ(ClassifyUnitFile(two.data(), 3, "A.TPL"), KindInvalid);
}

TEST(Layout, OwnEntryAndUsesChainAreRead) {
    Bytes image = BuildUnit({.name = "MYUNIT", .uses = {"SYSTEM", "SUPPORT"}});
    EXPECT_EQ(UnitName(image.data()), "MYUNIT");
    // The own entry heads the chain: its link leads to SYSTEM, that one's to SUPPORT, and a link
    // of 0 ends it.
    std::uint16_t first = NextUsesOfs(image.data(), ReadWord(image.data() + OwnEntryOfsField));
    EXPECT_EQ(NameAt(image.data(), first), "SYSTEM");
    EXPECT_EQ(NameAt(image.data(), NextUsesOfs(image.data(), first)), "SUPPORT");
    EXPECT_EQ(NextUsesOfs(image.data(), NextUsesOfs(image.data(), first)), 0);
}

struct SoundnessCase {
    const char* what;
    std::function<void(Bytes&, std::size_t&)> damage;  // changes the image or the available bytes
    bool sound;
};

TEST(Layout, SoundnessKeepsReadsInsideTheLoadedBytes) {
    const SoundnessCase cases[] = {
        {"untouched", [](Bytes&, std::size_t&) {}, true},
        {"last padding missing", [](Bytes& b, std::size_t& n) { n = b.size() - 9; }, true},
        {"last section cut", [](Bytes& b, std::size_t& n) { n = b.size() - 11; }, false},
        {"shorter than a header", [](Bytes&, std::size_t& n) { n = UnitHeaderSize - 1; }, false},
        {"symbol section smaller than the header", [](Bytes& b, std::size_t&) { SetWord(b, 0x18, 0x3F); }, false},
        {"all sizes zero", [](Bytes& b, std::size_t&) {
             for (std::size_t f : {0x18, 0x1A, 0x1C, 0x1E}) SetWord(b, f, 0);
         }, false},
        {"code runs past the end", [](Bytes& b, std::size_t&) { SetWord(b, 0x1A, 0xFFFF); }, false},
        {"own entry outside the symbols", [](Bytes& b, std::size_t&) { SetWord(b, 0x08, GetWord(b, 0x18)); }, false},
        {"own name runs past the symbols", [](Bytes& b, std::size_t&) { b[OwnEntryOfs + 2] = 0xFF; }, false},
        {"uses entry outside the symbols", [](Bytes& b, std::size_t&) {
             // The link lands 4 bytes before the end of the symbols, so the entry starts inside
             // them but can't fit whole.
             SetWord(b, NextUsesField(b, OwnEntryOfs), GetWord(b, 0x18) - 4);
         }, false},
        {"uses chain loops", [](Bytes& b, std::size_t&) {
             // The second entry is SYSTEM; linking it back to the own entry makes a chain that
             // never reaches 0.
             std::size_t second = GetWord(b, NextUsesField(b, OwnEntryOfs));
             SetWord(b, NextUsesField(b, second), static_cast<std::uint16_t>(OwnEntryOfs));
         }, false},
        {"uses chain points at itself", [](Bytes& b, std::size_t&) {
             SetWord(b, NextUsesField(b, OwnEntryOfs), static_cast<std::uint16_t>(OwnEntryOfs));
         }, false},
    };
    for (const SoundnessCase& c : cases) {
        // Data of 7 bytes: the image ends with 9 padding bytes.
        Bytes image = BuildUnit({.uses = {"SYSTEM", "B"}, .codeSize = 20, .initDataSize = 7});
        // Damage may lower this count without shrinking the buffer: 9 bytes less drops only
        // padding, 11 less also loses 2 of the 7 data bytes.
        std::size_t available = image.size();
        c.damage(image, available);
        EXPECT_EQ(IsSoundUnit(image.data(), available), c.sound) << c.what;
    }
}

}  // namespace
}  // namespace kestral
