#pragma once
// Builds compiled unit images for tests: any section sizes, a uses chain,
// chosen content and padding bytes, and helpers to join and patch images.
#include <cstdint>
#include <string>
#include <vector>

namespace kestral_test {

using Bytes = std::vector<std::uint8_t>;

struct UnitSpec {
    std::string name = "A";
    std::vector<std::string> uses;
    std::uint16_t codeSize = 0;
    std::uint16_t sect3Size = 0;
    std::uint16_t initDataSize = 0;
    std::uint16_t uninitDataSize = 0;
    std::uint16_t extraSymBytes = 0;  // symbol bytes behind the entries
    std::uint8_t content = 0x11;      // first content byte; later ones count up
    std::uint8_t padding = 0;         // every padding byte
    bool padLastSection = true;       // false: the image ends without its last padding
};

inline constexpr std::size_t OwnEntryOfs = 0x40;

Bytes BuildUnit(const UnitSpec& want);
Bytes Join(const std::vector<Bytes>& images);
void SetWord(Bytes& image, std::size_t offset, std::uint16_t value);
std::uint16_t GetWord(const Bytes& image, std::size_t offset);
// The offset of the NextUsesOfs field of the entry at entryOfs.
std::size_t NextUsesField(const Bytes& image, std::size_t entryOfs);

}  // namespace kestral_test
