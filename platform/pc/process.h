#pragma once
// A running DOS program and the run-time support it was built with: its
// memory (PSP, code, data, stack, heap), its exit actions, the common
// run-time stop, text output through DOS, and files with a pending result
// code read by IOResult.
//
// The heap keeps its blocks between HeapOrg and the free-block list, which
// lies at the heap's upper end and grows down: entries of 8 bytes, the start
// and the end of a free block as normalised far pointers.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/dos_kernel.h"
#include "platform/pc/machine.h"
#include "platform/pc/service_call.h"
#include "platform/rts/errors.h"

namespace pc {

class Process {
public:
    Process(DosKernel& dos, const ProgramImage& image, std::uint16_t psp, std::uint16_t environment,
            std::uint16_t memoryTop);
    ~Process();
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    DosKernel& dos;
    Machine& m;
    const std::string name;
    const std::uint16_t psp;
    const std::uint16_t environment;
    const std::uint16_t codeSegment;
    const std::uint16_t dataSegment;
    const std::uint16_t stackSegment;
    const std::uint16_t stackTop;

    // ---- Code and data -----------------------------------------------------
    // Binds a routine at the next free place of the code segment, with the
    // given bytes just before its entry.
    FarPtr BindRoutine(Routine routine, std::span<const std::uint8_t> bytesBefore = {});
    // Bytes of the data segment, cleared.
    FarPtr AllocateData(std::uint16_t bytes);
    // A length-prefixed string placed in the data segment.
    FarPtr PlaceString(const std::string& text);

    // ---- Command line --------------------------------------------------------
    std::vector<std::string> Arguments() const;

    // ---- Run-time support's vectors ---------------------------------------------
    // Notes every vector as the program found it and hooks divide error (00h),
    // Ctrl-C (23h), critical error (24h) and the coprocessor (75h); ending the
    // program puts them back.
    void StartRuntime();
    FarPtr VectorAtStart(std::uint8_t n) const { return vectorsAtStart_[n]; }

    // ---- Ending --------------------------------------------------------------
    using ExitAction = std::function<void()>;
    void AddExitAction(ExitAction action);
    // Runs the exit actions, last registered first, then ends through DOS.
    [[noreturn]] void Halt(std::uint8_t code);
    // The common run-time stop: exit actions, "Runtime error N at SSSS:OOOO."
    // (the place relative to the program's first code segment), exit code N.
    [[noreturn]] void RunError(std::uint8_t code);

    // ---- Heap ----------------------------------------------------------------
    FarPtr GetMem(std::uint16_t size);  // exhaustion is the run-time stop 203
    void FreeMem(FarPtr p, std::uint16_t size);
    std::uint32_t MemAvail() const;
    // Gives back to DOS the memory above a heap of the given size (21h 4Ah),
    // so the program can start others.
    void LimitHeap(std::uint32_t bytes);
    // Moves the heap's upper bound, the free-block list with it so that it
    // ends there. False, and nothing moved, when the list would not fit
    // above the heap's last block.
    bool MoveHeapBound(std::uint32_t bound);
    // Addresses as linear values.
    std::uint32_t HeapOrg() const { return heapOrg_; }
    std::uint32_t HeapPtr() const { return heapPtr_; }  // next free address above the allocated blocks
    std::uint32_t FreePtr() const { return freePtr_; }  // lowest entry of the free-block list
    std::uint32_t HeapEnd() const { return heapEnd_; }  // upper end of the free-block list

    // ---- Output and files ----------------------------------------------------
    void WriteText(const std::string& text);  // to standard output (handle 1), raw bytes
    void WriteLine(const std::string& text);  // the text and CR LF
    // File operations set the pending result when they fail and there is none
    // yet; IOResult gives it and clears it.
    std::uint16_t IOResult();
    bool OpenFile(const std::string& name, std::uint16_t& handle);       // read and write
    bool CreateNewFile(const std::string& name, std::uint16_t& handle);  // fails where a file is
    bool SeekToEnd(std::uint16_t handle);
    std::uint16_t WriteFile(std::uint16_t handle, FarPtr buffer, std::uint16_t count);
    void CloseFile(std::uint16_t handle);

    // State of the program kept as long as its memory is, one of each type:
    // a resident program's handlers reach it through their own code. The
    // last kept goes first.
    template <class T, class... Args>
    T& Keep(Args&&... args) {
        auto slot = std::make_unique<KeptSlot<T>>(std::forward<Args>(args)...);
        T& state = slot->state;
        kept_.push_back(std::move(slot));
        return state;
    }
    // The state of that type, or null.
    template <class T>
    T* Kept() const {
        for (const auto& slot : kept_) {
            if (auto* typed = dynamic_cast<KeptSlot<T>*>(slot.get())) return &typed->state;
        }
        return nullptr;
    }
    bool resident = false;  // ended with 21h 31h and kept

private:
    struct KeptState {
        virtual ~KeptState() = default;
    };
    template <class T>
    struct KeptSlot final : KeptState {
        template <class... Args>
        explicit KeptSlot(Args&&... args) : state(std::forward<Args>(args)...) {}
        T state;
    };
    struct FreeBlock {
        std::uint32_t start, end;
    };
    FreeBlock FreeEntry(std::uint32_t at) const;
    void SetFreeEntry(std::uint32_t at, FreeBlock block);
    void RemoveFreeEntry(std::uint32_t at);
    FarPtr Scratch(const std::string& text);  // an ASCIIZ copy of text in the data segment
    bool Failed(const ServiceRegs& out);

    std::uint32_t heapOrg_ = 0;
    std::uint32_t heapPtr_ = 0;
    std::uint32_t freePtr_ = 0;
    std::uint32_t heapEnd_ = 0;
    std::uint16_t nextCode_ = 0;
    std::uint16_t nextData_ = 0;
    FarPtr scratch_ = Nil;
    std::vector<ExitAction> exitActions_;
    std::array<FarPtr, 256> vectorsAtStart_{};
    std::uint16_t inOutRes_ = 0;
    std::vector<std::unique_ptr<KeptState>> kept_;
};

inline constexpr std::uint8_t BreakExitCode = 255;
inline constexpr std::uint16_t ScratchBytes = 256;

}  // namespace pc
