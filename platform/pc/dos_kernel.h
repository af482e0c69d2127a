#pragma once
// The DOS of the simulated PC: interrupts 21h (the services below), 25h and
// 26h (absolute disk read and write), 28h (idle, called while console input
// waits) and the critical-error call 24h; memory control blocks, program
// segment prefixes, environment blocks, file handles over platform/dos, and
// the devices CON (through the video BIOS; input a line at a time, edited as
// in 0Ah), PRN (each byte through 17h) and NUL.
//
// Services of 21h: 01h, 02h, 07h, 08h, 09h, 0Ah, 0Bh, 19h, 1Ah, 25h, 2Fh,
// 30h, 31h, 33h, 34h, 35h, 3Ch, 3Dh, 3Eh, 3Fh, 40h, 42h, 44h (AL=0), 48h, 49h, 4Ah, 4Ch,
// 4Dh, 4Eh, 4Fh, 50h, 51h, 5Bh, 60h, 62h; any other fails with invalid function. Each
// service fails by setting the carry flag with the DOS error in AX. Drive C: is the host directory the PC was
// started in; drives A: and B: hold no diskette.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/pc/dos_layout.h"
#include "platform/pc/machine.h"

namespace pc {

class Process;
enum DosDevice : int;

// Ctrl+Z: the end of console input, and of a text file.
inline constexpr std::uint8_t EndOfFileChar = 0x1A;

// Where DOS keeps its own data and code.
inline constexpr std::uint16_t DosDataSegment = 0x0060;
inline constexpr std::uint16_t DosCodeSegment = 0x00A0;
inline constexpr std::uint16_t FirstMcbSegment = 0x00C0;
inline constexpr std::uint16_t MemoryTopSegment = 0xA000;  // 640 KiB

inline constexpr std::uint16_t DefaultDosVersion = 0x031E;  // 3.30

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
    // Whether Ctrl+C was typed on the host, asked on entry to each 21h call
    // that checks for it (the character functions 01h..0Ch always, every
    // other with BREAK ON, but never 33h, 50h, 51h and 62h): while it says
    // yes, such a call first runs the Ctrl+C handler of vector 23h. Unset:
    // Ctrl+C is never typed. Console input that waited for a key asks again
    // when the key comes: Ctrl+C typed meanwhile runs the handler before the
    // key is read, as at the start of a call.
    std::function<bool()> breakPending;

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
    // A service of 21h: the caller's registers in and out.
    using Service = dos::DosError (DosKernel::*)(Registers&);
    void Dispatch();
    bool BreakDue(std::uint8_t function) const;

    // System: vectors, version, Ctrl-C checking, the InDOS flag.
    dos::DosError SetVectorService(Registers& r);
    dos::DosError GetVectorService(Registers& r);
    dos::DosError VersionService(Registers& r);
    dos::DosError BreakCheckService(Registers& r);
    dos::DosError InDosService(Registers& r);

    // Memory blocks.
    [[nodiscard]] dos::DosError Allocate(std::uint16_t paragraphs, std::uint16_t owner, std::uint16_t& segment,
                                         std::uint16_t& largest);
    [[nodiscard]] dos::DosError FreeBlock(std::uint16_t segment);
    [[nodiscard]] dos::DosError ResizeBlock(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest);
    void FreeOwnedBy(std::uint16_t psp);
    void ReleaseBlockCode(std::uint16_t segment, std::uint16_t paragraphs);
    dos::DosError AllocateService(Registers& r);
    dos::DosError FreeService(Registers& r);
    dos::DosError ResizeService(Registers& r);

    // Programs.
    void SetupPsp(std::uint16_t psp, std::uint16_t top, std::uint16_t env, const std::string& tail);
    [[noreturn]] void Terminate(std::uint8_t code, bool keep, std::uint16_t keepParagraphs);
    dos::DosError KeepService(Registers& r);
    dos::DosError EndService(Registers& r);
    dos::DosError ExitCodeService(Registers& r);
    dos::DosError SetPspService(Registers& r);
    dos::DosError GetPspService(Registers& r);

    // Files and directory search.
    [[nodiscard]] dos::DosError ResolveName(const std::string& name, std::string& dosName, DosDevice& device);
    // ResolveName of the ASCIIZ name at DS:DX, as the file services take it.
    [[nodiscard]] dos::DosError ResolveNameAtDx(const Registers& r, std::string& dosName, DosDevice& device);
    [[nodiscard]] dos::DosError HandleSlot(std::uint16_t handle, int& sft);
    [[nodiscard]] dos::DosError NewHandle(std::shared_ptr<OpenFile> file, std::uint16_t& handle);
    // Drops a handle's reference to an open file, closing it with the last.
    dos::DosError ReleaseFile(std::uint8_t sft);
    [[nodiscard]] dos::DosError FindEntry(Registers& r, bool first);
    // An existing file (3Dh), a file created or truncated (3Ch), a file created where none is (5Bh).
    enum class Opening { Existing, Create, CreateNew };
    dos::DosError OpenOrCreate(Registers& r, Opening how);
    dos::DosError Transfer(Registers& r, bool write);
    [[nodiscard]] dos::DosError DiskRead(OpenFile& file, FarPtr buffer, std::uint16_t count, std::uint16_t& done);
    [[nodiscard]] dos::DosError DiskWrite(OpenFile& file, FarPtr buffer, std::uint16_t count, std::uint16_t& done);
    dos::DosError CurrentDriveService(Registers& r);
    dos::DosError SetDtaService(Registers& r);
    dos::DosError GetDtaService(Registers& r);
    dos::DosError CreateService(Registers& r);
    dos::DosError CreateNewService(Registers& r);
    dos::DosError CanonicalNameService(Registers& r);
    dos::DosError IoctlService(Registers& r);
    dos::DosError OpenService(Registers& r);
    dos::DosError DeleteService(Registers& r);
    dos::DosError CloseService(Registers& r);
    dos::DosError ReadService(Registers& r);
    dos::DosError WriteService(Registers& r);
    dos::DosError SeekService(Registers& r);
    dos::DosError FindFirstService(Registers& r);
    dos::DosError FindNextService(Registers& r);

    // Console, devices and critical errors.
    std::uint8_t CriticalError(std::uint8_t ah, std::uint8_t code);
    void TakeBreakInCall();
    bool ConsoleKeyReady();
    std::uint8_t ConsoleReadKey();
    void ConsoleWrite(std::uint8_t ch);
    // A line typed at the console, with DOS's editing keys: Backspace, Esc
    // (the line cancelled), F6 (Ctrl+Z); at most room - 1 characters, the
    // bell past them. Enter ends it, echoed as CR.
    std::string ReadConsoleLine(std::uint8_t room);
    void BufferedInput(FarPtr buffer);
    [[nodiscard]] dos::DosError DeviceRead(OpenFile& file, FarPtr buffer, std::uint16_t count, std::uint16_t& done);
    [[nodiscard]] dos::DosError DeviceWrite(DosDevice device, FarPtr buffer, std::uint16_t count, std::uint16_t& done);
    dos::DosError ReadKeyEchoService(Registers& r);
    dos::DosError WriteCharService(Registers& r);
    dos::DosError ReadKeyService(Registers& r);
    dos::DosError WriteStringService(Registers& r);
    dos::DosError BufferedInputService(Registers& r);
    dos::DosError KeyStatusService(Registers& r);

    std::uint16_t version_;
    FarPtr inDos_;
    FarPtr critErr_;
    std::vector<std::shared_ptr<OpenFile>> files_;   // the system file table
    std::uint64_t fileChanges_ = 0;                  // writes and truncations of disk files so far
    std::vector<std::unique_ptr<Process>> processes_;
    std::vector<std::unique_ptr<Process>> retired_;
    std::uint8_t pendingScan_ = 0;
    unsigned consoleColumn_ = 0;  // the teletype's column as DOS's console output moved it
    std::unique_ptr<Search> search_;
};

}  // namespace pc
