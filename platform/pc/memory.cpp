#include "platform/pc/memory.h"

#include "platform/pc/machine.h"

namespace pc {
namespace {

void CheckRun(std::uint32_t linear, std::size_t count) {
    if (linear >= MemoryBytes || count > MemoryBytes - linear) {
        throw Fault("block of " + std::to_string(count) + " bytes crosses the end of memory");
    }
}

}  // namespace

std::span<std::uint8_t> Memory::Bytes(std::uint32_t linear, std::size_t count) {
    CheckRun(linear, count);
    return {bytes_.data() + linear, count};
}

std::span<const std::uint8_t> Memory::Bytes(std::uint32_t linear, std::size_t count) const {
    CheckRun(linear, count);
    return {bytes_.data() + linear, count};
}

}  // namespace pc
