// The PC's own cost in host time: a software interrupt through a chain of
// three resident hooks down to the BIOS, and a timer tick with nothing
// pending while the resident-program manager is installed.
#include <benchmark/benchmark.h>

#include <functional>

#include "korvand/tsr/tsr.h"
#include "platform/pc/bios.h"
#include "platform/pc/dos_kernel.h"
#include "platform/pc/machine.h"
#include "platform/pc/process.h"
#include "platform/pc/service_call.h"

namespace {

using pc::CallService;
using pc::FarPtr;
using pc::WithAh;

struct Pc {
    pc::Machine m;
    pc::BiosHost host;
    bool biosInstalled = (pc::InstallBios(m, host), true);  // before DOS takes its vectors
    pc::DosKernel dos{m};

    // A resident program that hooks a vector with a handler passing every
    // call on to the one before it.
    void InstallPassingHook(std::uint8_t vector) {
        InForeground([this, vector](pc::Process& p) {
            const FarPtr previous = m.Vector(vector);
            const FarPtr entry = p.BindRoutine([previous](pc::Machine& mm) { mm.Enter(previous); });
            m.SetVector(vector, entry);
            KeepResident(p);
        });
    }

    void InstallManager() {
        InForeground([this](pc::Process& p) {
            tsr::TsrState& t = tsr::StartTsr(p);
            tsr::EnablePopups(t);
            tsr::StayResident(t, tsr::ParagraphsToKeep(t), 0);
        });
    }

    void KeepResident(pc::Process& p) {
        const auto paragraphs = static_cast<std::uint16_t>((p.HeapPtr() >> 4) - p.psp + 1);
        CallService(m, 0x21, {.ax = WithAh(0x31), .dx = paragraphs});
    }

    // Runs a program (the benchmark loop, or a resident's transient part).
    void InForeground(const std::function<void(pc::Process&)>& body) {
        dos.Exec(pc::ProgramImage{.name = "FORE", .main = body}, "");
    }
};

void BM_InterruptThroughThreeHooks(benchmark::State& state) {
    Pc pc;
    for (int i = 0; i < 3; ++i) pc.InstallPassingHook(0x16);
    pc.InForeground([&](pc::Process&) {
        for (auto _ : state) {
            // Keyboard service 02h: the shift flags, straight from the BIOS.
            benchmark::DoNotOptimize(CallService(pc.m, 0x16, {.ax = WithAh(0x02)}).ax);
        }
    });
}
BENCHMARK(BM_InterruptThroughThreeHooks);

void BM_TimerTickWithNothingPending(benchmark::State& state) {
    Pc pc;
    pc.InstallManager();
    pc.InForeground([&](pc::Process&) {
        const std::uint64_t period = pc.m.timer.Period();
        for (auto _ : state) pc.m.Work(period);
    });
}
BENCHMARK(BM_TimerTickWithNothingPending);

}  // namespace

BENCHMARK_MAIN();
