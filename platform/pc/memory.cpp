/*
 * Copies strings and blocks between the host and the PC's memory. The string methods step through
 * FarAdd, so an offset past FFFFh wraps to the start of the same segment. Bytes instead gives a
 * direct view of the storage, and faults when the run would cross the end of memory.
 */
#include "platform/pc/memory.h"

#include "platform/pc/machine.h"

namespace pc {
namespace {

void CheckRun(std::uint32_t linear, std::size_t count) {
    // The first test keeps the subtraction from going below zero: at FFFFEh a count of 2 passes
    // and 3 faults.
    if (linear >= MemoryBytes || count > MemoryBytes - linear) {
        throw Fault("block of " + std::to_string(count) + " bytes crosses the end of memory");
    }
}

}  // namespace

Memory::Memory() : bytes_(static_cast<std::uint8_t*>(std::calloc(MemoryBytes, 1))) {
    if (!bytes_) throw std::bad_alloc();
}

std::string Memory::Asciiz(FarPtr p, std::uint16_t limit) const {
    std::string text;
    for (std::uint16_t i = 0; i < limit; ++i) {
        const std::uint8_t c = Byte(FarAdd(p, i));
        if (c == 0) break;
        text += static_cast<char>(c);
    }
    return text;
}

void Memory::SetAsciiz(FarPtr p, std::string_view text, std::uint16_t room) {
    if (room == 0) return;
    // Room 0 has returned already, so room - 1u cannot wrap; room 4 keeps "HEL" of "HELLO" and the
    // NUL.
    const std::string_view kept = text.substr(0, room - 1u);
    SetText(p, kept);
    SetByte(FarAdd(p, static_cast<std::uint16_t>(kept.size())), 0);
}

std::string Memory::Counted(FarPtr p) const {
    std::string text;
    const std::uint8_t length = Byte(p);
    // The index is wider than the length byte, so a length of 255 still ends the loop.
    for (std::uint16_t i = 1; i <= length; ++i) text += static_cast<char>(Byte(FarAdd(p, i)));
    return text;
}

void Memory::SetCounted(FarPtr p, std::string_view text) {
    const std::string_view kept = text.substr(0, 255);
    SetByte(p, static_cast<std::uint8_t>(kept.size()));
    SetText(FarAdd(p, 1), kept);
}

// Text that fills the width leaves no NUL after it.
void Memory::SetField(FarPtr p, std::string_view text, std::uint16_t width) {
    for (std::uint16_t i = 0; i < width; ++i)
        SetByte(FarAdd(p, i), i < text.size() ? static_cast<std::uint8_t>(text[i]) : 0);
}

void Memory::SetText(FarPtr p, std::string_view bytes) {
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        SetByte(FarAdd(p, static_cast<std::uint16_t>(i)), static_cast<std::uint8_t>(bytes[i]));
    }
}

std::span<std::uint8_t> Memory::Bytes(std::uint32_t linear, std::size_t count) {
    CheckRun(linear, count);
    return {bytes_.get() + linear, count};
}

std::span<const std::uint8_t> Memory::Bytes(std::uint32_t linear, std::size_t count) const {
    CheckRun(linear, count);
    return {bytes_.get() + linear, count};
}

}  // namespace pc
