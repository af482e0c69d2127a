/*
 * Assembles a unit image in memory: a symbol section with header and entries, then the code, third
 * and initialized data sections, padded to 16-byte boundaries. BuildUnit chains the used units
 * behind the unit's own entry through their link words, and fills in the header once the symbol
 * size is final. Words are stored low byte first.
 */
#include "kestral/tests/unit_image.h"

#include <cstring>

namespace kestral_test {
namespace {

std::size_t Padded(std::size_t n) { return (n + 15) / 16 * 16; }

// The link word follows 3 bytes, the name and 5 more bytes, which is the 8 plus name length that
// NextUsesField adds. The length is a single byte, so a name may have at most 255 characters.
void AppendEntry(Bytes& sym, const std::string& name) {
    sym.push_back(0);
    sym.push_back(0);
    sym.push_back(static_cast<std::uint8_t>(name.size()));
    sym.insert(sym.end(), name.begin(), name.end());
    sym.insert(sym.end(), {0x5A, 0, 0, 0, 0});
    sym.push_back(0);  // NextUsesOfs, set once the next entry's place is known
    sym.push_back(0);
}

}  // namespace

void SetWord(Bytes& image, std::size_t offset, std::uint16_t value) {
    image[offset] = static_cast<std::uint8_t>(value);
    image[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t GetWord(const Bytes& image, std::size_t offset) {
    return static_cast<std::uint16_t>(image[offset] | (image[offset + 1] << 8));
}

// For the name "A" at 40h this is 40h + 8 + 1 = 49h.
std::size_t NextUsesField(const Bytes& image, std::size_t entryOfs) { return entryOfs + 8 + image[entryOfs + 2]; }

Bytes BuildUnit(const UnitSpec& want) {
    Bytes sym(OwnEntryOfs, 0);
    std::memcpy(sym.data(), "TPU5", 4);
    std::size_t entry = OwnEntryOfs;
    AppendEntry(sym, want.name);
    for (const std::string& used : want.uses) {
        // Taken before the append, this is where the new entry will start. The last entry keeps
        // link 0.
        std::size_t next = sym.size();
        SetWord(sym, NextUsesField(sym, entry), static_cast<std::uint16_t>(next));
        AppendEntry(sym, used);
        entry = next;
    }
    sym.insert(sym.end(), want.extraSymBytes, 0x77);
    SetWord(sym, 0x08, OwnEntryOfs);
    SetWord(sym, 0x18, static_cast<std::uint16_t>(sym.size()));
    SetWord(sym, 0x1A, want.codeSize);
    SetWord(sym, 0x1C, want.sect3Size);
    SetWord(sym, 0x1E, want.initDataSize);
    SetWord(sym, 0x20, want.uninitDataSize);

    Bytes image;
    std::uint8_t content = want.content;
    auto addSection = [&](const Bytes& bytes) {
        image.insert(image.end(), bytes.begin(), bytes.end());
        // Earlier sections end on a multiple of 16, so padding the whole image pads just the new
        // section.
        image.resize(Padded(image.size()), want.padding);
    };
    addSection(sym);
    for (std::uint16_t size : {want.codeSize, want.sect3Size, want.initDataSize}) {
        Bytes section(size);
        // The count runs on from section to section and wraps from FFh to 0.
        for (std::uint8_t& b : section) b = content++;
        addSection(section);
    }
    if (!want.padLastSection) {
        // Empty sections add no padding, so the last non-empty one decides: 5 bytes were padded to
        // 16, and 11 are cut.
        std::size_t lastSize = want.initDataSize ? want.initDataSize
                             : want.sect3Size    ? want.sect3Size
                             : want.codeSize     ? want.codeSize
                                                 : sym.size();
        image.resize(image.size() - (Padded(lastSize) - lastSize));
    }
    return image;
}

Bytes Join(const std::vector<Bytes>& images) {
    Bytes all;
    for (const Bytes& image : images) all.insert(all.end(), image.begin(), image.end());
    return all;
}

}  // namespace kestral_test
