#pragma once
// The few fields the librarian reads in a compiled unit image, the stored
// length of an image, the kind of a loaded file, and the soundness check that
// keeps every later read inside the bytes that were loaded.
//
// A unit image is four sections (symbols, code, a third section, stored data),
// each padded to a multiple of 16 bytes. The symbol section begins with the
// unit header and holds the unit's own entry and its uses chain.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace kestral {

inline constexpr std::string_view UnitMagic = "TPU5";
inline constexpr std::string_view DeadMagic = "xxxx";
inline constexpr std::uint32_t UnitHeaderSize = 0x40;

// Header fields: offsets from the first byte of the unit image.
inline constexpr std::size_t OwnEntryOfsField = 0x08;
inline constexpr std::size_t SymSizeField = 0x18;
inline constexpr std::size_t CodeSizeField = 0x1A;
inline constexpr std::size_t Sect3SizeField = 0x1C;
inline constexpr std::size_t InitDataSizeField = 0x1E;
inline constexpr std::size_t UninitDataSizeField = 0x20;

enum UnitFileKind : std::uint8_t { KindUnit = 0, KindLibrary = 1, KindInvalid = 2 };

inline std::uint16_t ReadWord(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}

std::uint32_t ParagraphsFor(std::uint32_t n);
// The stored length of the image at unit, from its four section sizes.
std::uint32_t UnitSpan(const std::uint8_t* unit);
bool HasUnitMagic(const std::uint8_t* p);

// The kind of a loaded file of size bytes, from its first four bytes and the
// extension of its (upper-case) name.
UnitFileKind ClassifyUnitFile(const std::uint8_t* image, std::size_t size, std::string_view fileName);

// A name field: a length byte followed by that many characters.
inline std::string_view NameAt(const std::uint8_t* unit, std::uint32_t entryOfs) {
    const std::uint8_t* field = unit + entryOfs + 2;
    return {reinterpret_cast<const char*>(field + 1), field[0]};
}
// The unit's own name, from its own entry.
std::string_view UnitName(const std::uint8_t* unit);
// The entry that follows the one at entryOfs in the uses chain; 0 ends it.
std::uint16_t NextUsesOfs(const std::uint8_t* unit, std::uint32_t entryOfs);

// Whether the image at unit, with available bytes of file data behind its
// start, can be read safely: the header is there, the symbol section holds
// it, every section's bytes lie within the data (only the padding of the very
// last section may be missing), and the own entry and every entry of the uses
// chain lie inside the symbol section with no loop in the chain.
bool IsSoundUnit(const std::uint8_t* unit, std::size_t available);

}  // namespace kestral
