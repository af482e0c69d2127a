#include "platform/pc/testing/scenario.h"

#include "platform/keys/keys.h"

namespace pc::testing {
namespace {

constexpr std::uint8_t ShiftScans[4] = {keys::ScanRightShift, keys::ScanLeftShift, keys::ScanCtrl, keys::ScanAlt};

}  // namespace

Scenario::Scenario(std::uint16_t dosVersion) {
    host.teletype = [this](std::uint8_t ch) { screen += static_cast<char>(ch); };
    host.printer = [this](std::uint8_t ch) { printed += static_cast<char>(ch); };
    InstallBios(m, host);
    dos = std::make_unique<DosKernel>(m, dosVersion);
}

ProgramExit Scenario::Run(const ProgramImage& image, const std::string& tail) { return dos->Exec(image, tail); }

ProgramExit Scenario::RunProgram(const std::string& name, const std::function<void(Process&)>& body) {
    return Run(ProgramImage{.name = name, .main = body});
}

void Scenario::KeyDown(std::uint8_t scan) { m.keyboard.Send(scan, m.Clock()); }
void Scenario::KeyUp(std::uint8_t scan) { m.keyboard.Send(static_cast<std::uint8_t>(scan | BreakBit), m.Clock()); }

void Scenario::Press(std::uint8_t scan, std::uint8_t shifts) {
    for (int i = 0; i < 4; ++i) {
        if (shifts & (1 << i)) KeyDown(ShiftScans[i]);
    }
    KeyDown(scan);
    KeyUp(scan);
    for (int i = 3; i >= 0; --i) {
        if (shifts & (1 << i)) KeyUp(ShiftScans[i]);
    }
}

void Scenario::Ticks(int n) { m.Work(static_cast<std::uint64_t>(n) * m.timer.Period()); }

std::uint32_t Scenario::TickCount() const { return m.memory.Read32(LinearOf(MakeFar(BiosDataSegment, BdaTickCount))); }

std::uint8_t Scenario::KeyboardFlags() const { return m.memory.Byte(MakeFar(BiosDataSegment, BdaKeyboardFlags)); }

}  // namespace pc::testing
