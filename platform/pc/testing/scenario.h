#pragma once
// A simulated PC for tests: BIOS and DOS installed, the screen and the
// printer collected, and helpers to press keys, let time pass and run
// programs.
#include <cstdint>
#include <memory>
#include <string>

#include "platform/pc/bios.h"
#include "platform/pc/dos_kernel.h"
#include "platform/pc/machine.h"
#include "platform/pc/process.h"
#include "platform/pc/service_call.h"

namespace pc::testing {

class Scenario {
public:
    explicit Scenario(std::uint16_t dosVersion = DefaultDosVersion);

    Machine m;
    BiosHost host;
    std::unique_ptr<DosKernel> dos;
    std::string screen;   // what service 10h wrote
    std::string printed;  // what reached the printer

    ProgramExit Run(const ProgramImage& image, const std::string& tail = "");
    // A program of the given body, run to its end.
    ProgramExit RunProgram(const std::string& name, const std::function<void(Process&)>& body);

    // Keys: make and break codes queued at the keyboard controller now.
    void KeyDown(std::uint8_t scan);
    void KeyUp(std::uint8_t scan);
    // A key pressed and released with the given shift keys held (keys::Shift...).
    void Press(std::uint8_t scan, std::uint8_t shifts = 0);

    // Lets n timer ticks of simulated work pass in the running program.
    void Ticks(int n);
    std::uint32_t TickCount() const;
    std::uint8_t KeyboardFlags() const;
    std::uint8_t InDos() const { return m.memory.Byte(dos->InDosPtr()); }
    FarPtr Vector(std::uint8_t n) const { return m.Vector(n); }
};

}  // namespace pc::testing
