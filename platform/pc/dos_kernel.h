#pragma once
// The DOS of the simulated PC: interrupts 21h (the services below), 25h and
// 26h (absolute disk read and write), 28h (idle, called while console input
// waits) and the critical-error call 24h; memory control blocks, program
// segment prefixes, environment blocks, file handles over platform/dos, and
// the devices CON (through the video BIOS), PRN (each byte through 17h) and NUL.
//
// Services of 21h: 01h, 02h, 06h, 08h, 09h, 0Ah, 19h, 1Ah, 25h, 2Fh, 30h,
// 31h, 33h, 34h, 35h, 3Ch, 3Dh, 3Eh, 3Fh, 40h, 42h, 48h, 49h, 4Ah, 4Ch, 4Dh,
// 4Eh, 4Fh, 50h, 51h, 62h. Drive C: is the host directory the PC was
// started in; drives A: and B: hold no diskette.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc/machine.h"

namespace pc {

class Process;

// Where DOS keeps its own data and code.
inline constexpr std::uint16_t DosDataSegment = 0x0060;
inline constexpr std::uint16_t DosCodeSegment = 0x00A0;
inline constexpr std::uint16_t FirstMcbSegment = 0x00C0;
inline constexpr std::uint16_t MemoryTopSegment = 0xA000;  // 640 KiB

inline constexpr std::uint16_t DefaultDosVersion = 0x031E;  // 3.30

// PSP fields.
inline constexpr std::uint16_t PspMemoryTop = 0x02;
inline constexpr std::uint16_t PspTerminateVector = 0x0A;
inline constexpr std::uint16_t PspBreakVector = 0x0E;
inline constexpr std::uint16_t PspCritErrVector = 0x12;
inline constexpr std::uint16_t PspParent = 0x16;
inline constexpr std::uint16_t PspHandles = 0x18;
inline constexpr std::uint16_t PspEnvironment = 0x2C;
inline constexpr std::uint16_t PspStack = 0x2E;
inline constexpr std::uint16_t PspHandleCount = 0x32;
inline constexpr std::uint16_t PspHandleTable = 0x34;
inline constexpr std::uint16_t PspCommandTail = 0x80;
inline constexpr int PspHandleSlots = 20;
inline constexpr std::uint8_t UnusedHandle = 0xFF;

// DOS error codes the services return in AX with the carry flag set.
enum DosError : std::uint16_t {
    DosErrInvalidFunction = 1,
    DosErrFileNotFound = 2,
    DosErrPathNotFound = 3,
    DosErrTooManyFiles = 4,
    DosErrAccessDenied = 5,
    DosErrInvalidHandle = 6,
    DosErrMemoryDamaged = 7,
    DosErrNoMemory = 8,
    DosErrBadBlock = 9,
    DosErrNoMoreFiles = 18,
    DosErrFailOnCritical = 83,
};

// Critical-error codes in DI, and the answers of a 24h handler in AL.
inline constexpr std::uint8_t CritNotReady = 0x02;
inline constexpr std::uint8_t CritWriteFault = 0x0A;
inline constexpr std::uint8_t CritIgnore = 0;
inline constexpr std::uint8_t CritRetry = 1;
inline constexpr std::uint8_t CritAbort = 2;
inline constexpr std::uint8_t CritFail = 3;

// A DOS program: a C++ class loaded into a memory block. The loader gives it
// a PSP, a code segment of codeBytes (where its routines are bound), a data
// segment, a stack and the rest of the block as its heap.
struct ProgramImage {
    std::string name;  // file name without extension, such as "KORVAND"
    std::uint16_t codeBytes = 1024;
    std::uint16_t dataBytes = 1024;
    std::uint16_t stackBytes = 4096;
    std::function<void(Process&)> main;  // the program; returning from it ends it with code 0
};

// How a program ended.
struct ProgramExit {
    std::uint8_t code = 0;
    bool resident = false;
};

// The end of a program (21h 4Ch or 31h): unwinds to the loader that started it.
struct ProgramEnd {
    std::uint16_t psp;
    ProgramExit exit;
};

class DosKernel {
public:
    explicit DosKernel(Machine& m, std::uint16_t version = DefaultDosVersion);
    ~DosKernel();
    DosKernel(const DosKernel&) = delete;
    DosKernel& operator=(const DosKernel&) = delete;

    Machine& machine;
    std::uint16_t Version() const { return version_; }
    FarPtr InDosPtr() const { return inDos_; }
    FarPtr CritErrPtr() const { return critErr_; }
    std::uint16_t CurrentPsp() const;
    // The environment every program started from the host gets.
    std::vector<std::string> environment = {"COMSPEC=C:\\COMMAND.COM", "PATH=C:\\"};

    // Loads and runs a program as a child of the current one, with the given
    // command tail (" 4096" for "KORVAND 4096"). Returns when it has ended;
    // a program that stays resident keeps its memory and its object.
    ProgramExit Exec(const ProgramImage& image, const std::string& tail);

    // The live process at a PSP segment, or null.
    Process* ProcessAt(std::uint16_t psp);
    // The live process whose memory block holds a segment, or null.
    Process* ProcessOwning(std::uint16_t segment);

    // Memory control blocks.
    struct Block {
        std::uint16_t segment;  // of the block itself (the MCB's segment + 1)
        std::uint16_t owner;    // PSP, 0 when free
        std::uint16_t paragraphs;
    };
    std::vector<Block> Blocks() const;

private:
    struct OpenFile;
    struct Search;
    void Dispatch();
    void Terminate(std::uint8_t code, bool keep, std::uint16_t keepParagraphs);
    void FreeOwnedBy(std::uint16_t psp);
    int Allocate(std::uint16_t paragraphs, std::uint16_t owner, std::uint16_t& segment, std::uint16_t& largest);
    int FreeBlock(std::uint16_t segment);
    int ResizeBlock(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest);
    void ReleaseBlockCode(std::uint16_t segment, std::uint16_t paragraphs);
    std::uint8_t CriticalError(std::uint8_t ah, std::uint8_t code);
    bool ConsoleKeyReady();
    std::uint8_t ConsoleReadKey();
    void ConsoleWrite(std::uint8_t ch);
    std::string AsciizAt(FarPtr p) const;
    int HandleSlot(std::uint16_t handle, int& sft);
    int NewHandle(std::shared_ptr<OpenFile> file, std::uint16_t& handle);
    int ResolveName(const std::string& name, std::string& dosName, int& device);
    int Read(std::shared_ptr<OpenFile>& file, FarPtr buffer, std::uint16_t count, std::uint16_t& done);
    int Write(std::shared_ptr<OpenFile>& file, FarPtr buffer, std::uint16_t count, std::uint16_t& done);
    void BufferedInput(FarPtr buffer);
    int FindEntry(bool first);
    void SetupPsp(std::uint16_t psp, std::uint16_t top, std::uint16_t env, const std::string& tail);

    std::uint16_t version_;
    FarPtr inDos_;
    FarPtr critErr_;
    std::vector<std::shared_ptr<OpenFile>> files_;   // the system file table
    std::vector<std::unique_ptr<Process>> processes_;
    std::vector<std::unique_ptr<Process>> retired_;
    std::uint8_t pendingScan_ = 0;
    std::unique_ptr<Search> search_;
};

}  // namespace pc
