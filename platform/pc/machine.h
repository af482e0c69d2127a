#pragma once
// The simulated PC: processor state, memory, code, ports, clock and the
// devices on the bus.
//
// There is no instruction decoder. Simulated code is C++ bound to far
// addresses; it reaches the machine only through these operations: memory
// and ports, push and pop on SS:SP, Int (push flags and the return place,
// clear IF, enter what the vector points at), far calls and returns, IRET.
// Hardware interrupts are taken only at interrupt points (every service
// call, every wait, every unit of simulated work) while IF is set, with the
// running code's return place pushed like any other.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>

#include "platform/pc/cpu.h"
#include "platform/pc/keyboard.h"
#include "platform/pc/memory.h"
#include "platform/pc/pic.h"
#include "platform/pc/timer.h"

namespace pc {

// A fault of the PC: a jump to an address with no code, a wait that can never
// end, a routine that does not return where it was called from.
struct Fault : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Bytes with a meaning of their own at a code address that has no routine.
inline constexpr std::uint8_t OpIret = 0xCF;
inline constexpr std::uint8_t OpRetFar = 0xCB;

class Machine;
using Routine = std::function<void(Machine&)>;

// Why the processor waits: the host may feed a key when a program waits for
// one, or wait for its printer while the PC's printer is busy.
enum class WaitReason : std::uint8_t { Interrupt, Key, Printer };

class Machine {
public:
    Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    Memory memory;
    Registers regs;
    InterruptController pic;
    IntervalTimer timer;
    KeyboardController keyboard;

    // ---- Code ----------------------------------------------------------
    // Binds a routine, which must not be empty, to a code address; entering
    // the address runs it. The bytes at and around the address stay what the
    // program's image holds.
    void Bind(FarPtr entry, Routine routine);
    // Removes every routine bound inside [linear, linear + bytes).
    void UnbindRange(std::uint32_t linear, std::uint32_t bytes);
    bool IsBound(FarPtr entry) const;
    // Runs the code at an address: its routine, or a lone IRET or RETF byte.
    void Enter(FarPtr entry) {
        regs.cs = SegmentOf(entry);
        regs.ip = OffsetOf(entry);
        const std::uint32_t linear = LinearOf(entry);
        if (Bound* bound = code_.at[linear]; bound != nullptr) [[likely]] {
            Run(*bound);
            return;
        }
        EnterCodeByte(entry);
    }

    // ---- Stack and control -----------------------------------------------
    void Push(std::uint16_t v) {
        regs.sp = static_cast<std::uint16_t>(regs.sp - 2);
        memory.SetWord(StackTop(), v);
    }
    std::uint16_t Pop() {
        const std::uint16_t v = memory.Word(StackTop());
        regs.sp = static_cast<std::uint16_t>(regs.sp + 2);
        return v;
    }
    // Words pushed or popped together, the first at the top of the stack, as
    // pushing them last to first (popping them first to last) does: one
    // address worked out where the stack wraps neither in its segment nor at
    // the end of memory, a word at a time where it does.
    template <typename... Word>
    void PushWords(Word... fromTop) {
        constexpr std::uint16_t bytes = 2 * sizeof...(Word);
        if (std::uint8_t* at = nullptr; StackRun<-bytes, bytes>(at)) [[likely]] {
            std::size_t i = 0;
            (StoreWord(at + 2 * i++, fromTop), ...);
            regs.sp = static_cast<std::uint16_t>(regs.sp - bytes);
            return;
        }
        PushLastFirst(fromTop...);
    }
    template <std::size_t N>
    std::array<std::uint16_t, N> PopWords() {
        constexpr std::uint16_t bytes = 2 * N;
        std::array<std::uint16_t, N> fromTop{};
        if (std::uint8_t* at = nullptr; StackRun<0, bytes>(at)) [[likely]] {
            for (std::size_t i = 0; i < N; ++i) fromTop[i] = LoadWord(at + 2 * i);
            regs.sp = static_cast<std::uint16_t>(regs.sp + bytes);
            return fromTop;
        }
        for (std::uint16_t& word : fromTop) word = Pop();
        return fromTop;
    }
    FarPtr StackTop() const { return MakeFar(regs.ss, regs.sp); }
    FarPtr Place() const { return MakeFar(regs.cs, regs.ip); }

    // INT n: an interrupt point, then flags and return place pushed, IF and
    // TF cleared, the handler the vector holds entered.
    void Int(std::uint8_t n) {
        InterruptPoint();
        CallAsInterrupt(Vector(n));
    }
    // A far call: the return place pushed, the target entered. The callee
    // must come back to that place.
    void CallFar(FarPtr target) {
        const FarPtr back = Place();
        PushWords(regs.ip, regs.cs);
        EnterToReturn(target, back);
    }
    // What a hardware interrupt or `pushf; call far` does: flags and return
    // place pushed, the target entered.
    void CallAsInterrupt(FarPtr target) {
        const FarPtr back = Place();
        PushWords(regs.ip, regs.cs, regs.flags);
        regs.Set(FlagInterrupt, false);
        regs.Set(FlagTrap, false);
        EnterToReturn(target, back);
    }
    void Iret() {
        const auto [ip, cs, flags] = PopWords<3>();
        regs.ip = ip, regs.cs = cs, regs.flags = flags;
    }
    // What popping the return place at the top of the stack and then a far
    // call to target do, with the stack's words written once: the caller's
    // return place is put in `taken` before the target is entered, and this
    // code's own is where it was. The target must come back here.
    void CallInPlaceOfReturn(FarPtr target, FarPtr& taken) {
        const FarPtr back = Place();
        if (std::uint8_t* at = nullptr; StackRun<0, 4>(at)) [[likely]] {
            taken = MakeFar(LoadWord(at + 2), LoadWord(at));
            StoreFar(at, back);
        } else {
            const auto [ip, cs] = PopWords<2>();
            taken = MakeFar(cs, ip);
            PushWords(regs.ip, regs.cs);
        }
        EnterToReturn(target, back);
    }
    // What pushing a return place and flags and then IRET do, without
    // reading them back: the words stay below SP as the push left them.
    void IretWith(FarPtr place, std::uint16_t flags) {
        PushWords(OffsetOf(place), SegmentOf(place), flags);
        regs.sp = static_cast<std::uint16_t>(regs.sp + 6);
        regs.ip = OffsetOf(place), regs.cs = SegmentOf(place), regs.flags = flags;
    }
    void RetFar(std::uint16_t dropBytes = 0) {
        const auto [ip, cs] = PopWords<2>();
        regs.ip = ip, regs.cs = cs;
        regs.sp = static_cast<std::uint16_t>(regs.sp + dropBytes);
    }
    void Cli() { regs.Set(FlagInterrupt, false); }
    void Sti() { regs.Set(FlagInterrupt, true); }

    FarPtr Vector(std::uint8_t n) const { return memory.Read32(n * 4u); }
    void SetVector(std::uint8_t n, FarPtr handler) { memory.Write32(n * 4u, handler); }

    // ---- Ports -----------------------------------------------------------
    std::uint8_t In(std::uint16_t port);
    void Out(std::uint16_t port, std::uint8_t value);
    std::uint8_t speakerBits = 0;  // port 61h bits 0 and 1

    // ---- Time and interrupt points ---------------------------------------
    // Simulated time in input clocks of the interval timer (1193182 a second).
    std::uint64_t Clock() const { return clock_; }
    // Takes pending hardware interrupts if IF is set.
    void InterruptPoint() {
        if (regs.Has(FlagInterrupt) && pic.Deliverable() >= 0) TakeInterrupts();
    }
    // Simulated work: time advances, interrupts come as they fall due.
    void Work(std::uint64_t clocks);
    // HLT: waits until the next hardware event and takes it. IF must be set.
    void Idle(WaitReason reason = WaitReason::Interrupt);

    // The host's view of waits: called before the processor halts, with the
    // time of the next event; it may queue keys or sleep to keep pace.
    std::function<void(Machine&, WaitReason, std::uint64_t nextEvent)> onIdle;

private:
    // Whether the bytes [SP + From, SP + From + Bytes) of the stack are one
    // run of memory (they wrap neither in the stack's segment nor at the end
    // of memory), and where.
    template <int From, std::uint16_t Bytes>
    bool StackRun(std::uint8_t*& at) {
        if constexpr (From < 0) {
            if (regs.sp < -From) return false;
        }
        if constexpr (From + Bytes > 0) {
            if (regs.sp > 0x10000 - (From + Bytes)) return false;
        }
        const std::uint32_t linear = LinearOf(MakeFar(regs.ss, static_cast<std::uint16_t>(regs.sp + From)));
        if (!Memory::InOneRun(linear, Bytes)) return false;
        at = memory.RunAt(linear);
        return true;
    }
    static void StoreWord(std::uint8_t* at, std::uint16_t v) { std::memcpy(at, &v, sizeof v); }
    // A far pointer's two words in one store, as one load reads them back.
    static void StoreFar(std::uint8_t* at, FarPtr v) { std::memcpy(at, &v, sizeof v); }
    static std::uint16_t LoadWord(const std::uint8_t* at) {
        std::uint16_t v;
        std::memcpy(&v, at, sizeof v);
        return v;
    }
    template <typename First, typename... Rest>
    void PushLastFirst(First first, Rest... rest) {
        if constexpr (sizeof...(Rest) > 0) PushLastFirst(rest...);
        Push(first);
    }
    // Enters the target of a call, which must come back to `back`.
    void EnterToReturn(FarPtr target, FarPtr back) {
        Enter(target);
        if (Place() != back) [[unlikely]] {
            ReturnedElsewhere(target, back);
        }
    }
    // The lone IRET or RETF byte at an address that has no routine.
    void EnterCodeByte(FarPtr entry);
    [[noreturn, gnu::cold, gnu::noinline]] void ReturnedElsewhere(FarPtr target, FarPtr back) const;
    void TakeInterrupts();
    void AdvanceTo(std::uint64_t when);
    std::uint64_t NextEvent() const;

    // Bound routines by linear address, one table entry for every address:
    // entering an address is one indexing. The table is mapped zero by the
    // host, so only the pages of it that hold routines cost memory. Each
    // 256 addresses count their routines, so that unbinding a range skips
    // the stretches that have none.
    //
    // A routine may unbind itself, or free the memory its code is in, while it
    // runs: a bound routine counts its runs, and one unbound while it runs is
    // freed when its last run returns.
    struct Bound {
        Routine routine;
        int runs = 0;
        bool unbound = false;
    };
    // Runs a bound routine, counting its runs: the last run of one unbound
    // meanwhile frees it, also when the routine is left by an exception.
    void Run(Bound& bound) {
        ++bound.runs;
        // Bind takes no empty routine, so the call needs no check for one.
        if (!bound.routine) __builtin_unreachable();
        try {
            bound.routine(*this);
        } catch (...) {
            CountRunEnded(bound);
            throw;
        }
        CountRunEnded(bound);
    }
    static void CountRunEnded(Bound& bound) {
        if (--bound.runs == 0 && bound.unbound) [[unlikely]] {
            delete &bound;
        }
    }
    static constexpr std::uint32_t CodeStretchBytes = 256;
    struct CodeTable {
        CodeTable();
        CodeTable(const CodeTable&) = delete;
        CodeTable& operator=(const CodeTable&) = delete;
        ~CodeTable();
        // Unbinds the routine at a linear address, if there is one.
        void Release(std::uint32_t linear);
        // Unbinds every routine in [linear, end), skipping stretches without one.
        void ReleaseRange(std::uint32_t linear, std::uint32_t end);

        static constexpr std::size_t TableBytes = std::size_t{MemoryBytes} * sizeof(Bound*);
        Bound** at = nullptr;
        std::array<std::uint16_t, MemoryBytes / CodeStretchBytes> boundIn{};
    };
    CodeTable code_;
    std::uint64_t clock_ = 0;
};

}  // namespace pc
