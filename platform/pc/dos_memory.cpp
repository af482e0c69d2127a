// The PC's DOS: memory blocks, each after its memory control block, in one
// chain from FirstMcbSegment to the top of memory.
#include <algorithm>

#include "platform/pc/dos_kernel.h"
#include "platform/pc/internal/dos_kernel_data.h"
#include "platform/pc/process.h"

namespace pc {
namespace {

// A memory control block: its type byte, owner and size in paragraphs.
struct Mcb {
    Memory& mem;
    std::uint16_t at;
    std::uint8_t Type() const { return mem.Byte(MakeFar(at, McbType)); }
    bool Valid() const { return Type() == McbMiddle || Type() == McbLast; }
    std::uint16_t Owner() const { return mem.Word(MakeFar(at, McbOwner)); }
    std::uint16_t Size() const { return mem.Word(MakeFar(at, McbSize)); }
    std::uint16_t Next() const { return static_cast<std::uint16_t>(at + Size() + 1); }
    void Set(std::uint8_t type, std::uint16_t owner, std::uint16_t size) const {
        mem.SetByte(MakeFar(at, McbType), type);
        mem.SetWord(MakeFar(at, McbOwner), owner);
        mem.SetWord(MakeFar(at, McbSize), size);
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

std::vector<DosKernel::Block> DosKernel::Blocks() const {
    std::vector<Block> blocks;
    std::uint16_t mcb = FirstMcbSegment;
    while (true) {
        const std::uint8_t type = machine.memory.Byte(MakeFar(mcb, McbType));
        const std::uint16_t size = machine.memory.Word(MakeFar(mcb, McbSize));
        blocks.push_back({static_cast<std::uint16_t>(mcb + 1), machine.memory.Word(MakeFar(mcb, McbOwner)), size});
        if (type != McbMiddle) return blocks;
        mcb = static_cast<std::uint16_t>(mcb + size + 1);
    }
}

DosError DosKernel::Allocate(std::uint16_t paragraphs, std::uint16_t owner, std::uint16_t& segment,
                             std::uint16_t& largest) {
    largest = 0;
    for (Mcb mcb{machine.memory, FirstMcbSegment};; mcb.at = mcb.Next()) {
        if (!mcb.Valid()) return DosError::MemoryDamaged;
        if (mcb.Owner() == 0) {
            // Free neighbours are merged as the chain is walked.
            mcb.MergeFreeFollowers();
            if (mcb.Size() >= paragraphs) {
                mcb.Split(paragraphs);
                mcb.Set(mcb.Type(), owner, mcb.Size());
                segment = static_cast<std::uint16_t>(mcb.at + 1);
                return DosError::None;
            }
            largest = std::max(largest, mcb.Size());
        }
        if (mcb.Type() == McbLast) return DosError::NoMemory;
    }
}

void DosKernel::ReleaseBlockCode(std::uint16_t segment, std::uint16_t paragraphs) {
    machine.UnbindRange(std::uint32_t{segment} << 4, std::uint32_t{paragraphs} << 4);
    const auto ended =
        std::find_if(processes_.begin(), processes_.end(), [&](const auto& p) { return p->psp == segment; });
    if (ended != processes_.end()) {
        // Its code may still be running (a resident program freeing itself):
        // the object goes when the next program starts.
        retired_.push_back(std::move(*ended));
        processes_.erase(ended);
    }
}

DosError DosKernel::FreeBlock(std::uint16_t segment) {
    const Mcb mcb{machine.memory, static_cast<std::uint16_t>(segment - 1)};
    if (!mcb.Valid()) return DosError::BadBlock;
    mcb.Set(mcb.Type(), 0, mcb.Size());
    ReleaseBlockCode(segment, mcb.Size());
    return DosError::None;
}

DosError DosKernel::ResizeBlock(std::uint16_t segment, std::uint16_t paragraphs, std::uint16_t& largest) {
    const Mcb mcb{machine.memory, static_cast<std::uint16_t>(segment - 1)};
    if (!mcb.Valid()) return DosError::BadBlock;
    mcb.MergeFreeFollowers(paragraphs);
    if (mcb.Size() < paragraphs) {
        largest = mcb.Size();
        return DosError::NoMemory;
    }
    const std::uint16_t size = mcb.Size();
    if (const std::uint16_t rest = mcb.Split(paragraphs)) {
        machine.UnbindRange(std::uint32_t{rest} << 4, static_cast<std::uint32_t>(size - paragraphs) << 4);
    }
    return DosError::None;
}

void DosKernel::FreeOwnedBy(std::uint16_t psp) {
    for (const Block& b : Blocks()) {
        if (b.owner == psp) (void)FreeBlock(b.segment);
    }
}

DosError DosKernel::AllocateService(Registers& r) {
    std::uint16_t segment = 0, largest = 0;
    const DosError error = Allocate(r.bx, CurrentPsp(), segment, largest);
    if (error == DosError::None) r.ax = segment;
    if (error == DosError::NoMemory) r.bx = largest;
    return error;
}

DosError DosKernel::FreeService(Registers& r) { return FreeBlock(r.es); }

DosError DosKernel::ResizeService(Registers& r) {
    std::uint16_t largest = 0;
    const DosError error = ResizeBlock(r.es, r.bx, largest);
    if (error == DosError::NoMemory) r.bx = largest;
    return error;
}

}  // namespace pc
