#pragma once
// Resident test modules built on the manager, plain resident hooks, and what
// a foreground program does on the simulated PC while they are loaded.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "korvand/tsr/tsr.h"
#include "platform/pc/testing/scenario.h"

namespace tsr::testing {

using pc::testing::Scenario;

// The module's own request interrupt: AL = pop-up handle, CX = ticks. Its
// handler calls RequestPopup, as a resident program's own hook would.
inline constexpr std::uint8_t RequestVector = 0x60;
inline constexpr std::uint8_t RequestSlot = 12;
inline constexpr std::uint16_t PopupStackBytes = 1024;

enum class PopupStack { Heap, OwnStackSegment };

struct Popup {
    std::uint16_t hotKey = 0;  // scan code and shift state; 0: a pop-up for requests (NeedsDos 1)
    std::uint8_t needsDos = 1;
    std::function<void(TsrState&, FarPtr registerBlock)> body;
    PopupStack stack = PopupStack::Heap;
    // Filled in as it runs.
    std::uint8_t handle = 0;
    int runs = 0;
    std::uint32_t tickAtRun = 0;
    std::uint8_t inDosAtRun = 0;
};

struct ResidentModule {
    std::string id = "TESTMOD";
    std::vector<Popup> popups;
    bool enable = true;
    // Paragraphs asked of StayResident; ParagraphsToKeep when not given.
    std::function<std::uint16_t(TsrState&)> keep;
    std::function<void(TsrState&)> transient;  // more of the transient part, before going resident

    // Filled in by the transient part.
    TsrState* t = nullptr;
    std::uint16_t psp = 0;
    FarPtr dtaAtStart = pc::Nil;
    FarPtr nmiAtStart = pc::Nil;          // 02h
    FarPtr coprocessorAtStart = pc::Nil;  // 75h
    std::uint16_t paragraphs = 0;
    bool stayRefused = false;
};

// Runs the module's transient part; it goes resident unless that is refused.
pc::ProgramExit Install(Scenario& s, ResidentModule& module);

// A resident program not built on the manager: hooks a vector with a
// routine that has the given bytes just before its entry.
using Hook = std::function<void(pc::Machine&, FarPtr previous)>;
void InstallPlainHook(Scenario& s, std::uint8_t vector, Hook hook, std::vector<std::uint8_t> bytesBefore = {});
// A hook that passes every call straight on.
void PassOn(pc::Machine& m, FarPtr previous);

// ---- The foreground ----------------------------------------------------------
pc::ProgramExit RunForeground(Scenario& s, const std::function<void(pc::Process&)>& body);
void Request(Scenario& s, std::uint8_t handle, std::uint16_t ticks);
// Keeps calling a service until the given number of timer ticks has passed
// inside it: DOS (get version) or the disk BIOS (read a sector).
enum class Busy { InDos, InDiskBios };
void StayBusy(Scenario& s, Busy kind, int ticks);
// A key pressed and released that many ticks from now.
void KeyAt(Scenario& s, std::uint8_t scan, int ticksFromNow);
// Every key word waiting in the BIOS's buffer, taken through service 16h.
std::vector<std::uint16_t> TakeKeys(Scenario& s);
// DOS services read from simulated code.
FarPtr DosVector(Scenario& s, std::uint8_t n);
void SetDosVector(Scenario& s, std::uint8_t n, FarPtr handler);
FarPtr DosDta(Scenario& s);
std::uint16_t DosPsp(Scenario& s);

}  // namespace tsr::testing
