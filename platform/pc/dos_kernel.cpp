// The PC's DOS: its entry points, the dispatch of 21h, and the services of
// the system itself (vectors, version, Ctrl-C checking, the InDOS flag).
#include "platform/pc/dos_kernel.h"

#include <algorithm>
#include <array>
#include <utility>

#include "platform/pc/bios.h"
#include "platform/pc/internal/dos_kernel_data.h"
#include "platform/pc/process.h"

namespace pc {
namespace {

// Provides the entry points of DOS in DosCodeSegment and routes each 21h call to a service. The
// constructor binds or fills these addresses and then points the interrupt vectors at them. A 21h
// call first passes BreakDue, then raises the InDOS count, and Dispatch picks the service by AH. A
// service takes its arguments from the machine's registers and returns a DosError, which Dispatch
// turns into AX and the carry flag the caller sees.
constexpr FarPtr EntryInt21 = MakeFar(DosCodeSegment, 0x0010);
constexpr FarPtr EntryInt25 = MakeFar(DosCodeSegment, 0x0020);
constexpr FarPtr EntryInt26 = MakeFar(DosCodeSegment, 0x0030);
constexpr FarPtr EntryIdle = MakeFar(DosCodeSegment, 0x0040);  // a lone IRET, as DOS's own 28h
constexpr FarPtr EntryCritErr = MakeFar(DosCodeSegment, 0x0050);
constexpr FarPtr EntryBreak = MakeFar(DosCodeSegment, 0x0060);  // a lone IRET: Ctrl-C goes on

// InDOS raised for the length of a 21h call, whichever way it ends.
class InDosScope {
public:
    // A count rather than a flag: a 21h call made from inside another takes it from 1 to 2 and
    // back to 1, so it reaches 0 only when the outermost call ends.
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

}  // namespace

DosKernel::DosKernel(Machine& m, std::uint16_t version) : machine(m), version_(version) {
    // The critical error byte sits beside InDOS, but on a side that depends on the version: just
    // below it for Dos3 and later, just above it for earlier ones.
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
        // Runs before InDOS is raised, so the 23h handler does not see this call counted. Dispatch
        // reads AH again afterwards, so a handler that returns must preserve the registers for the
        // service to go on as asked.
        if (BreakDue(mm.regs.ah())) mm.Int(0x23);
        {
            // The inner block ends the scope before Iret, so the count is already lowered when the
            // caller resumes.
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
        // Set in the live flags, because RETF does not restore the saved ones; Dispatch has to
        // change the copy on the stack instead, since IRET pops it.
        mm.regs.Set(FlagCarry, true);
        mm.RetFar();
    };
    m.Bind(EntryInt25, absoluteDisk);
    m.Bind(EntryInt26, absoluteDisk);
    m.memory.SetByte(EntryIdle, OpIret);
    m.memory.SetByte(EntryBreak, OpIret);
    m.Bind(EntryCritErr, [this](Machine& mm) {
        // In ResolveName, CritFail ends the call with FailOnCritical, while CritIgnore leaves its
        // retry loop and gives PathNotFound.
        mm.regs.SetAl(version_ >= Dos3 ? CritFail : CritIgnore);
        mm.Iret();
    });
    m.SetVector(0x21, EntryInt21);
    m.SetVector(0x25, EntryInt25);
    m.SetVector(0x26, EntryInt26);
    m.SetVector(0x28, EntryIdle);
    m.SetVector(0x24, EntryCritErr);
    m.SetVector(0x23, EntryBreak);

    // Memory starts as a single block that is both first and last, with owner 0 for free.
    m.memory.SetByte(MakeFar(FirstMcbSegment, McbType), McbLast);
    m.memory.SetWord(MakeFar(FirstMcbSegment, McbOwner), 0);
    // Sizes are in paragraphs and leave out the block's own header, hence the 1 taken off.
    m.memory.SetWord(MakeFar(FirstMcbSegment, McbSize),
                     static_cast<std::uint16_t>(MemoryTopSegment - FirstMcbSegment - 1));

    // The order fixes the system file table indexes: CON is 0, NUL 1 and PRN 2, the values a PSP's
    // handle bytes use.
    for (DosDevice d : {DeviceCon, DeviceNul, DevicePrn}) {
        auto file = std::make_shared<OpenFile>();
        file->device = d;
        // ReleaseFile empties an entry when its count reaches 0, so this first reference keeps a
        // device in place while others are added and dropped.
        file->references = 1;
        files_.push_back(file);
    }
}

DosKernel::~DosKernel() = default;

// Read from DOS's data area in the machine's memory on each call, so handle lookups follow a
// changed PSP at once.
std::uint16_t DosKernel::CurrentPsp() const { return machine.memory.Word(DataAt(DataCurrentPsp)); }

void DosKernel::Dispatch() {
    // Built on the first call only; functions not listed stay null and end as InvalidFunction.
    static const std::array<Service, 256> services = [] {
        std::array<Service, 256> table{};
        const std::pair<std::uint8_t, Service> implemented[] = {
            {0x01, &DosKernel::ReadKeyEchoService},   {0x02, &DosKernel::WriteCharService},
            {0x07, &DosKernel::ReadKeyService},       {0x08, &DosKernel::ReadKeyService},
            {0x09, &DosKernel::WriteStringService},   {0x0A, &DosKernel::BufferedInputService},
            {0x0B, &DosKernel::KeyStatusService},     {0x19, &DosKernel::CurrentDriveService},
            {0x1A, &DosKernel::SetDtaService},        {0x25, &DosKernel::SetVectorService},
            {0x2F, &DosKernel::GetDtaService},        {0x30, &DosKernel::VersionService},
            {0x31, &DosKernel::KeepService},          {0x33, &DosKernel::BreakCheckService},
            {0x34, &DosKernel::InDosService},         {0x35, &DosKernel::GetVectorService},
            {0x3C, &DosKernel::CreateService},        {0x3D, &DosKernel::OpenService},
            {0x3E, &DosKernel::CloseService},         {0x3F, &DosKernel::ReadService},
            {0x40, &DosKernel::WriteService},         {0x41, &DosKernel::DeleteService},
            {0x42, &DosKernel::SeekService},          {0x44, &DosKernel::IoctlService},
            {0x48, &DosKernel::AllocateService},      {0x49, &DosKernel::FreeService},
            {0x4A, &DosKernel::ResizeService},        {0x4C, &DosKernel::EndService},
            {0x4D, &DosKernel::ExitCodeService},      {0x4E, &DosKernel::FindFirstService},
            {0x4F, &DosKernel::FindNextService},      {0x50, &DosKernel::SetPspService},
            {0x51, &DosKernel::GetPspService},        {0x5B, &DosKernel::CreateNewService},
            {0x60, &DosKernel::CanonicalNameService}, {0x62, &DosKernel::GetPspService},
        };
        for (const auto& [function, service] : implemented) table[function] = service;
        return table;
    }();
    Registers& r = machine.regs;
    const Service service = services[r.ah()];
    const DosError error = service != nullptr ? (this->*service)(r) : DosError::InvalidFunction;
    // Replaces AX only on failure; on success the service's own result stays.
    if (error != DosError::None) r.ax = static_cast<std::uint16_t>(error);
    // Written to the flags saved on the stack, which IRET restores, and cleared on success so that
    // no stale carry reads as an error.
    SetFrameFlag(machine, FlagCarry, error != DosError::None);
}

bool DosKernel::BreakDue(std::uint8_t function) const {
    // The Ctrl+C state and the current PSP are served before the check, so a
    // handler can save and switch them before it puts its own Ctrl+C handler in.
    constexpr std::uint8_t Unchecked[] = {0x33, 0x50, 0x51, 0x62};
    if (std::find(std::begin(Unchecked), std::end(Unchecked), function) != std::end(Unchecked)) return false;
    constexpr std::uint8_t LastCharacterFunction = 0x0C;
    // Function 09h is checked whatever the break flag says, 40h only while the flag is on.
    const bool checks = function <= LastCharacterFunction || machine.memory.Byte(DataAt(DataBreakFlag)) != 0;
    // The callback may be unset, and it is asked last, so a call that makes no check never queries
    // it.
    return checks && breakPending && breakPending();
}

// ---- The system's services -----------------------------------------------------------

DosError DosKernel::SetVectorService(Registers& r) {
    machine.SetVector(r.al(), MakeFar(r.ds, r.dx));
    return DosError::None;
}

DosError DosKernel::GetVectorService(Registers& r) {
    const FarPtr v = machine.Vector(r.al());
    r.es = SegmentOf(v);
    r.bx = OffsetOf(v);
    return DosError::None;
}

DosError DosKernel::VersionService(Registers& r) {
    // The major version goes to AL and the minor to AH: 0x031E becomes AX 0x1E03, read as 3.30.
    r.ax = static_cast<std::uint16_t>(((version_ & 0xFF) << 8) | (version_ >> 8));
    r.bx = 0;
    r.cx = 0;
    return DosError::None;
}

DosError DosKernel::BreakCheckService(Registers& r) {
    Memory& mem = machine.memory;
    if (r.al() == 0) {
        r.SetDl(mem.Byte(DataAt(DataBreakFlag)));
    } else if (r.al() == 1) {
        // Keeps bit 0 alone, so DL of 3 stores 1.
        mem.SetByte(DataAt(DataBreakFlag), r.dl() & 1);
    } else {
        // The call still returns without an error, so carry is clear and AL alone tells the
        // caller.
        r.SetAl(0xFF);  // no such subfunction; the break state is left alone
    }
    return DosError::None;
}

DosError DosKernel::InDosService(Registers& r) {
    // Gives the address, not the value, so a program can later read the count without calling DOS.
    r.es = SegmentOf(inDos_);
    r.bx = OffsetOf(inDos_);
    return DosError::None;
}

}  // namespace pc
