/*
 * Connects a host to the simulated BIOS and DOS and turns test steps into machine events. What
 * reaches the host's hooks collects in screen and printed, keys go to the keyboard controller with
 * the present clock, and time moves on through Work.
 */
#include "platform/pc/testing/scenario.h"

namespace pc::testing {

Scenario::Scenario(std::uint16_t dosVersion) {
    host.teletype = [this](std::uint8_t ch) { screen += static_cast<char>(ch); };
    host.printer = [this](std::uint8_t ch) {
        // Looks up host.printerState at each call, so a test may replace it after construction.
        return OfferWhenReady(host.printerState, [&] { printed += static_cast<char>(ch); });
    };
    InstallBios(m, host);
    dos = std::make_unique<DosKernel>(m, dosVersion);
}

ProgramExit Scenario::Run(const ProgramImage& image, const std::string& tail) { return dos->Exec(image, tail); }

ProgramExit Scenario::RunProgram(const std::string& name, const std::function<void(Process&)>& body) {
    return Run(ProgramImage{.name = name, .main = body});
}

void Scenario::KeyDown(std::uint8_t scan) { m.keyboard.Send(scan, m.Clock()); }
void Scenario::KeyUp(std::uint8_t scan) { m.keyboard.Send(static_cast<std::uint8_t>(scan | BreakBit), m.Clock()); }

void Scenario::Press(std::uint8_t scan, std::uint8_t shifts) { SendKeyStroke(m.keyboard, {scan, shifts}, m.Clock()); }

// Widened before the multiplication, so the product is made in 64 bits.
void Scenario::Ticks(int n) { m.Work(static_cast<std::uint64_t>(n) * m.timer.Period()); }

std::uint32_t Scenario::TickCount() const { return m.memory.Read32(LinearOf(MakeFar(BiosDataSegment, BdaTickCount))); }

std::uint8_t Scenario::KeyboardFlags() const { return m.memory.Byte(MakeFar(BiosDataSegment, BdaKeyboardFlags)); }

}  // namespace pc::testing
