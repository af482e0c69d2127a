// The PC's DOS: programs, each loaded into a memory block after its program
// segment prefix and environment block, and their ending.
#include <algorithm>

#include "platform/pc/dos_kernel.h"
#include "platform/pc/internal/dos_kernel_data.h"
#include "platform/pc/process.h"

namespace pc {

// Resident programs are found too, until their block is freed and ReleaseBlockCode moves the
// object to retired_.
Process* DosKernel::ProcessAt(std::uint16_t psp) {
    for (auto& p : processes_) {
        if (p->psp == psp) return p.get();
    }
    return nullptr;
}

Process* DosKernel::ProcessOwning(std::uint16_t segment) {
    for (const Block& b : Blocks()) {
        // The lookup goes by owner, so a segment in a program's environment leads to that program
        // as well.
        if (segment >= b.segment && segment - b.segment < b.paragraphs && b.owner != 0) return ProcessAt(b.owner);
    }
    return nullptr;
}

// Must run while the parent is still current: the parent link and the inherited handles are read
// through CurrentPsp.
void DosKernel::SetupPsp(std::uint16_t psp, std::uint16_t top, std::uint16_t env, const std::string& tail) {
    Memory& mem = machine.memory;
    for (std::uint16_t i = 0; i < PspBytes; ++i) mem.SetByte(MakeFar(psp, i), 0);
    mem.SetWord(MakeFar(psp, 0), 0x20CD);  // INT 20h
    mem.SetWord(MakeFar(psp, PspMemoryTop), top);
    // Terminate puts these three vectors back from the PSP, undoing handlers the program installed
    // there.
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
        // Parent and child share the open file, so the child's copy of the handle counts as one
        // more reference; otherwise its end could close the file under the parent.
        if (sft != UnusedHandle && sft < files_.size() && files_[sft]) ++files_[sft]->references;
        mem.SetByte(MakeFar(psp, static_cast<std::uint16_t>(PspHandles + h)), sft);
    }
    mem.SetWord(MakeFar(psp, PspEnvironment), env);
    mem.SetWord(MakeFar(psp, PspHandleCount), PspHandleSlots);
    mem.SetFar(MakeFar(psp, PspHandleTable), MakeFar(psp, PspHandles));
    // With the full 126 characters the CR lands at offset FFh, the last byte of the PSP. For "
    // 4096" it lands at 86h.
    const std::string text = tail.substr(0, PspCommandTailBytes);
    mem.SetCounted(MakeFar(psp, PspCommandTail), text);
    mem.SetByte(MakeFar(psp, static_cast<std::uint16_t>(PspCommandTail + 1 + text.size())), '\r');
}

ProgramExit DosKernel::Exec(const ProgramImage& image, const std::string& tail) {
    retired_.clear();
    Memory& mem = machine.memory;
    std::string envBytes;
    // Each string ends in NUL, an extra NUL ends the list, then come the word 1 and the program's
    // path. With the default environment and KORVAND that is 33 + 2 + 15 = 50 bytes, so 4
    // paragraphs.
    for (const std::string& var : environment) envBytes += var + '\0';
    envBytes += '\0';
    envBytes += std::string("\x01\x00", 2) + "C:\\" + image.name + ".EXE" + '\0';
    const std::uint16_t envParagraphs = static_cast<std::uint16_t>((envBytes.size() + 15) / 16);

    std::uint16_t env = 0, largest = 0, psp = 0;
    // The PSP segment is not known yet, so FFFFh stands in as owner; zero would leave the block
    // marked free.
    if (Allocate(envParagraphs, 0xFFFF, env, largest) != DosError::None) {
        throw Fault("no memory for the environment of " + image.name);
    }
    mem.SetText(MakeFar(env, 0), envBytes);
    (void)Allocate(0xFFFF, 0xFFFF, psp, largest);
    // The request above is larger than all of memory and serves only to learn the largest free
    // block. The program gets that whole block, if it has at least 100h paragraphs (4 KiB).
    if (largest < 0x100 || Allocate(largest, 0xFFFF, psp, largest) != DosError::None) {
        (void)FreeBlock(env);
        throw Fault("no memory to load " + image.name);
    }
    const std::uint16_t pspMcb = static_cast<std::uint16_t>(psp - 1);
    const std::uint16_t top = static_cast<std::uint16_t>(psp + mem.Word(MakeFar(pspMcb, McbSize)));
    mem.SetWord(MakeFar(static_cast<std::uint16_t>(env - 1), McbOwner), psp);
    mem.SetWord(MakeFar(pspMcb, McbOwner), psp);
    mem.SetField(MakeFar(pspMcb, McbName), image.name, McbNameBytes);
    SetupPsp(psp, top, env, tail);

    const Registers parentRegs = machine.regs;
    const std::uint16_t parent = CurrentPsp();
    if (parent != 0) mem.SetFar(MakeFar(parent, PspStack), machine.StackTop());

    processes_.push_back(std::make_unique<Process>(*this, image, psp, env, top));
    // The reference stays good while processes_ grows, since the vector holds pointers and not the
    // objects.
    Process& process = *processes_.back();
    mem.SetWord(DataAt(DataCurrentPsp), psp);
    // The default transfer area shares its place with the command tail, so a search or read into
    // it overwrites the tail.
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
        // Programs can nest, so an end that names another PSP travels on to an outer Exec.
        if (end.psp != psp) throw;
        machine.regs = parentRegs;
        // High byte 3 marks a resident end, the low byte is the code: staying resident with code 1
        // gives 0301h.
        mem.SetWord(DataAt(DataLastExit), static_cast<std::uint16_t>((end.exit.resident ? 0x0300 : 0) | end.exit.code));
        return end.exit;
    }
    throw Fault(image.name + " came back without ending");
}

// Never returns: the ProgramEnd thrown last unwinds the program's own C++ frames back to Exec.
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
        // At least 6 paragraphs (96 bytes) stay, even when 0 are asked for. Handles and the
        // environment block are left as they are.
        std::uint16_t largest = 0;
        (void)ResizeBlock(psp, std::max<std::uint16_t>(keepParagraphs, 6), largest);
        process->resident = true;
    } else {
        for (int h = 0; h < PspHandleSlots; ++h) {
            const FarPtr slot = MakeFar(psp, static_cast<std::uint16_t>(PspHandles + h));
            const std::uint8_t sft = mem.Byte(slot);
            if (sft != UnusedHandle && sft < files_.size() && files_[sft]) (void)ReleaseFile(sft);
            mem.SetByte(slot, UnusedHandle);
        }
        // Frees the environment and blocks got through 48h too. The Process object only moves to
        // retired_, because its code is still on the call stack here.
        FreeOwnedBy(psp);
    }
    // Freeing changes only the control blocks, so the parent link in the PSP can still be read.
    mem.SetWord(DataAt(DataCurrentPsp), mem.Word(MakeFar(psp, PspParent)));
    throw ProgramEnd{psp, {code, keep}};
}

DosError DosKernel::KeepService(Registers& r) { Terminate(r.al(), true, r.dx); }

DosError DosKernel::EndService(Registers& r) { Terminate(r.al(), false, 0); }

DosError DosKernel::ExitCodeService(Registers& r) {
    r.ax = machine.memory.Word(DataAt(DataLastExit));
    return DosError::None;
}

DosError DosKernel::SetPspService(Registers& r) {
    machine.memory.SetWord(DataAt(DataCurrentPsp), r.bx);
    return DosError::None;
}

DosError DosKernel::GetPspService(Registers& r) {
    r.bx = CurrentPsp();
    return DosError::None;
}

}  // namespace pc
