#pragma once
// The PC's one megabyte of memory, addressed as segment:offset.
//
// A far pointer is a 32-bit value: segment in the high word, offset in the
// low word, as it is stored in memory (offset first). Every access wraps at
// one megabyte, as the processor's 20 address lines do.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace pc {

using FarPtr = std::uint32_t;
inline constexpr FarPtr Nil = 0;

inline constexpr std::uint32_t MemoryBytes = 1u << 20;
inline constexpr std::uint32_t ParagraphBytes = 16;

constexpr FarPtr MakeFar(std::uint16_t segment, std::uint16_t offset) {
    return (std::uint32_t{segment} << 16) | offset;
}
constexpr std::uint16_t SegmentOf(FarPtr p) { return static_cast<std::uint16_t>(p >> 16); }
constexpr std::uint16_t OffsetOf(FarPtr p) { return static_cast<std::uint16_t>(p); }
constexpr std::uint32_t LinearOf(FarPtr p) {
    return ((std::uint32_t{SegmentOf(p)} << 4) + OffsetOf(p)) & (MemoryBytes - 1);
}
// The same place with the smallest offset (below 16).
constexpr FarPtr Normalized(std::uint32_t linear) {
    return MakeFar(static_cast<std::uint16_t>(linear >> 4), static_cast<std::uint16_t>(linear & 15));
}
// A far pointer moved by a number of bytes within its segment.
constexpr FarPtr FarAdd(FarPtr p, std::uint16_t bytes) {
    return MakeFar(SegmentOf(p), static_cast<std::uint16_t>(OffsetOf(p) + bytes));
}

class Memory {
public:
    // All zero. The storage is mapped zero by the host, so a page of the PC's
    // memory costs nothing until it is touched.
    Memory();

    std::uint8_t Read8(std::uint32_t linear) const { return bytes_[linear & Mask]; }
    std::uint16_t Read16(std::uint32_t linear) const { return Read<std::uint16_t>(linear); }
    std::uint32_t Read32(std::uint32_t linear) const { return Read<std::uint32_t>(linear); }
    void Write8(std::uint32_t linear, std::uint8_t v) { bytes_[linear & Mask] = v; }
    void Write16(std::uint32_t linear, std::uint16_t v) { Write<std::uint16_t>(linear, v); }
    void Write32(std::uint32_t linear, std::uint32_t v) { Write<std::uint32_t>(linear, v); }

    std::uint8_t Byte(FarPtr p) const { return Read8(LinearOf(p)); }
    std::uint16_t Word(FarPtr p) const { return Read16(LinearOf(p)); }
    FarPtr Far(FarPtr p) const { return Read32(LinearOf(p)); }
    void SetByte(FarPtr p, std::uint8_t v) { Write8(LinearOf(p), v); }
    void SetWord(FarPtr p, std::uint16_t v) { Write16(LinearOf(p), v); }
    void SetFar(FarPtr p, FarPtr v) { Write32(LinearOf(p), v); }

    // Strings, their bytes within the segment of p. An ASCIIZ string is read
    // to its NUL or to limit bytes; written, it is cut to room - 1 bytes and
    // ended by a NUL. A counted string is a length byte and that many bytes.
    // A field is width bytes, the text cut to it and the rest NUL.
    std::string Asciiz(FarPtr p, std::uint16_t limit) const;
    void SetAsciiz(FarPtr p, std::string_view text, std::uint16_t room);
    std::string Counted(FarPtr p) const;
    void SetCounted(FarPtr p, std::string_view text);  // at most 255 bytes
    void SetField(FarPtr p, std::string_view text, std::uint16_t width);
    // Bytes as they are, from p on.
    void SetText(FarPtr p, std::string_view bytes);

    // Whether the count bytes from a linear address on lie in the host's
    // storage one after another: they do not cross the end of memory.
    static constexpr bool InOneRun(std::uint32_t linear, std::uint32_t count) {
        return (linear & Mask) <= MemoryBytes - count;
    }
    // The host's storage from a linear address on.
    std::uint8_t* RunAt(std::uint32_t linear) { return &bytes_[linear & Mask]; }

    // A run of bytes that does not cross the end of memory; the PC faults
    // rather than wrapping a block copy.
    std::span<std::uint8_t> Bytes(std::uint32_t linear, std::size_t count);
    std::span<const std::uint8_t> Bytes(std::uint32_t linear, std::size_t count) const;

private:
    static constexpr std::uint32_t Mask = MemoryBytes - 1;
    static_assert(std::endian::native == std::endian::little, "the PC's words are stored as the host's");

    // A word or double word, low byte first, as one access of the host where
    // it does not wrap at the end of memory (so a word just written is read
    // back at full speed), a byte at a time where it does.
    template <typename Value>
    Value Read(std::uint32_t linear) const {
        const std::uint32_t at = linear & Mask;
        Value v = 0;
        if (InOneRun(at, sizeof(Value))) {
            std::memcpy(&v, &bytes_[at], sizeof v);
            return v;
        }
        for (std::uint32_t i = sizeof(Value); i-- > 0;) v = static_cast<Value>((v << 8) | Read8(at + i));
        return v;
    }
    template <typename Value>
    void Write(std::uint32_t linear, Value v) {
        const std::uint32_t at = linear & Mask;
        if (InOneRun(at, sizeof(Value))) {
            std::memcpy(&bytes_[at], &v, sizeof v);
            return;
        }
        for (std::uint32_t i = 0; i < sizeof(Value); ++i) Write8(at + i, static_cast<std::uint8_t>(v >> (8 * i)));
    }
    struct Release {
        void operator()(std::uint8_t* bytes) const { std::free(bytes); }
    };
    std::unique_ptr<std::uint8_t[], Release> bytes_;
};

}  // namespace pc
