/*
 * Lays out a simulated DOS program in memory and carries the run-time services its code calls.
 * PSP, code, data and stack follow one another upwards, and the heap gets the rest of the memory
 * block. The heap grows up from heapPtr_ while its free list grows down from heapEnd_, so the gap
 * between them serves both. Text output and file names pass through one scratch buffer to INT 21h,
 * and a failed file call leaves its code in inOutRes_ until IOResult takes it. RunError ends in
 * Halt, which puts back the vectors StartRuntime hooked.
 */
#include "platform/pc/process.h"

#include <algorithm>
#include <cstdio>

#include "platform/pc/service_call.h"

namespace pc {
namespace {

constexpr std::uint16_t CodeAlignment = 16;
constexpr std::uint16_t HeapGranule = 8;
constexpr std::uint16_t FreeEntryBytes = 8;

std::uint16_t Paragraphs(std::uint32_t bytes) { return static_cast<std::uint16_t>((bytes + 15) / 16); }

}  // namespace

// The PSP takes 10h paragraphs, so the code begins right behind it. The data segment is made
// ScratchBytes longer than the image asks, so the scratch buffer takes nothing from the program's
// own share.
Process::Process(DosKernel& kernel, const ProgramImage& image, std::uint16_t pspSegment,
                 std::uint16_t environmentSegment, std::uint16_t memoryTop)
    : dos(kernel),
      m(kernel.machine),
      name(image.name),
      psp(pspSegment),
      environment(environmentSegment),
      codeSegment(static_cast<std::uint16_t>(pspSegment + 0x10)),
      dataSegment(static_cast<std::uint16_t>(codeSegment + Paragraphs(image.codeBytes))),
      stackSegment(static_cast<std::uint16_t>(dataSegment + Paragraphs(image.dataBytes + ScratchBytes))),
      stackTop(image.stackBytes) {
    heapOrg_ = (std::uint32_t{stackSegment} << 4) + image.stackBytes;
    heapPtr_ = heapOrg_;
    heapEnd_ = std::uint32_t{memoryTop} << 4;
    freePtr_ = heapEnd_;
    if (heapOrg_ > heapEnd_) throw Fault("program " + name + " does not fit its memory block");
    scratch_ = AllocateData(ScratchBytes);
}

Process::~Process() {
    while (!kept_.empty()) kept_.pop_back();
}

FarPtr Process::BindRoutine(Routine routine, std::span<const std::uint8_t> bytesBefore) {
    std::uint16_t at = nextCode_;
    for (const std::uint8_t b : bytesBefore) m.memory.SetByte(MakeFar(codeSegment, at++), b);
    const FarPtr entry = MakeFar(codeSegment, at);
    m.Bind(entry, std::move(routine));
    // Goes past the entry to the next multiple of 16 even when no bytes came before it: entry 0
    // gives 16, entry 5 gives 16, entry 16 gives 32.
    nextCode_ = static_cast<std::uint16_t>((at + CodeAlignment) & ~(CodeAlignment - 1));
    return entry;
}

FarPtr Process::AllocateData(std::uint16_t bytes) {
    if (std::uint32_t{nextData_} + bytes > (std::uint32_t{stackSegment} - dataSegment) * 16) {
        throw Fault("the data segment of " + name + " is full");
    }
    const FarPtr p = MakeFar(dataSegment, nextData_);
    for (std::uint16_t i = 0; i < bytes; ++i) m.memory.SetByte(FarAdd(p, i), 0);
    nextData_ = static_cast<std::uint16_t>(nextData_ + bytes);
    return p;
}

FarPtr Process::PlaceString(const std::string& text) {
    const FarPtr p = AllocateData(static_cast<std::uint16_t>(std::min<std::size_t>(text.size(), 255) + 1));
    m.memory.SetCounted(p, text);
    return p;
}

std::vector<std::string> Process::Arguments() const {
    std::vector<std::string> args;
    std::string current;
    for (const char c : m.memory.Counted(MakeFar(psp, PspCommandTail))) {
        if (c == ' ' || c == '\t') {
            if (!current.empty()) args.push_back(std::move(current));
            // A moved-from string has no known content, hence the clear. A run of blanks finds it
            // empty and adds nothing, so " a  b" gives "a" and "b".
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.empty()) args.push_back(std::move(current));
    return args;
}

namespace {
// The vectors Halt puts back. It must name each one StartRuntime hooks, or that vector would go on
// pointing into the ended program.
constexpr std::uint8_t RuntimeHooks[] = {0x00, 0x23, 0x24, 0x75};
}  // namespace

void Process::StartRuntime() {
    // Taken before the first hook, or Halt would later restore this program's own handlers.
    for (int n = 0; n < 256; ++n) vectorsAtStart_[n] = m.Vector(static_cast<std::uint8_t>(n));
    const auto hook = [this](std::uint8_t n, Routine routine) {
        const FarPtr entry = BindRoutine(std::move(routine));
        CallService(m, 0x21, {.ax = WithAh(0x25, n), .dx = OffsetOf(entry), .ds = SegmentOf(entry)});
    };
    hook(0x00, [this](Machine&) { RunError(rts::DivisionByZeroError); });
    hook(0x23, [this](Machine&) { Halt(BreakExitCode); });
    hook(0x24, [this](Machine& mm) {
        // A device error fails the call (ignored on DOS 2); the program sees the DOS error.
        mm.regs.SetAl(dos.Version() >= 0x0300 ? CritFail : CritIgnore);
        mm.Iret();
    });
    hook(0x75, [this](Machine&) { RunError(rts::FloatingPointError); });
}

void Process::AddExitAction(ExitAction action) { exitActions_.push_back(std::move(action)); }

void Process::Halt(std::uint8_t code) {
    while (!exitActions_.empty()) {
        // The action leaves the list before it runs, so one that itself calls Halt or RunError is
        // not run twice; the nested call goes on with those remaining.
        ExitAction action = std::move(exitActions_.back());
        exitActions_.pop_back();
        action();
    }
    for (const std::uint8_t n : RuntimeHooks) {
        const FarPtr v = vectorsAtStart_[n];
        CallService(m, 0x21, {.ax = WithAh(0x25, n), .dx = OffsetOf(v), .ds = SegmentOf(v)});
    }
    CallService(m, 0x21, {.ax = WithAh(0x4C, code)});
    throw Fault("DOS came back from ending " + name);
}

void Process::RunError(std::uint8_t code) {
    // With codeSegment 1010h and CS 1234h the line shows 0224. Taken before an exit action can
    // run.
    const std::uint16_t segment = static_cast<std::uint16_t>(m.regs.cs - codeSegment);
    char line[64];
    std::snprintf(line, sizeof line, "Runtime error %u at %04X:%04X.", code, segment, m.regs.ip);
    // With a and b registered, the list is a, b, line here and line, a, b after the rotation. Halt
    // takes from the back and so runs b, a, line.
    AddExitAction([this, text = std::string(line)] { WriteLine(text); });
    // The line comes after every other exit action: it was registered last
    // but runs first, so move it to the front.
    std::rotate(exitActions_.begin(), exitActions_.end() - 1, exitActions_.end());
    Halt(code);
}

// ---- Heap ---------------------------------------------------------------------

Process::FreeBlock Process::FreeEntry(std::uint32_t at) const {
    return {LinearOf(m.memory.Read32(at)), LinearOf(m.memory.Read32(at + 4))};
}

void Process::SetFreeEntry(std::uint32_t at, FreeBlock block) {
    m.memory.Write32(at, Normalized(block.start));
    m.memory.Write32(at + 4, Normalized(block.end));
}

// Entries are in no order of address, so a removal copies just one. With entries at 1000h, 1008h
// and 1010h, removing 1008h copies the one from 1000h over it, and the list then starts at 1008h.
void Process::RemoveFreeEntry(std::uint32_t at) {
    // The lowest entry takes the place of the removed one.
    if (at != freePtr_) SetFreeEntry(at, FreeEntry(freePtr_));
    freePtr_ += FreeEntryBytes;
}

// First fit from the lowest entry, else new memory at heapPtr_. Sizes round up to 8 bytes: 13
// becomes 16, and 0 gives Nil. A free block from 1000h to 1020h asked for 16 bytes gives 1000h and
// stays listed as 1010h to 1020h.
FarPtr Process::GetMem(std::uint16_t size) {
    const std::uint32_t bytes = (std::uint32_t{size} + HeapGranule - 1) & ~std::uint32_t{HeapGranule - 1};
    if (bytes == 0) return Nil;
    for (std::uint32_t at = freePtr_; at < heapEnd_; at += FreeEntryBytes) {
        FreeBlock block = FreeEntry(at);
        if (block.end - block.start < bytes) continue;
        const std::uint32_t start = block.start;
        block.start += bytes;
        if (block.start == block.end) {
            RemoveFreeEntry(at);
        } else {
            SetFreeEntry(at, block);
        }
        return Normalized(start);
    }
    // The first test keeps the unsigned difference from wrapping. RunError does not return, so the
    // lines below can count on the room.
    if (freePtr_ < heapPtr_ || freePtr_ - heapPtr_ < bytes) RunError(rts::HeapOverflowError);
    const std::uint32_t start = heapPtr_;
    heapPtr_ += bytes;
    return Normalized(start);
}

// The size must be the one given to GetMem: no length is stored with a block, and the same
// rounding finds its end.
void Process::FreeMem(FarPtr p, std::uint16_t size) {
    const std::uint32_t bytes = (std::uint32_t{size} + HeapGranule - 1) & ~std::uint32_t{HeapGranule - 1};
    if (bytes == 0) return;
    std::uint32_t start = LinearOf(p);
    std::uint32_t end = start + bytes;
    if (start < heapOrg_ || end > heapPtr_) RunError(rts::InvalidPointerError);
    // Merge with the free blocks that touch it.
    for (std::uint32_t at = freePtr_; at < heapEnd_;) {
        const FreeBlock block = FreeEntry(at);
        if (block.end == start || block.start == end) {
            start = std::min(start, block.start);
            end = std::max(end, block.end);
            RemoveFreeEntry(at);
            // The removal moved an entry, and the grown block may touch one already passed, so the
            // walk starts over. Freeing 1010h to 1020h between free blocks 1000h to 1010h and
            // 1020h to 1030h leaves one block, 1000h to 1030h.
            at = freePtr_;
            continue;
        }
        // An overlap means that at least part of this memory is already free.
        if (block.start < end && start < block.end) RunError(rts::InvalidPointerError);
        at += FreeEntryBytes;
    }
    if (end == heapPtr_) {
        heapPtr_ = start;
        return;
    }
    // Freeing can itself run out of memory, as the new entry takes 8 bytes from the gap above
    // heapPtr_.
    if (freePtr_ - heapPtr_ < FreeEntryBytes) RunError(rts::HeapOverflowError);
    freePtr_ -= FreeEntryBytes;
    SetFreeEntry(freePtr_, {start, end});
}

// Needs an empty free list, whose entries would otherwise lie in the memory given back. DOS counts
// the paragraphs from the PSP: with heapOrg_ 12340h, 1001h bytes and the PSP at 1000h, top is
// 13350h and BX 335h. If DOS refuses, the bounds stay.
void Process::LimitHeap(std::uint32_t bytes) {
    const std::uint32_t top = (heapOrg_ + bytes + 15) & ~std::uint32_t{15};
    if (top >= heapEnd_ || freePtr_ != heapEnd_) return;
    const std::uint16_t paragraphs = static_cast<std::uint16_t>((top >> 4) - psp);
    if (CallService(m, 0x21, {.ax = WithAh(0x4A), .bx = paragraphs, .es = psp}).Carry()) return;
    heapEnd_ = freePtr_ = top;
}

bool Process::MoveHeapBound(std::uint32_t bound) {
    const std::uint32_t listBytes = heapEnd_ - freePtr_;
    if (bound < heapPtr_ || bound - heapPtr_ < listBytes) return false;
    const std::uint32_t newStart = bound - listBytes;
    const auto from = m.memory.Bytes(freePtr_, listBytes);
    // Copied out first, since the old and the new place may overlap. The entries point to blocks,
    // not to each other, so they move unchanged.
    const std::vector<std::uint8_t> list(from.begin(), from.end());
    std::copy(list.begin(), list.end(), m.memory.Bytes(newStart, listBytes).begin());
    freePtr_ = newStart;
    heapEnd_ = bound;
    return true;
}

// The sum of the gap and the free blocks, not the largest piece, so a GetMem of this size can fail
// when the memory is split.
std::uint32_t Process::MemAvail() const {
    std::uint32_t total = freePtr_ > heapPtr_ ? freePtr_ - heapPtr_ : 0;
    for (std::uint32_t at = freePtr_; at < heapEnd_; at += FreeEntryBytes) {
        const FreeBlock block = FreeEntry(at);
        total += block.end - block.start;
    }
    return total;
}

// ---- Output and files -----------------------------------------------------------

FarPtr Process::Scratch(const std::string& text) {
    m.memory.SetAsciiz(scratch_, text, ScratchBytes);
    return scratch_;
}

void Process::WriteText(const std::string& text) {
    // Pieces of 255 leave a byte for the closing zero: 600 characters go out as 255, 255 and 90.
    for (std::size_t done = 0; done < text.size(); done += ScratchBytes - 1) {
        const std::string piece = text.substr(done, ScratchBytes - 1);
        const FarPtr buffer = Scratch(piece);
        CallService(m, 0x21, {.ax = WithAh(0x40), .bx = 1, .cx = static_cast<std::uint16_t>(piece.size()),
                              .dx = OffsetOf(buffer), .ds = SegmentOf(buffer)});
    }
}

void Process::WriteLine(const std::string& text) { WriteText(text + "\r\n"); }

bool Process::Failed(const ServiceRegs& out) {
    if (!out.Carry()) return false;
    if (inOutRes_ == 0) inOutRes_ = out.ax;
    return true;
}

std::uint16_t Process::IOResult() {
    const std::uint16_t result = inOutRes_;
    inOutRes_ = 0;
    return result;
}

bool Process::OpenFile(const std::string& fileName, std::uint16_t& handle) {
    const FarPtr p = Scratch(fileName);
    const ServiceRegs out = CallService(m, 0x21, {.ax = WithAh(0x3D, 0x02), .dx = OffsetOf(p), .ds = SegmentOf(p)});
    if (Failed(out)) return false;
    handle = out.ax;
    return true;
}

bool Process::CreateNewFile(const std::string& fileName, std::uint16_t& handle) {
    const FarPtr p = Scratch(fileName);
    const ServiceRegs out = CallService(m, 0x21, {.ax = WithAh(0x5B), .cx = 0, .dx = OffsetOf(p), .ds = SegmentOf(p)});
    if (Failed(out)) return false;
    handle = out.ax;
    return true;
}

bool Process::SeekToEnd(std::uint16_t handle) {
    return !Failed(CallService(m, 0x21, {.ax = WithAh(0x42, 0x02), .bx = handle, .cx = 0, .dx = 0}));
}

// A count below the one asked, without carry, leaves the pending result as it was, so the caller
// has to compare the two.
std::uint16_t Process::WriteFile(std::uint16_t handle, FarPtr buffer, std::uint16_t count) {
    const ServiceRegs out = CallService(
        m, 0x21, {.ax = WithAh(0x40), .bx = handle, .cx = count, .dx = OffsetOf(buffer), .ds = SegmentOf(buffer)});
    return Failed(out) ? 0 : out.ax;
}

void Process::CloseFile(std::uint16_t handle) { Failed(CallService(m, 0x21, {.ax = WithAh(0x3E), .bx = handle})); }

}  // namespace pc
