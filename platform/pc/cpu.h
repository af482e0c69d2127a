#pragma once
// The processor's registers and flags.
#include <cstdint>

namespace pc {

enum Flag : std::uint16_t {
    FlagCarry = 0x0001,
    FlagZero = 0x0040,
    FlagTrap = 0x0100,
    FlagInterrupt = 0x0200,
};

// The processor's whole register set, as the machine runs it. A service
// call's inputs and outputs are pc::ServiceRegs, a pop-up's saved registers
// in memory tsr::RegisterBlock.
struct Registers {
    std::uint16_t ax = 0, bx = 0, cx = 0, dx = 0, bp = 0, si = 0, di = 0;
    std::uint16_t ds = 0, es = 0;
    // IP, CS and flags in the order of a far pointer's halves (offset,
    // segment) and of an interrupt frame: the machine moves them together,
    // in one load or store where it can. SS lies before SP: SP is stored
    // alone at every push and pop, and a wider load of SP with SS just after
    // would have to wait for that store to finish.
    std::uint16_t ss = 0, sp = 0, ip = 0, cs = 0;
    std::uint16_t flags = 0x0002;  // bit 1 always reads as set

    std::uint8_t ah() const { return static_cast<std::uint8_t>(ax >> 8); }
    std::uint8_t al() const { return static_cast<std::uint8_t>(ax); }
    std::uint8_t bl() const { return static_cast<std::uint8_t>(bx); }
    std::uint8_t dl() const { return static_cast<std::uint8_t>(dx); }
    void SetAh(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0x00FF) | (v << 8)); }
    void SetAl(std::uint8_t v) { ax = static_cast<std::uint16_t>((ax & 0xFF00) | v); }
    void SetDl(std::uint8_t v) { dx = static_cast<std::uint16_t>((dx & 0xFF00) | v); }

    bool Has(Flag f) const { return (flags & f) != 0; }
    void Set(Flag f, bool on) { flags = static_cast<std::uint16_t>(on ? (flags | f) : (flags & ~f)); }
};

}  // namespace pc
