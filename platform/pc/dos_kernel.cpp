#include "platform/pc/dos_kernel.h"

#include <algorithm>

#include "platform/pc/bios.h"
#include "platform/pc/process.h"
#include "platform/pc/service_call.h"
#include "platform/rts/ascii.h"

namespace pc {
namespace {

constexpr std::uint16_t DataCurrentPsp = 0x0010;
constexpr std::uint16_t DataDta = 0x0012;
constexpr std::uint16_t DataBreakFlag = 0x0016;
constexpr std::uint16_t DataLastExit = 0x0018;

constexpr FarPtr EntryInt21 = MakeFar(DosCodeSegment, 0x0010);
constexpr FarPtr EntryInt25 = MakeFar(DosCodeSegment, 0x0020);
constexpr FarPtr EntryInt26 = MakeFar(DosCodeSegment, 0x0030);
constexpr FarPtr EntryIdle = MakeFar(DosCodeSegment, 0x0040);  // a lone IRET, as DOS's own 28h
constexpr FarPtr EntryCritErr = MakeFar(DosCodeSegment, 0x0050);
constexpr FarPtr EntryBreak = MakeFar(DosCodeSegment, 0x0060);  // a lone IRET: Ctrl-C goes on

constexpr std::uint8_t McbMiddle = 'M';
constexpr std::uint8_t McbLast = 'Z';

// Simulated work of DOS, in timer input clocks.
constexpr std::uint64_t ServiceClocks = 100;
constexpr std::uint64_t DiskByteClocks = 1;
constexpr std::uint64_t DiskAccessClocks = 2000;

constexpr std::uint16_t Dos3 = 0x0300;
constexpr int CritRetryLimit = 3;
constexpr std::uint8_t CritDeviceWrite = 0x81;  // a character device, writing

constexpr std::uint16_t DosErrInvalidDrive = 15;

FarPtr DataAt(std::uint16_t offset) { return MakeFar(DosDataSegment, offset); }

enum Device : int { DeviceNone = 0, DeviceCon, DeviceNul, DevicePrn };

}  // namespace

struct DosKernel::OpenFile {
    Device device = DeviceNone;
    dos::RecordFile file;
    std::uint32_t position = 0;
    int references = 0;
};

struct DosKernel::Search {
    dos::SearchRec rec;
    bool inRoot = false;
};

// InDOS raised for the length of a 21h call, whichever way it ends.
class InDosScope {
public:
    InDosScope(Machine& m, FarPtr inDos) : m_(m), inDos_(inDos) {
        m_.memory.SetByte(inDos_, static_cast<std::uint8_t>(m_.memory.Byte(inDos_) + 1));
    }
    ~InDosScope() { m_.memory.SetByte(inDos_, static_cast<std::uint8_t>(m_.memory.Byte(inDos_) - 1)); }
    InDosScope(const InDosScope&) = delete;
    InDosScope& operator=(const InDosScope&) = delete;

private:
    Machine& m_;
    FarPtr inDos_;
};

DosKernel::DosKernel(Machine& m, std::uint16_t version) : machine(m), version_(version) {
    if (version_ == Dos3) {
        inDos_ = DataAt(0x019C);
        critErr_ = DataAt(0x019B);
    } else if (version_ < Dos3) {
        inDos_ = DataAt(0x0321);
        critErr_ = DataAt(0x0322);
    } else {
        inDos_ = DataAt(0x0321);
        critErr_ = DataAt(0x0320);
    }
    m.Bind(EntryInt21, [this](Machine& mm) {
        {
            InDosScope scope(mm, inDos_);
            mm.Sti();
            mm.Work(ServiceClocks);
            Dispatch();
        }
        mm.Iret();
    });
    // Absolute disk read and write: drive C: is not a disk DOS can address
    // by sectors here, so both fail; they return with RETF, the flags left on the stack.
    const Routine absoluteDisk = [](Machine& mm) {
        mm.Sti();
        mm.Work(DiskAccessClocks);
        mm.regs.ax = 0x0280;  // drive not ready
        mm.regs.Set(FlagCarry, true);
        mm.RetFar();
    };
    m.Bind(EntryInt25, absoluteDisk);
    m.Bind(EntryInt26, absoluteDisk);
    m.memory.SetByte(EntryIdle, OpIret);
    m.memory.SetByte(EntryBreak, OpIret);
    m.Bind(EntryCritErr, [this](Machine& mm) {
        mm.regs.SetAl(version_ >= Dos3 ? CritFail : CritIgnore);
        mm.Iret();
    });
    m.SetVector(0x21, EntryInt21);
    m.SetVector(0x25, EntryInt25);
    m.SetVector(0x26, EntryInt26);
    m.SetVector(0x28, EntryIdle);
    m.SetVector(0x24, EntryCritErr);
    m.SetVector(0x23, EntryBreak);

    m.memory.SetByte(MakeFar(FirstMcbSegment, 0), McbLast);
    m.memory.SetWord(MakeFar(FirstMcbSegment, 1), 0);
    m.memory.SetWord(MakeFar(FirstMcbSegment, 3), static_cast<std::uint16_t>(MemoryTopSegment - FirstMcbSegment - 1));

    for (Device d : {DeviceCon, DeviceNul, DevicePrn}) {
        auto file = std::make_shared<OpenFile>();
        file->device = d;
        file->references = 1;
        files_.push_back(file);
    }
}

DosKernel::~DosKernel() = default;

std::uint16_t DosKernel::CurrentPsp() const { return machine.memory.Word(DataAt(DataCurrentPsp)); }

Process* DosKernel::ProcessAt(std::uint16_t psp) {
    for (auto& p : processes_) {
        if (p->psp == psp) return p.get();
    }
    return nullptr;
}

Process* DosKernel::ProcessOwning(std::uint16_t segment) {
    for (const Block& b : Blocks()) {
        if (segment >= b.segment && segment - b.segment < b.paragraphs && b.owner != 0) return ProcessAt(b.owner);
    }
    return nullptr;
}

// ---- Memory control blocks -------------------------------------------------------

std::vector<DosKernel::Block> DosKernel::Blocks() const {
    std::vector<Block> blocks;
    std::uint16_t mcb = FirstMcbSegment;
    while (true) {
        const std::uint8_t type = machine.memory.Byte(MakeFar(mcb, 0));
        const std::uint16_t size = machine.memory.Word(MakeFar(mcb, 3));
        blocks.push_back({static_cast<std::uint16_t>(mcb + 1), machine.memory.Word(MakeFar(mcb, 1)), size});
        if (type != McbMiddle) return blocks;
        mcb = static_cast<std::uint16_t>(mcb + size + 1);
    }
}

namespace {

// A memory control block: its type byte, owner and size in paragraphs.
struct Mcb {
    Memory& mem;
    std::uint16_t at;
    std::uint8_t Type() const { return mem.Byte(MakeFar(at, 0)); }
    bool Valid() const { return Type() == McbMiddle || Type() == McbLast; }
    std::uint16_t Owner() const { return mem.Word(MakeFar(at, 1)); }
    std::uint16_t Size() const { return mem.Word(MakeFar(at, 3)); }
    std::uint16_t Next() const { return static_cast<std::uint16_t>(at + Size() + 1); }
    void Set(std::uint8_t type, std::uint16_t owner, std::uint16_t size) const {
        mem.SetByte(MakeFar(at, 0), type);
        mem.SetWord(MakeFar(at, 1), owner);
        mem.SetWord(MakeFar(at, 3), size);
    }

    // Takes in the free blocks that follow, until the size is reached (or all).
    void MergeFreeFollowers(std::uint16_t wanted = 0xFFFF) const {
        while (Type() == McbMiddle && Size() < wanted) {
            const Mcb next{mem, Next()};
            if (next.Owner() != 0) return;
            Set(next.Type(), Owner(), static_cast<std::uint16_t>(Size() + next.Size() + 1));
        }
    }
    // Cuts the block to the given size; the rest becomes a free block. Gives
    // the rest's segment, or 0 when nothing was cut.
    std::uint16_t Split(std::uint16_t paragraphs) const {
        if (Size() <= paragraphs) return 0;
        const Mcb rest{mem, static_cast<std::uint16_t>(at + paragraphs + 1)};
        rest.Set(Type(), 0, static_cast<std::uint16_t>(Size() - paragraphs - 1));
        Set(McbMiddle, Owner(), paragraphs);
        return rest.at;
    }
};

}  // namespace

int DosKernel::Allocate(std::uint16_t paragraphs, std::uint16_t owner, std::uint16_t& segment,
                        std::uint16_t& largest) {
    largest = 0;
    for (Mcb mcb{machine.memory, FirstMcbSegment};; mcb.at = mcb.Next()) {
        if (!mcb.Valid()) return DosErrMemoryDamaged;
        if (mcb.Owner() == 0) {
            // Free neighbours are merged as the chain is walked.
            mcb.MergeFreeFollowers();
            if (mcb.Size() >= paragraphs) {
                mcb.Split(paragraphs);
                mcb.Set(mcb.Type(), owner, mcb.Size());
                segment = static_cast<std::uint16_t>(mcb.at + 1);
                return 0;
            }
            largest = std::max(largest, mcb.Size());
        }
        if (mcb.Type() == McbLast) return DosErrNoMemory;
    }
}

void DosKernel::ReleaseBlockCode(std::uint16_t segment, std::uint16_t paragraphs) {
    machine.UnbindRange(std::uint32_t{segment} << 4, std::uint32_t{paragraphs} << 4);
    const auto ended = std::find_if(processes_.begin(), processes_.end(),
                                    [&](const auto& p) { return p->psp == segment; });
    if (ended != processes_.end()) {
        // Its code may still be running (a resident program freeing itself):
        // the object goes when the next program starts.
        retired_.push_back(std::move(*ended));
        processes_.erase(ended);
    }
}

int DosKernel::FreeBlock(std::uint16_t segment) {
    const Mcb mcb{machine.memory, static_cast<std::uint16_t>(segment - 1)};
    if (!mcb.Valid()) return DosErrBadBlock;
    mcb.Set(mcb.Type(), 0, mcb.Size());
    ReleaseBlockCode(segment, mcb.Size());
    return 0;
}

int DosKernel::ResizeBlock(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest) {
    const Mcb mcb{machine.memory, static_cast<std::uint16_t>(segment - 1)};
    if (!mcb.Valid()) return DosErrBadBlock;
    mcb.MergeFreeFollowers(paragraphs);
    if (mcb.Size() < paragraphs) {
        largest = mcb.Size();
        return DosErrNoMemory;
    }
    const std::uint16_t size = mcb.Size();
    if (const std::uint16_t rest = mcb.Split(paragraphs)) {
        machine.UnbindRange(std::uint32_t{rest} << 4, static_cast<std::uint32_t>(size - paragraphs) << 4);
    }
    return 0;
}

void DosKernel::FreeOwnedBy(std::uint16_t psp) {
    for (const Block& b : Blocks()) {
        if (b.owner == psp) FreeBlock(b.segment);
    }
}

// ---- Programs ----------------------------------------------------------------------

void DosKernel::SetupPsp(std::uint16_t psp, std::uint16_t top, std::uint16_t env, const std::string& tail) {
    Memory& mem = machine.memory;
    for (std::uint16_t i = 0; i < 0x100; ++i) mem.SetByte(MakeFar(psp, i), 0);
    mem.SetWord(MakeFar(psp, 0), 0x20CD);  // INT 20h
    mem.SetWord(MakeFar(psp, PspMemoryTop), top);
    mem.SetFar(MakeFar(psp, PspTerminateVector), machine.Vector(0x22));
    mem.SetFar(MakeFar(psp, PspBreakVector), machine.Vector(0x23));
    mem.SetFar(MakeFar(psp, PspCritErrVector), machine.Vector(0x24));
    const std::uint16_t parent = CurrentPsp();
    mem.SetWord(MakeFar(psp, PspParent), parent);
    for (int h = 0; h < PspHandleSlots; ++h) {
        std::uint8_t sft = UnusedHandle;
        if (parent != 0) {
            sft = mem.Byte(MakeFar(parent, static_cast<std::uint16_t>(PspHandles + h)));
        } else if (h < 5) {
            static constexpr std::uint8_t standard[5] = {0, 0, 0, 1, 2};  // CON CON CON NUL PRN
            sft = standard[h];
        }
        if (sft != UnusedHandle && sft < files_.size() && files_[sft]) ++files_[sft]->references;
        mem.SetByte(MakeFar(psp, static_cast<std::uint16_t>(PspHandles + h)), sft);
    }
    mem.SetWord(MakeFar(psp, PspEnvironment), env);
    mem.SetWord(MakeFar(psp, PspHandleCount), PspHandleSlots);
    mem.SetFar(MakeFar(psp, PspHandleTable), MakeFar(psp, PspHandles));
    const std::string text = tail.substr(0, 126);
    mem.SetByte(MakeFar(psp, PspCommandTail), static_cast<std::uint8_t>(text.size()));
    for (std::size_t i = 0; i < text.size(); ++i) {
        mem.SetByte(MakeFar(psp, static_cast<std::uint16_t>(PspCommandTail + 1 + i)), static_cast<std::uint8_t>(text[i]));
    }
    mem.SetByte(MakeFar(psp, static_cast<std::uint16_t>(PspCommandTail + 1 + text.size())), '\r');
}

ProgramExit DosKernel::Exec(const ProgramImage& image, const std::string& tail) {
    retired_.clear();
    Memory& mem = machine.memory;
    std::string envBytes;
    for (const std::string& var : environment) envBytes += var + '\0';
    envBytes += '\0';
    envBytes += std::string("\x01\x00", 2) + "C:\\" + image.name + ".EXE" + '\0';
    const std::uint16_t envParagraphs = static_cast<std::uint16_t>((envBytes.size() + 15) / 16);

    std::uint16_t env = 0, largest = 0, psp = 0;
    if (Allocate(envParagraphs, 0xFFFF, env, largest) != 0) throw Fault("no memory for the environment of " + image.name);
    for (std::size_t i = 0; i < envBytes.size(); ++i) mem.SetByte(MakeFar(env, static_cast<std::uint16_t>(i)), static_cast<std::uint8_t>(envBytes[i]));
    Allocate(0xFFFF, 0xFFFF, psp, largest);
    if (largest < 0x100 || Allocate(largest, 0xFFFF, psp, largest) != 0) {
        FreeBlock(env);
        throw Fault("no memory to load " + image.name);
    }
    const std::uint16_t blockParagraphs = mem.Word(MakeFar(static_cast<std::uint16_t>(psp - 1), 3));
    const std::uint16_t top = static_cast<std::uint16_t>(psp + blockParagraphs);
    mem.SetWord(MakeFar(static_cast<std::uint16_t>(env - 1), 1), psp);
    mem.SetWord(MakeFar(static_cast<std::uint16_t>(psp - 1), 1), psp);
    for (std::size_t i = 0; i < 8; ++i) {
        mem.SetByte(MakeFar(static_cast<std::uint16_t>(psp - 1), static_cast<std::uint16_t>(8 + i)),
                    i < image.name.size() ? static_cast<std::uint8_t>(image.name[i]) : 0);
    }
    SetupPsp(psp, top, env, tail);

    const Registers parentRegs = machine.regs;
    const std::uint16_t parent = CurrentPsp();
    if (parent != 0) mem.SetFar(MakeFar(parent, PspStack), machine.StackTop());

    processes_.push_back(std::make_unique<Process>(*this, image, psp, env, top));
    Process& process = *processes_.back();
    mem.SetWord(DataAt(DataCurrentPsp), psp);
    mem.SetFar(DataAt(DataDta), MakeFar(psp, PspCommandTail));

    const FarPtr entry = process.BindRoutine([&image, &process](Machine&) {
        process.StartRuntime();
        image.main(process);
        process.Halt(0);
    });
    machine.regs.ds = process.dataSegment;
    machine.regs.es = psp;
    machine.regs.ss = process.stackSegment;
    machine.regs.sp = process.stackTop;
    machine.Sti();
    try {
        machine.Enter(entry);
    } catch (const ProgramEnd& end) {
        if (end.psp != psp) throw;
        machine.regs = parentRegs;
        mem.SetWord(DataAt(DataLastExit), static_cast<std::uint16_t>((end.exit.resident ? 0x0300 : 0) | end.exit.code));
        return end.exit;
    }
    throw Fault(image.name + " came back without ending");
}

void DosKernel::Terminate(std::uint8_t code, bool keep, std::uint16_t keepParagraphs) {
    Memory& mem = machine.memory;
    const std::uint16_t psp = CurrentPsp();
    Process* process = ProcessAt(psp);
    if (process == nullptr || process->resident) {
        throw Fault("a program ended that is not running (PSP " + std::to_string(psp) + ")");
    }
    machine.SetVector(0x22, mem.Far(MakeFar(psp, PspTerminateVector)));
    machine.SetVector(0x23, mem.Far(MakeFar(psp, PspBreakVector)));
    machine.SetVector(0x24, mem.Far(MakeFar(psp, PspCritErrVector)));
    if (keep) {
        std::uint16_t largest = 0;
        ResizeBlock(psp, std::max<std::uint16_t>(keepParagraphs, 6), largest);
        process->resident = true;
    } else {
        for (int h = 0; h < PspHandleSlots; ++h) {
            const FarPtr slot = MakeFar(psp, static_cast<std::uint16_t>(PspHandles + h));
            const std::uint8_t sft = mem.Byte(slot);
            if (sft != UnusedHandle && sft < files_.size() && files_[sft] && --files_[sft]->references == 0) {
                if (files_[sft]->device == DeviceNone) (void)dos::Close(files_[sft]->file);
                files_[sft].reset();
            }
            mem.SetByte(slot, UnusedHandle);
        }
        FreeOwnedBy(psp);
    }
    mem.SetWord(DataAt(DataCurrentPsp), mem.Word(MakeFar(psp, PspParent)));
    throw ProgramEnd{psp, {code, keep}};
}

// ---- Critical errors and the console -----------------------------------------------

std::uint8_t DosKernel::CriticalError(std::uint8_t ah, std::uint8_t code) {
    Memory& mem = machine.memory;
    const std::uint8_t inDos = mem.Byte(inDos_);
    mem.SetByte(inDos_, 0);
    mem.SetByte(critErr_, 1);
    const ServiceRegs out = CallService(machine, 0x24, {.ax = WithAh(ah, 2), .di = code});
    mem.SetByte(critErr_, 0);
    mem.SetByte(inDos_, inDos);
    const std::uint8_t answer = out.al();
    if (answer == CritFail && version_ < Dos3) return CritIgnore;  // DOS 2 knows no fail
    return answer > CritFail ? CritFail : answer;
}

bool DosKernel::ConsoleKeyReady() { return !CallService(machine, 0x16, {.ax = WithAh(0x01)}).Zero(); }

std::uint8_t DosKernel::ConsoleReadKey() {
    if (pendingScan_ != 0) {
        const std::uint8_t scan = pendingScan_;
        pendingScan_ = 0;
        return scan;
    }
    while (!ConsoleKeyReady()) machine.Int(0x28);
    const std::uint16_t key = CallService(machine, 0x16, {.ax = WithAh(0x00)}).ax;
    const std::uint8_t ch = static_cast<std::uint8_t>(key);
    if (ch == 0) pendingScan_ = static_cast<std::uint8_t>(key >> 8);
    return ch;
}

void DosKernel::ConsoleWrite(std::uint8_t ch) { CallService(machine, 0x10, {.ax = WithAh(0x0E, ch)}); }

namespace {

// Control characters but Tab are echoed by buffered input as ^ and a letter.
bool EchoedAsCaret(std::uint8_t ch) { return ch < 32 && ch != '\t'; }

}  // namespace

void DosKernel::BufferedInput(FarPtr buffer) {
    Memory& mem = machine.memory;
    const std::uint8_t room = mem.Byte(buffer);
    if (room == 0) return;
    std::uint8_t count = 0;
    while (true) {
        const std::uint8_t ch = ConsoleReadKey();
        if (ch == 0) {
            ConsoleReadKey();  // an extended key: its scan code is dropped too
        } else if (ch == '\r') {
            mem.SetByte(FarAdd(buffer, static_cast<std::uint16_t>(2 + count)), '\r');
            mem.SetByte(FarAdd(buffer, 1), count);
            ConsoleWrite('\r');
            return;
        } else if (ch == 8) {
            if (count > 0) {
                --count;
                // A control character was echoed as ^ and a letter: both columns go.
                const int columns =
                    EchoedAsCaret(mem.Byte(FarAdd(buffer, static_cast<std::uint16_t>(2 + count)))) ? 2 : 1;
                for (int i = 0; i < columns; ++i) {
                    for (const std::uint8_t c : {std::uint8_t{8}, std::uint8_t{' '}, std::uint8_t{8}}) ConsoleWrite(c);
                }
            }
        } else if (count + 1 < room) {
            mem.SetByte(FarAdd(buffer, static_cast<std::uint16_t>(2 + count)), ch);
            ++count;
            // Control characters are echoed as DOS shows them: Ctrl+Z as ^Z.
            if (EchoedAsCaret(ch)) {
                ConsoleWrite('^');
                ConsoleWrite(static_cast<std::uint8_t>(ch + 64));
            } else {
                ConsoleWrite(ch);
            }
        } else {
            ConsoleWrite(7);
        }
    }
}

// ---- Files ---------------------------------------------------------------------------

std::string DosKernel::AsciizAt(FarPtr p) const {
    std::string s;
    for (std::uint16_t i = 0; i < 128; ++i) {
        const std::uint8_t c = machine.memory.Byte(FarAdd(p, i));
        if (c == 0) break;
        s += static_cast<char>(c);
    }
    return s;
}

int DosKernel::ResolveName(const std::string& name, std::string& dosName, int& device) {
    std::string s = rts::UpperAscii(name);
    device = DeviceNone;
    if (s.size() >= 2 && s[1] == ':') {
        const char drive = s[0];
        s.erase(0, 2);
        if (drive == 'A' || drive == 'B') {
            for (int attempt = 0; attempt < CritRetryLimit; ++attempt) {
                const std::uint8_t answer = CriticalError(static_cast<std::uint8_t>(drive - 'A'), CritNotReady);
                if (answer == CritFail) return DosErrFailOnCritical;
                if (answer == CritAbort) Terminate(0, false, 0);
                if (answer == CritIgnore) break;
            }
            return DosErrPathNotFound;
        }
        if (drive != 'C') return DosErrInvalidDrive;
    }
    while (!s.empty() && (s.front() == '\\' || s.front() == '/')) s.erase(0, 1);
    std::string component, result;
    for (std::size_t i = 0; i <= s.size(); ++i) {
        if (i < s.size() && s[i] != '\\' && s[i] != '/') {
            component += s[i];
            continue;
        }
        if (component == "..") return DosErrPathNotFound;  // nothing lies above drive C:'s root
        if (!component.empty() && component != ".") result += (result.empty() ? "" : "\\") + component;
        component.clear();
    }
    if (result.empty()) return DosErrPathNotFound;
    const std::string last = result.substr(result.find_last_of('\\') == std::string::npos ? 0 : result.find_last_of('\\') + 1);
    const std::string base = last.substr(0, last.find('.'));
    if (base == "CON") device = DeviceCon;
    if (base == "NUL") device = DeviceNul;
    if (base == "PRN" || base == "LPT1") device = DevicePrn;
    dosName = result;
    return 0;
}

int DosKernel::HandleSlot(std::uint16_t handle, int& sft) {
    if (handle >= PspHandleSlots) return DosErrInvalidHandle;
    const std::uint8_t entry = machine.memory.Byte(MakeFar(CurrentPsp(), static_cast<std::uint16_t>(PspHandles + handle)));
    if (entry == UnusedHandle || entry >= files_.size() || !files_[entry]) return DosErrInvalidHandle;
    sft = entry;
    return 0;
}

int DosKernel::NewHandle(std::shared_ptr<OpenFile> file, std::uint16_t& handle) {
    const std::uint16_t psp = CurrentPsp();
    for (std::uint16_t h = 0; h < PspHandleSlots; ++h) {
        const FarPtr slot = MakeFar(psp, static_cast<std::uint16_t>(PspHandles + h));
        if (machine.memory.Byte(slot) != UnusedHandle) continue;
        auto free = std::find(files_.begin(), files_.end(), nullptr);
        if (free == files_.end()) free = files_.insert(files_.end(), nullptr);
        const std::size_t index = static_cast<std::size_t>(free - files_.begin());
        if (index >= UnusedHandle) return DosErrTooManyFiles;
        file->references = 1;
        *free = std::move(file);
        machine.memory.SetByte(slot, static_cast<std::uint8_t>(index));
        handle = h;
        return 0;
    }
    return DosErrTooManyFiles;
}

int DosKernel::Read(std::shared_ptr<OpenFile>& file, FarPtr buffer, std::uint16_t count, std::uint16_t& done) {
    done = 0;
    if (file->device == DeviceCon) {
        while (done < count) {
            const std::uint8_t ch = ConsoleReadKey();
            if (ch == 0) continue;
            ConsoleWrite(ch);
            machine.memory.SetByte(FarAdd(buffer, done++), ch);
            if (ch == '\r' && done < count) {
                ConsoleWrite('\n');
                machine.memory.SetByte(FarAdd(buffer, done++), '\n');
            }
            if (ch == '\r') break;
        }
        return 0;
    }
    if (file->device != DeviceNone) return 0;
    std::vector<std::uint8_t> bytes(count);
    std::uint32_t got = 0;
    machine.Work(DiskAccessClocks + count * DiskByteClocks);
    if (int error = dos::BlockRead(file->file, bytes.data(), count, &got); error != 0) return error;
    auto target = machine.memory.Bytes(LinearOf(buffer), got);
    std::copy_n(bytes.begin(), got, target.begin());
    file->position += got;
    done = static_cast<std::uint16_t>(got);
    return 0;
}

int DosKernel::Write(std::shared_ptr<OpenFile>& file, FarPtr buffer, std::uint16_t count, std::uint16_t& done) {
    done = 0;
    switch (file->device) {
        case DeviceNul: done = count; return 0;
        case DeviceCon:
            for (; done < count; ++done) ConsoleWrite(machine.memory.Byte(FarAdd(buffer, done)));
            return 0;
        case DevicePrn:
            for (int attempt = 0; done < count;) {
                const std::uint8_t ch = machine.memory.Byte(FarAdd(buffer, done));
                const ServiceRegs out = CallService(machine, 0x17, {.ax = WithAh(0x00, ch), .dx = 0});
                if ((out.ah() & PrinterErrorBits) == 0) {
                    ++done;
                    attempt = 0;
                    continue;
                }
                const std::uint8_t answer = CriticalError(CritDeviceWrite, CritNotReady);
                if (answer == CritFail) return DosErrFailOnCritical;
                if (answer == CritAbort) Terminate(0, false, 0);
                if (answer == CritIgnore || ++attempt >= CritRetryLimit) {
                    ++done;
                    attempt = 0;
                }
            }
            return 0;
        case DeviceNone: break;
    }
    std::vector<std::uint8_t> bytes(count);
    const auto source = machine.memory.Bytes(LinearOf(buffer), count);
    std::copy(source.begin(), source.end(), bytes.begin());
    machine.Work(DiskAccessClocks + count * DiskByteClocks);
    std::uint32_t put = 0;
    const int error = dos::BlockWrite(file->file, bytes.data(), count, &put);
    file->position += put;
    done = static_cast<std::uint16_t>(put);
    return error;
}

int DosKernel::FindEntry(bool first) {
    Memory& mem = machine.memory;
    Registers& r = machine.regs;
    if (first) {
        std::string pattern;
        int device = DeviceNone;
        std::string text = AsciizAt(MakeFar(r.ds, r.dx));
        if (text.empty() || text.back() == '\\' || text.back() == ':') text += "*.*";
        if (int error = ResolveName(text, pattern, device); error != 0) return error;
        search_ = std::make_unique<Search>();
        if (int error = dos::FindFirst(pattern, static_cast<std::uint8_t>(r.cx), search_->rec); error != 0) return error;
        search_->inRoot = pattern.find('\\') == std::string::npos;
    } else {
        if (!search_) return DosErrNoMoreFiles;
        if (int error = dos::FindNext(search_->rec); error != 0) return error;
    }
    // Drive C:'s root is the host directory, which has no parent here.
    while (search_->inRoot && (search_->rec.Name == "." || search_->rec.Name == "..")) {
        if (int error = dos::FindNext(search_->rec); error != 0) return error;
    }
    const FarPtr dta = mem.Far(DataAt(DataDta));
    const dos::SearchRec& rec = search_->rec;
    mem.SetByte(FarAdd(dta, 0x15), rec.Attr);
    mem.SetWord(FarAdd(dta, 0x16), static_cast<std::uint16_t>(rec.Time));
    mem.SetWord(FarAdd(dta, 0x18), static_cast<std::uint16_t>(rec.Time >> 16));
    mem.SetFar(FarAdd(dta, 0x1A), rec.Size);
    for (std::uint16_t i = 0; i < 13; ++i) {
        mem.SetByte(FarAdd(dta, static_cast<std::uint16_t>(0x1E + i)), i < rec.Name.size() ? static_cast<std::uint8_t>(rec.Name[i]) : 0);
    }
    return 0;
}

// ---- The services of 21h -------------------------------------------------------------

void DosKernel::Dispatch() {
    Machine& m = machine;
    Memory& mem = m.memory;
    Registers& r = m.regs;
    int error = 0;
    switch (r.ah()) {
        case 0x01: {
            const std::uint8_t ch = ConsoleReadKey();
            ConsoleWrite(ch);
            r.SetAl(ch);
            break;
        }
        case 0x07:
        case 0x08: r.SetAl(ConsoleReadKey()); break;
        case 0x02: ConsoleWrite(r.dl()); break;
        case 0x09:
            for (std::uint16_t i = 0;; ++i) {
                const std::uint8_t ch = mem.Byte(MakeFar(r.ds, static_cast<std::uint16_t>(r.dx + i)));
                if (ch == '$') break;
                ConsoleWrite(ch);
            }
            break;
        case 0x0A: BufferedInput(MakeFar(r.ds, r.dx)); break;
        case 0x0B: r.SetAl(pendingScan_ != 0 || ConsoleKeyReady() ? 0xFF : 0x00); break;
        case 0x19: r.SetAl(2); break;
        case 0x1A: mem.SetFar(DataAt(DataDta), MakeFar(r.ds, r.dx)); break;
        case 0x2F: {
            const FarPtr dta = mem.Far(DataAt(DataDta));
            r.es = SegmentOf(dta);
            r.bx = OffsetOf(dta);
            break;
        }
        case 0x25: m.SetVector(r.al(), MakeFar(r.ds, r.dx)); break;
        case 0x35: {
            const FarPtr v = m.Vector(r.al());
            r.es = SegmentOf(v);
            r.bx = OffsetOf(v);
            break;
        }
        case 0x30:
            r.ax = static_cast<std::uint16_t>(((version_ & 0xFF) << 8) | (version_ >> 8));
            r.bx = 0;
            r.cx = 0;
            break;
        case 0x31: Terminate(r.al(), true, r.dx); break;
        case 0x33:
            if (r.al() == 0) r.SetDl(mem.Byte(DataAt(DataBreakFlag)));
            if (r.al() == 1) mem.SetByte(DataAt(DataBreakFlag), r.dl() & 1);
            break;
        case 0x34:
            r.es = SegmentOf(inDos_);
            r.bx = OffsetOf(inDos_);
            break;
        case 0x3C:
        case 0x3D: {
            std::string name;
            int device = DeviceNone;
            error = ResolveName(AsciizAt(MakeFar(r.ds, r.dx)), name, device);
            if (error != 0) break;
            auto file = std::make_shared<OpenFile>();
            file->device = static_cast<Device>(device);
            if (device == DeviceNone) {
                const auto mode = (r.al() & 3) == 0 ? dos::OpenMode::ReadOnly
                                  : (r.al() & 3) == 1 ? dos::OpenMode::WriteOnly
                                                      : dos::OpenMode::ReadWrite;
                m.Work(DiskAccessClocks);
                error = r.ah() == 0x3C ? dos::Rewrite(file->file, name, 1) : dos::Reset(file->file, name, 1, mode);
                if (error != 0) break;
            }
            std::uint16_t handle = 0;
            error = NewHandle(file, handle);
            if (error != 0) {
                if (device == DeviceNone) (void)dos::Close(file->file);
                break;
            }
            r.ax = handle;
            break;
        }
        case 0x3E: {
            int sft = 0;
            error = HandleSlot(r.bx, sft);
            if (error != 0) break;
            mem.SetByte(MakeFar(CurrentPsp(), static_cast<std::uint16_t>(PspHandles + r.bx)), UnusedHandle);
            if (--files_[sft]->references == 0) {
                if (files_[sft]->device == DeviceNone) error = dos::Close(files_[sft]->file);
                files_[sft].reset();
            }
            break;
        }
        case 0x3F:
        case 0x40: {
            int sft = 0;
            error = HandleSlot(r.bx, sft);
            if (error != 0) break;
            std::uint16_t done = 0;
            error = r.ah() == 0x3F ? Read(files_[sft], MakeFar(r.ds, r.dx), r.cx, done)
                                   : Write(files_[sft], MakeFar(r.ds, r.dx), r.cx, done);
            if (error == 0 || done > 0) {
                error = 0;
                r.ax = done;
            }
            break;
        }
        case 0x42: {
            int sft = 0;
            error = HandleSlot(r.bx, sft);
            if (error != 0) break;
            OpenFile& file = *files_[sft];
            if (file.device != DeviceNone) {
                r.ax = r.dx = 0;
                break;
            }
            std::int64_t base = 0;
            if (r.al() == 1) base = file.position;
            if (r.al() == 2) {
                std::uint64_t bytes = 0;
                error = dos::FileBytes(file.file, bytes);
                if (error != 0) break;
                base = static_cast<std::int64_t>(bytes);
            }
            const std::int64_t target = base + static_cast<std::int32_t>((std::uint32_t{r.cx} << 16) | r.dx);
            if (target < 0) {
                error = DosErrInvalidFunction;
                break;
            }
            error = dos::Seek(file.file, static_cast<std::uint32_t>(target));
            if (error != 0) break;
            file.position = static_cast<std::uint32_t>(target);
            r.ax = static_cast<std::uint16_t>(target);
            r.dx = static_cast<std::uint16_t>(target >> 16);
            break;
        }
        case 0x48: {
            std::uint16_t segment = 0, largest = 0;
            error = Allocate(r.bx, CurrentPsp(), segment, largest);
            if (error == 0) r.ax = segment;
            if (error == DosErrNoMemory) r.bx = largest;
            break;
        }
        case 0x49: error = FreeBlock(r.es); break;
        case 0x4A: {
            std::uint16_t largest = 0;
            error = ResizeBlock(r.es, r.bx, largest);
            if (error == DosErrNoMemory) r.bx = largest;
            break;
        }
        case 0x4C: Terminate(r.al(), false, 0); break;
        case 0x4D: r.ax = mem.Word(DataAt(DataLastExit)); break;
        case 0x4E:
        case 0x4F: error = FindEntry(r.ah() == 0x4E); break;
        case 0x50: mem.SetWord(DataAt(DataCurrentPsp), r.bx); break;
        case 0x51:
        case 0x62: r.bx = CurrentPsp(); break;
        default: error = DosErrInvalidFunction; break;
    }
    if (error != 0) r.ax = static_cast<std::uint16_t>(error);
    SetFrameFlag(m, FlagCarry, error != 0);
}

}  // namespace pc
