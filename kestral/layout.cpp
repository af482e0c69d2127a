/*
 * Reads sizes, names and the uses chain straight from the raw bytes of a unit image. UnitSpan,
 * UnitName and NextUsesOfs do no bounds checks, so an image must pass IsSoundUnit first; that
 * check itself follows a link only after EntryInside has accepted the entry. It does not look at
 * the magic, which HasUnitMagic and ClassifyUnitFile test.
 */
#include "kestral/layout.h"

#include <algorithm>
#include <cstring>

#include "kestral/names.h"

namespace kestral {
namespace {

// Entry layout: 2 bytes, the name field, 5 bytes, then NextUsesOfs.
constexpr std::uint32_t EntryBytesBesidesName = 2 + 1 + 5 + 2;

bool EntryInside(const std::uint8_t* unit, std::uint32_t entryOfs, std::uint32_t symSize) {
    // The length byte at entryOfs + 2 must lie inside before the next line reads it.
    if (entryOfs + 3 > symSize) return false;
    return entryOfs + EntryBytesBesidesName + unit[entryOfs + 2] <= symSize;
}

}  // namespace

// Rounds up: 0 gives 0, 16 gives 1, 17 gives 2.
std::uint32_t ParagraphsFor(std::uint32_t n) { return (n + 15) / 16; }

std::uint32_t UnitSpan(const std::uint8_t* unit) {
    std::uint32_t paragraphs = 0;
    for (std::size_t field : {SymSizeField, CodeSizeField, Sect3SizeField, InitDataSizeField}) {
        paragraphs += ParagraphsFor(ReadWord(unit + field));
    }
    return 16 * paragraphs;
}

bool HasUnitMagic(const std::uint8_t* p) { return std::memcmp(p, UnitMagic.data(), UnitMagic.size()) == 0; }

UnitFileKind ClassifyUnitFile(const std::uint8_t* image, std::size_t size, std::string_view fileName) {
    if (size < UnitMagic.size() || !HasUnitMagic(image)) return KindInvalid;
    return ExtOf(fileName) == "TPL" ? KindLibrary : KindUnit;
}

std::string_view UnitName(const std::uint8_t* unit) { return NameAt(unit, ReadWord(unit + OwnEntryOfsField)); }

std::uint16_t NextUsesOfs(const std::uint8_t* unit, std::uint32_t entryOfs) {
    return ReadWord(unit + entryOfs + 8 + unit[entryOfs + 2]);
}

bool IsSoundUnit(const std::uint8_t* unit, std::size_t available) {
    if (available < UnitHeaderSize) return false;
    std::uint32_t symSize = ReadWord(unit + SymSizeField);
    if (symSize < UnitHeaderSize) return false;

    // Where the bytes of the last non-empty section end.
    std::uint32_t sectionStart = 0;
    std::uint32_t contentEnd = 0;
    for (std::size_t field : {SymSizeField, CodeSizeField, Sect3SizeField, InitDataSizeField}) {
        std::uint32_t size = ReadWord(unit + field);
        // With sizes 65, 5, 0 and 0, code starts at 80 and contentEnd is 85, though UnitSpan gives
        // 96.
        if (size != 0) contentEnd = sectionStart + size;
        sectionStart += 16 * ParagraphsFor(size);
    }
    if (contentEnd > available) return false;

    // The own entry, then the uses chain; a chain without a loop visits
    // distinct offsets below symSize.
    std::uint32_t entry = ReadWord(unit + OwnEntryOfsField);
    for (std::uint32_t steps = 0;; ++steps) {
        // The step limit ends a looping chain, which would otherwise never reach 0.
        if (steps >= symSize || !EntryInside(unit, entry, symSize)) return false;
        entry = NextUsesOfs(unit, entry);
        if (entry == 0) return true;
    }
}

}  // namespace kestral
