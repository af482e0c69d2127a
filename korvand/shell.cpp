#include "korvand/shell.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <optional>
#include <string_view>

#include "korvand/installation.h"
#include "platform/dos/dos.h"
#include "platform/pc/process.h"
#include "platform/pc/service_call.h"
#include "platform/rts/ascii.h"

namespace korvand {
namespace {

using pc::Process;
using pc::ServiceRegs;
using pc::WithAh;

constexpr std::uint16_t CopyPieceBytes = 512;
constexpr std::uint8_t LineRoom = 128;
// The command's own work between two pieces it copies, in timer input
// clocks: one tick, so a flush the printer hook asked for finds DOS free.
constexpr std::uint64_t CopyPieceWorkClocks = pc::BiosTickDivisor;
// How long the end of the session waits for the spooler's flush, in ticks.
constexpr int FinalFlushTicks = 200;

struct Shell {
    Process& p;
    FarPtr line;
    FarPtr piece;
    bool breakTaken = false;  // Ctrl+C has stopped the shell, or the session is ending
};

// Thrown by the shell's Ctrl+C handler, out of the DOS call in which Ctrl+C
// was seen, to the shell's main loop.
struct SessionBreak {};

// What separates the words of a command line, as blanks do at a DOS prompt.
constexpr std::string_view WordSeparators = " \t,;=";

std::vector<std::string> Words(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    for (const char c : text + ' ') {
        if (WordSeparators.find(c) != std::string_view::npos) {
            if (!word.empty()) words.push_back(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

FarPtr Asciiz(Shell& sh, const std::string& text) {
    // The name goes after the line buffer's text.
    const FarPtr at = pc::FarAdd(sh.line, LineRoom + 2);
    sh.p.m.memory.SetAsciiz(at, text, LineRoom);
    return at;
}

ServiceRegs Dos(Shell& sh, const ServiceRegs& in) { return pc::CallService(sh.p.m, 0x21, in); }

// A DOS function on a name, given at DS:DX (open, create, delete).
ServiceRegs NamedCall(Shell& sh, std::uint8_t function, std::uint8_t mode, const std::string& name) {
    const FarPtr at = Asciiz(sh, name);
    return Dos(sh, {.ax = WithAh(function, mode), .cx = 0, .dx = pc::OffsetOf(at), .ds = pc::SegmentOf(at)});
}

std::string ReadLine(Shell& sh) {
    pc::Memory& mem = sh.p.m.memory;
    mem.SetByte(sh.line, LineRoom);
    Dos(sh, {.ax = WithAh(0x0A), .dx = pc::OffsetOf(sh.line), .ds = pc::SegmentOf(sh.line)});
    sh.p.WriteText("\n");
    return mem.Counted(pc::FarAdd(sh.line, 1));  // the count of bytes typed, then the bytes
}

// DOS's full name of a name, put at the start of the piece buffer; carry and
// the error when it has none.
ServiceRegs FullName(Shell& sh, const std::string& name) {
    const FarPtr at = Asciiz(sh, name);
    return Dos(sh, {.ax = WithAh(0x60),
                    .si = pc::OffsetOf(at),
                    .di = pc::OffsetOf(sh.piece),
                    .ds = pc::SegmentOf(at),
                    .es = pc::SegmentOf(sh.piece)});
}

// The full name DOS gives a name (its links followed); empty when it has none.
std::string TrueName(Shell& sh, const std::string& name) {
    return FullName(sh, name).Carry() ? std::string() : sh.p.m.memory.Asciiz(sh.piece, LineRoom);
}

// What the shell says of a name on a drive the PC does not have.
constexpr char InvalidDriveText[] = "Invalid drive";

bool FailedWith(const ServiceRegs& out, dos::DosError error) {
    return out.Carry() && out.ax == static_cast<std::uint16_t>(error);
}

// What the shell says of a name DOS would not open, by the error it gave.
std::string OpenFailure(const ServiceRegs& out, const std::string& name) {
    if (FailedWith(out, dos::DosError::AccessDenied)) return "Access denied - " + rts::UpperAscii(name);
    if (FailedWith(out, dos::DosError::InvalidDrive)) return InvalidDriveText;
    return "File not found - " + rts::UpperAscii(name);
}

// Whether two full names reach one file: the same name, or two hard links
// of it. Drive C:'s root is the host's current directory.
bool IsOneFile(const std::string& fullName, const std::string& otherFullName) {
    constexpr std::size_t Root = 3;  // "C:\\"
    return fullName == otherFullName ||
           (otherFullName.size() > Root && dos::SameFile(fullName.substr(Root), otherFullName.substr(Root)));
}

// Whether an open handle is a device, by its device information.
bool IsDevice(Shell& sh, std::uint16_t handle) {
    constexpr std::uint16_t DeviceBit = 0x80;
    return (Dos(sh, {.ax = WithAh(0x44, 0), .bx = handle}).dx & DeviceBit) != 0;
}

// The bytes to copy from an open file: its size, its position put back at
// the start; a device gives bytes until it ends. None when DOS finds no end,
// as for a host file larger than a DOS file can be.
std::optional<std::uint32_t> SizeOf(Shell& sh, std::uint16_t handle) {
    if (IsDevice(sh, handle)) return UINT32_MAX;
    const ServiceRegs end = Dos(sh, {.ax = WithAh(0x42, 2), .bx = handle, .cx = 0, .dx = 0});
    Dos(sh, {.ax = WithAh(0x42, 0), .bx = handle, .cx = 0, .dx = 0});
    if (end.Carry()) return std::nullopt;
    return (std::uint32_t{end.dx} << 16) | end.ax;
}

// The length of the drive a name begins with ("C:"), 0 for none.
std::size_t DriveLength(const std::string& name) { return name.size() >= 2 && name[1] == ':' ? 2 : 0; }

// The last component of a name: what follows its last backslash or slash,
// else its drive.
std::string LastPart(const std::string& name) {
    const std::size_t slash = name.find_last_of("\\/");
    return name.substr(slash != std::string::npos ? slash + 1 : DriveLength(name));
}

// The disk transfer area of the shell's searches, made DOS's: the start of
// the piece buffer, free while no piece of a copy is in it.
FarPtr SearchArea(Shell& sh) {
    Dos(sh, {.ax = WithAh(0x1A), .dx = pc::OffsetOf(sh.piece), .ds = pc::SegmentOf(sh.piece)});
    return sh.piece;
}

ServiceRegs FindFirst(Shell& sh, const std::string& pattern, std::uint8_t attributes = dos::AttrDirectory) {
    const FarPtr at = Asciiz(sh, pattern);
    return Dos(sh, {.ax = WithAh(0x4E), .cx = attributes, .dx = pc::OffsetOf(at), .ds = pc::SegmentOf(at)});
}

// Whether a name without wildcards is a directory: one the search finds as
// such, hidden or not, or ".", ".." (which drive C:'s root has no entries
// for) or a name that ends in a backslash or a drive.
bool NamesDirectory(Shell& sh, const std::string& name) {
    const FarPtr dta = SearchArea(sh);
    const std::string last = LastPart(name);
    if (last.empty() || last == "." || last == "..") return true;
    return !FindFirst(sh, name, dos::AttrDirectory | dos::AttrHidden | dos::AttrSystem).Carry() &&
           (sh.p.m.memory.Byte(pc::FarAdd(dta, pc::FoundAttribute)) & dos::AttrDirectory) != 0;
}

// The name a copy makes: the target as typed, or, when it names a directory,
// the source's own name in it (COPY A.TXT SUB makes SUB\A.TXT).
std::string CopyTarget(Shell& sh, const std::string& source, const std::string& target) {
    if (target.find_first_of("*?") != std::string::npos || !NamesDirectory(sh, target)) return target;
    return target + (LastPart(target).empty() ? "" : "\\") + LastPart(source);
}

void Close(Shell& sh, std::uint16_t handle) { Dos(sh, {.ax = WithAh(0x3E), .bx = handle}); }

void WriteCopied(Shell& sh, int files) {
    char text[40];
    std::snprintf(text, sizeof text, "%9d File(s) copied", files);
    sh.p.WriteLine(text);
}

// Copies a file to a device or file in pieces of at most 512 bytes, each one
// DOS write: as many bytes as the file held when the copy began, so a file
// that grows meanwhile (the spool file while spooling) is not followed.
void Copy(Shell& sh, const std::vector<std::string>& args) {
    if (args.size() != 2) {
        sh.p.WriteLine(args.size() < 2 ? "Required parameter missing" : "Too many parameters");
        return;
    }
    const ServiceRegs source = NamedCall(sh, 0x3D, 0, args[0]);
    if (source.Carry()) {
        sh.p.WriteLine(OpenFailure(source, args[0]));
        WriteCopied(sh, 0);
        return;
    }
    const std::string targetName = CopyTarget(sh, args[0], args[1]);
    const std::string sourceName = TrueName(sh, args[0]);
    // A device is no file to be copied onto itself: COPY CON CON shows each line typed.
    if (!IsDevice(sh, source.ax) && !sourceName.empty() && IsOneFile(sourceName, TrueName(sh, targetName))) {
        Close(sh, source.ax);
        sh.p.WriteLine("File cannot be copied onto itself");
        WriteCopied(sh, 0);
        return;
    }
    const std::optional<std::uint32_t> size = SizeOf(sh, source.ax);
    if (!size) {
        Close(sh, source.ax);
        sh.p.WriteLine("Read fault error reading " + rts::UpperAscii(args[0]));
        WriteCopied(sh, 0);
        return;
    }
    std::uint32_t left = *size;
    const ServiceRegs target = NamedCall(sh, 0x3C, 0, targetName);
    if (target.Carry()) {
        Close(sh, source.ax);
        sh.p.WriteLine(FailedWith(target, dos::DosError::InvalidDrive)
                           ? InvalidDriveText
                           : "File creation error - " + rts::UpperAscii(targetName));
        WriteCopied(sh, 0);
        return;
    }
    bool complete = true;
    while (left > 0) {
        const auto want = static_cast<std::uint16_t>(std::min<std::uint32_t>(left, CopyPieceBytes));
        const ServiceRegs got = Dos(sh, {.ax = WithAh(0x3F),
                                         .bx = source.ax,
                                         .cx = want,
                                         .dx = pc::OffsetOf(sh.piece),
                                         .ds = pc::SegmentOf(sh.piece)});
        if (got.Carry()) {
            sh.p.WriteLine("Read fault error reading " + rts::UpperAscii(args[0]));
            complete = false;
            break;
        }
        if (got.ax == 0) break;
        left -= got.ax;
        const ServiceRegs put = Dos(sh, {.ax = WithAh(0x40), .bx = target.ax, .cx = got.ax,
                                         .dx = pc::OffsetOf(sh.piece), .ds = pc::SegmentOf(sh.piece)});
        if (put.Carry() || put.ax != got.ax) {
            sh.p.WriteLine("Write fault error writing " + rts::UpperAscii(targetName));
            complete = false;
            break;
        }
        sh.p.m.Work(CopyPieceWorkClocks);
    }
    // A target file that did not get every byte is removed, so that no part
    // of a copy passes for the whole: the file the bytes went to, by its full
    // name, so that a target named through a link loses that file and never
    // the link. A link that leads off drive C: has no full name there, and
    // DOS removes no link: that target is left.
    const bool removeTarget = !complete && !IsDevice(sh, target.ax);
    Close(sh, source.ax);
    Close(sh, target.ax);
    if (removeTarget) {
        const std::string written = TrueName(sh, targetName);
        NamedCall(sh, 0x41, 0, written.empty() ? targetName : written);
    }
    WriteCopied(sh, complete ? 1 : 0);
}

// Writes a file to the screen, up to the first Ctrl+Z.
void Type(Shell& sh, const std::vector<std::string>& args) {
    if (args.size() != 1) {
        sh.p.WriteLine(args.empty() ? "Required parameter missing" : "Too many parameters");
        return;
    }
    const ServiceRegs file = NamedCall(sh, 0x3D, 0, args[0]);
    if (file.Carry()) {
        sh.p.WriteLine(OpenFailure(file, args[0]));
        return;
    }
    pc::Memory& mem = sh.p.m.memory;
    bool lineEnded = true;  // the text shown so far ends its line
    for (bool end = false; !end;) {
        const ServiceRegs got = Dos(sh, {.ax = WithAh(0x3F), .bx = file.ax, .cx = CopyPieceBytes,
                                         .dx = pc::OffsetOf(sh.piece), .ds = pc::SegmentOf(sh.piece)});
        if (got.Carry()) {
            sh.p.WriteLine((lineEnded ? "" : "\r\n") + std::string("Read fault error reading ") +
                           rts::UpperAscii(args[0]));
            break;
        }
        if (got.ax == 0) break;
        std::uint16_t count = got.ax;
        for (std::uint16_t i = 0; i < count; ++i) {
            if (mem.Byte(pc::FarAdd(sh.piece, i)) == pc::EndOfFileChar) {
                count = i;
                end = true;
            }
        }
        Dos(sh, {.ax = WithAh(0x40), .bx = 1, .cx = count, .dx = pc::OffsetOf(sh.piece), .ds = pc::SegmentOf(sh.piece)});
        if (count > 0) lineEnded = mem.Byte(pc::FarAdd(sh.piece, count - 1)) == '\n';
    }
    Close(sh, file.ax);
}

std::string DirLine(const pc::Memory& mem, FarPtr dta) {
    const std::string name = mem.Asciiz(pc::FarAdd(dta, pc::FoundName), pc::FoundNameBytes);
    // "." and ".." are names of their own, without an extension.
    const std::size_t dot = name.starts_with('.') ? std::string::npos : name.find('.');
    const std::string base = name.substr(0, dot);
    const std::string ext = dot == std::string::npos ? "" : name.substr(dot + 1);
    const std::uint16_t time = mem.Word(pc::FarAdd(dta, pc::FoundTime));
    const std::uint16_t date = mem.Word(pc::FarAdd(dta, pc::FoundDate));
    const bool directory = (mem.Byte(pc::FarAdd(dta, pc::FoundAttribute)) & dos::AttrDirectory) != 0;
    const int hour = time >> 11;
    char size[16];
    if (directory) {
        std::snprintf(size, sizeof size, "%-9s", "<DIR>");
    } else {
        std::snprintf(size, sizeof size, "%9lu", static_cast<unsigned long>(mem.Far(pc::FarAdd(dta, pc::FoundSize))));
    }
    char text[80];
    std::snprintf(text, sizeof text, "%-8s %-3s %s %2d-%02d-%02d %2d:%02d%c", base.c_str(), ext.c_str(), size,
                  (date >> 5) & 15, date & 31, (1980 + (date >> 9)) % 100, hour % 12 == 0 ? 12 : hour % 12,
                  (time >> 5) & 63, hour < 12 ? 'a' : 'p');
    return text;
}

// The directory a pattern lists, for the heading: the full name of the part
// before its last backslash or slash, else the root of the drive it names.
std::string ListedDirectory(Shell& sh, const std::string& pattern) {
    const std::size_t slash = pattern.find_last_of("\\/");
    const std::size_t drive = DriveLength(pattern);
    const std::string part = pattern.substr(0, slash != std::string::npos ? slash : drive);
    const std::string full = part.empty() ? "" : TrueName(sh, part);
    if (!full.empty()) return full;
    return drive != 0 ? rts::UpperAscii(pattern.substr(0, drive)) + "\\" : "C:\\";
}

// Lists the entries a pattern matches; a directory named alone ("DIR SUB")
// is listed whole.
void Dir(Shell& sh, const std::vector<std::string>& args) {
    if (args.size() > 1) {
        sh.p.WriteLine("Too many parameters");
        return;
    }
    std::string pattern = args.empty() ? "*.*" : args[0];
    if (FailedWith(FullName(sh, pattern), dos::DosError::InvalidDrive)) {
        sh.p.WriteLine(InvalidDriveText);
        return;
    }
    const bool wildcards = pattern.find_first_of("*?") != std::string::npos;
    if (!wildcards && NamesDirectory(sh, pattern)) {
        pattern += "\\*.*";
    } else if (const std::string last = LastPart(pattern); last.find('.') == std::string::npos) {
        // A name without an extension stands for any extension, as at a DOS
        // prompt: DIR A* lists A.TXT too, and DIR A*. only names without one.
        pattern += ".*";
    } else if (last.front() == '.' && last.size() > 1 && last.find('.', 1) == std::string::npos) {
        // An extension alone stands for any name with it: DIR .TXT is *.TXT.
        // A second dot (..TXT, .NOTES.TXT) makes no extension alone.
        pattern.insert(pattern.size() - last.size(), "*");
    }
    const FarPtr dta = SearchArea(sh);
    sh.p.WriteLine(" Volume in drive C has no label");
    sh.p.WriteLine(" Directory of " + ListedDirectory(sh, pattern));
    sh.p.WriteLine("");
    int files = 0;
    for (ServiceRegs r = FindFirst(sh, pattern); !r.Carry(); r = Dos(sh, {.ax = WithAh(0x4F)})) {
        sh.p.WriteLine(DirLine(sh.p.m.memory, dta));
        ++files;
    }
    if (files == 0) {
        sh.p.WriteLine("File not found");
        return;
    }
    char total[80];
    std::snprintf(total, sizeof total, "%9d File(s) %10lld bytes free", files,
                  static_cast<long long>(dos::DiskFree()));
    sh.p.WriteLine(total);
}

void RunKorvand(Shell& sh, const std::string& tail) { sh.p.dos.Exec(KorvandImage(), tail); }

// Ctrl+C ends the session: the shell's handler stops whatever the shell
// runs at its next DOS call (with BREAK ON every call checks). A program
// the shell started has its own handler; later calls go on.
void TakeCtrlC(Shell& sh) {
    const FarPtr handler = sh.p.BindRoutine([&sh](pc::Machine& m) {
        if (!sh.breakTaken && sh.p.dos.CurrentPsp() == sh.p.psp) {
            sh.breakTaken = true;
            throw SessionBreak{};
        }
        m.Iret();
    });
    Dos(sh, {.ax = WithAh(0x25, 0x23), .dx = pc::OffsetOf(handler), .ds = pc::SegmentOf(handler)});
    Dos(sh, {.ax = WithAh(0x33, 1), .dx = 1});
}

// Reads a command line and runs it; false when it ends the session.
bool RunCommandLine(Shell& sh) {
    sh.p.WriteText("\r\nC:\\>");
    const std::string line = ReadLine(sh);
    if (!line.empty() && line[0] == pc::EndOfFileChar) return false;
    std::vector<std::string> words = Words(line);
    if (words.empty()) return true;
    const std::string command = rts::UpperAscii(words[0]);
    words.erase(words.begin());
    if (command == "EXIT") return false;
    if (command == "KORVAND") {
        RunKorvand(sh, line.substr(line.find_first_not_of(WordSeparators) + 7));
    } else if (command == "COPY") {
        Copy(sh, words);
    } else if (command == "TYPE") {
        Type(sh, words);
    } else if (command == "DIR") {
        Dir(sh, words);
    } else {
        sh.p.WriteLine("Bad command or file name");
    }
    return true;
}

// A request to the resident spooler's command entry; none without a
// resident spooler, or from a module of its name that takes no requests.
std::optional<ServiceRegs> SpoolerRequest(pc::Machine& m, std::uint8_t request) {
    const FarPtr rec = tsr::FindModule(m, ModuleName);
    if (rec == pc::Nil) return std::nullopt;
    const FarPtr entry = m.memory.Far(pc::FarAdd(rec, tsr::ModuleCommandEntry));
    const ServiceRegs out = pc::CallEntry(m, entry, {.ax = WithAh(request), .flags = pc::FlagCarry});
    if (out.Carry()) return std::nullopt;
    return out;
}

void ShellMain(Process& p, const std::string& korvandTail) {
    p.LimitHeap(0);
    Shell sh{p, p.AllocateData(LineRoom + 2 + 128), p.AllocateData(CopyPieceBytes)};
    TakeCtrlC(sh);
    const pc::Registers atPrompt = p.m.regs;
    bool outOfMemory = false;
    try {
        RunKorvand(sh, korvandTail);
        while (RunCommandLine(sh)) {}
    } catch (const SessionBreak&) {
        p.m.regs = atPrompt;    // out of the DOS call it came in, and its stack frames
        p.WriteText("^C\r\n");  // as DOS shows a Ctrl+C it acts on
    } catch (const std::bad_alloc&) {
        // The host refused memory to a command: what the spooler holds is
        // written out first, then the session ends in its own words.
        p.m.regs = atPrompt;
        outOfMemory = true;
    }
    // The session is ending: a Ctrl+C from now on lets the last flush finish.
    sh.breakTaken = true;
    // Spooled bytes that could not be written are lost: the session says so and fails.
    std::uint32_t held = 0;
    try {
        held = FlushResidentSpooler(p);
    } catch (const std::bad_alloc&) {
        // The flush found no memory either: what it could not write is still held.
        p.m.regs = atPrompt;
        outOfMemory = true;
        held = SpoolerRequest(p.m, CommandStatus).value_or(ServiceRegs{}).ax;
    }
    if (held != 0) {
        std::fprintf(stderr, "korvand: %lu spooled bytes could not be written to the spool file\n",
                     static_cast<unsigned long>(held));
    }
    if (outOfMemory) throw std::bad_alloc();
    p.Halt(held != 0 ? 1 : 0);
}

}  // namespace

std::uint32_t FlushResidentSpooler(Process& shell) {
    pc::Machine& m = shell.m;
    const std::optional<ServiceRegs> asked = SpoolerRequest(m, CommandFlushAll);
    if (!asked) return 0;
    ServiceRegs status = *asked;
    m.Sti();
    for (int tick = 0; tick < FinalFlushTicks && status.ax != 0; ++tick) {
        status = SpoolerRequest(m, CommandStatus).value_or(ServiceRegs{});
        if (status.dx == 0) break;  // the flush has run: what it kept is held still
        m.Int(0x28);
        m.Idle();
    }
    return status.ax;
}

pc::ProgramImage ShellImage(const std::string& korvandTail) {
    return {.name = "COMMAND", .codeBytes = 256, .dataBytes = 1024, .stackBytes = 4096,
            .main = [korvandTail](Process& p) { ShellMain(p, korvandTail); }};
}

}  // namespace korvand
