#pragma once
// The resident-program manager: vector slots, pop-ups run on hot keys or on
// request at moments that are safe, the resident program's own DOS context
// around them, and the chain of resident modules with going resident and
// unloading.
//
// A program calls StartTsr first thing; it hooks the manager's vectors and
// registers the exit actions. Everything else runs in interrupt context on
// the simulated PC.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "platform/pc/process.h"

namespace tsr {

using pc::FarPtr;

inline constexpr int MaxVectorSlots = 20;
inline constexpr int MaxPopups = 8;
inline constexpr int ManagerSlotCount = 11;  // the slots of the manager's own handlers, 1..11
inline constexpr int MaxHotScan = 83;
inline constexpr std::uint16_t InstallCheckCode = 0xF0F0;
inline constexpr std::uint16_t ModuleVersion = 0x0400;
inline constexpr std::uint16_t DefaultHotKeyTicks = 36;

// Busy bits of BusyFlags.
enum BusyBit : std::uint16_t {
    BusyPrintScreen = 0x0001,
    BusyTimer = 0x0002,
    BusyKeyboard = 0x0004,
    BusyVideo = 0x0008,
    BusyDisk = 0x0010,
    BusySerial = 0x0020,
    BusyKeyService = 0x0040,
    BusyPrinter = 0x0080,
    BusyAbsoluteRead = 0x0100,
    BusyAbsoluteWrite = 0x0200,
    BusyIdle = 0x0400,
    BusyContextSwitch = 0x0800,
};

struct VectorSlot {
    std::uint8_t IntNo = 0;
    FarPtr OldVector = pc::Nil;
    FarPtr NewVector = pc::Nil;
    std::uint8_t InUse = 0;
};

struct PopupRec {
    FarPtr Routine = pc::Nil;
    FarPtr StackTop = pc::Nil;
    std::uint8_t Requested = 0;
    std::uint8_t NeedsDos = 0;
};

// The interrupted program's registers as pushed on its stack: ten words in
// this memory order, which pop-up routines read and change in place; not
// pc::Registers, whose layout is the machine's own.
struct RegisterBlock {
    std::uint16_t AX, BX, CX, DX, BP, SI, DI, DS, ES, Flags;
};
inline constexpr std::uint16_t RegisterBlockBytes = 20;
RegisterBlock ReadRegisterBlock(const pc::Memory& memory, FarPtr at);
void WriteRegisterBlock(pc::Memory& memory, FarPtr at, const RegisterBlock& block);

// ModuleRec offsets (the record is 18 bytes of the module's memory).
inline constexpr std::uint16_t ModuleName = 0;
inline constexpr std::uint16_t ModuleVersionField = 4;
inline constexpr std::uint16_t ModuleCommandEntry = 6;
inline constexpr std::uint16_t ModulePrev = 10;
inline constexpr std::uint16_t ModuleNext = 14;
inline constexpr std::uint16_t ModuleRecBytes = 18;

// Where the running pop-up resumes when AbortPopup is called.
struct AbortPointRec {
    std::uint16_t stackSegment = 0, stackPointer = 0, resumePlace = 0;
    bool operator==(const AbortPointRec&) const = default;
};

// The state of the manager, held by the program as long as its memory lives.
struct TsrState {
    explicit TsrState(pc::Process& p) : process(p), m(p.m) {}
    pc::Process& process;
    pc::Machine& m;

    std::array<VectorSlot, MaxVectorSlots + 1> slots{};  // 1..20
    std::array<PopupRec, MaxPopups + 1> popups{};        // 1..8
    std::array<std::uint8_t, MaxHotScan + 1> HotKeyPopup{};
    std::array<std::uint8_t, MaxHotScan + 1> HotKeyShift{};
    std::uint8_t HandlersInstalled = 0;

    // Handler state.
    std::uint8_t PendingPopup = 0;
    std::uint8_t PopupsEnabled = 0;
    std::uint16_t HotKeyTicks = DefaultHotKeyTicks;
    std::uint16_t PendingTicks = 0;
    std::uint16_t BusyFlags = 0;
    FarPtr InDosPtr = pc::Nil;
    FarPtr CritErrPtr = pc::Nil;
    std::uint16_t DosVersion = 0;
    std::uint8_t Dos3OrLater = 1;
    std::uint16_t ResidentPsp = 0;
    FarPtr ResidentDta = pc::Nil;
    std::uint8_t DosPopupActive = 0;
    std::uint8_t CritErrSeen = 0;
    std::uint8_t CritErrCode = 0;
    std::array<FarPtr, 256> previous{};  // handlers found at start, by vector
    AbortPointRec AbortPoint;
    struct SavedContext {
        std::uint8_t breakState = 0;
        std::array<FarPtr, 5> vectors{};  // 02h, 1Bh, 23h, 24h, 75h
        FarPtr dta = pc::Nil;
        std::uint16_t psp = 0;
    } saved;
    std::array<FarPtr, ManagerSlotCount + 1> savedReturn{};  // by slot: each watching handler's saved return place

    // Residency.
    FarPtr moduleRec = pc::Nil;
    FarPtr defaultCommandEntry = pc::Nil;  // a lone IRET byte in the program's data
    std::uint8_t ModuleLinked = 0;
    std::uint8_t IsResident = 0;
    std::uint8_t BlockingResidentFound = 0;
    std::uint16_t InitialStackSegment = 0;

    // Code of the manager.
    FarPtr tryPopupEntry = pc::Nil;
    FarPtr ignoreBreakEntry = pc::Nil;
    FarPtr critErrEntry = pc::Nil;
    std::uint16_t resumeAfterCall = 0;
};

// The manager's start-up; ends the program with its message and exit code 1
// when DOS is too old or a vector slot cannot be taken.
TsrState& StartTsr(pc::Process& process);

// Vector slots.
bool InitVector(TsrState& t, std::uint8_t intNo, std::uint8_t slot, FarPtr handler);
void RestoreVector(TsrState& t, std::uint8_t slot);
void RestoreAllVectors(TsrState& t);

// Pop-ups. A pop-up routine is bound with BindPopupRoutine: a far routine
// that takes the far address of the RegisterBlock from the stack.
FarPtr BindPopupRoutine(TsrState& t, std::function<void(FarPtr registerBlock)> body);
bool DefinePopupProc(TsrState& t, std::uint8_t& handle, FarPtr routine, FarPtr stackTop);
bool DefinePopup(TsrState& t, std::uint16_t hotKey, FarPtr routine, FarPtr stackTop, std::uint8_t needsDos);
void RequestPopup(TsrState& t, std::uint8_t handle, std::uint16_t ticks);
void EnablePopups(TsrState& t);
void DisablePopups(TsrState& t);
std::uint16_t PopupIoResult(TsrState& t);
[[noreturn]] void AbortPopup(TsrState& t);

// Residency and the module chain.
FarPtr FindModule(TsrState& t, FarPtr identifier);
// The same search made by any program: the record of the module of that
// identifier, or nil.
FarPtr FindModule(pc::Machine& m, std::string_view identifier);
bool ModuleInstalled(TsrState& t, FarPtr identifier);
void InstallModule(TsrState& t, FarPtr identifier, FarPtr commandEntry);
void RemoveModule(TsrState& t);
std::uint16_t ParagraphsToKeep(const TsrState& t);
bool StayResident(TsrState& t, std::uint16_t paragraphs, std::uint8_t exitCode);
bool UnloadResident(TsrState& t);

// AbortPopup's jump: unwinds to the pop-up call that recorded the point.
struct ResumeAtAbortPoint {
    AbortPointRec point;
};

}  // namespace tsr
