// The spool buffer and the spool file on the simulated PC: what the printer
// hook takes, when it asks for a flush, what each flush appends, and that no
// printed byte is lost or written twice when the buffer fills or a flush fails.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "korvand/tests/allocation_count.h"
#include "korvand/tests/korvand_pc.h"
#include "platform/keys/keys.h"

namespace {

using korvand_test::HostFileExists;
using korvand_test::KorvandPc;
using korvand_test::RandomBytes;
using korvand_test::ReadHostFile;
using korvand_test::WriteHostFile;

constexpr char SpoolFileName[] = "SPOOL01.TMP";

bool FlushRequested(korvand::SpoolerState& sp) { return sp.tsr.popups[sp.FlushPopup].Requested != 0; }

TEST(SpoolBuffer, TheFirstFlushRequestComesWithThe32640thCharacter) {
    KorvandPc k;
    k.Install();
    korvand::SpoolerState& sp = k.Spooler();
    const std::string data = RandomBytes(32640, 1);
    k.Foreground([&](pc::Process&) {
        k.AltTab();
        ASSERT_EQ(sp.SpoolingOn, 1);
        k.PrintThroughBios(data.substr(0, 32639));
        EXPECT_EQ(sp.NextSlot, 32640u);
        EXPECT_FALSE(FlushRequested(sp));
        k.PrintThroughBios(data.substr(32639));
        EXPECT_EQ(sp.NextSlot, 32641u);
        EXPECT_TRUE(FlushRequested(sp));
        EXPECT_EQ(sp.tsr.PendingPopup, sp.FlushPopup);
        EXPECT_FALSE(HostFileExists(SpoolFileName)) << "the printer hook itself never writes the file";
        k.s.Ticks(2);
        EXPECT_EQ(k.SpoolFile(), data);
        EXPECT_EQ(sp.NextSlot, 1u);
    });
    EXPECT_EQ(k.s.printed, "");
}

TEST(SpoolBuffer, SwitchingOffWithNothingHeldLeavesTheFileAlone) {
    for (const bool fileExists : {false, true}) {
        SCOPED_TRACE(fileExists ? "with a spool file" : "without a spool file");
        KorvandPc k;
        const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
        if (fileExists) {
            WriteHostFile(SpoolFileName, "earlier\r\n");
            std::filesystem::last_write_time(SpoolFileName, old);
        }
        k.Install();
        k.Foreground([&](pc::Process&) {
            k.AltTab();
            k.AltTab();
            EXPECT_EQ(k.Spooler().SpoolingOn, 0);
        });
        EXPECT_EQ(HostFileExists(SpoolFileName), fileExists);
        if (fileExists) {
            EXPECT_EQ(k.SpoolFile(), "earlier\r\n");
            EXPECT_EQ(std::filesystem::last_write_time(SpoolFileName), old);
        }
    }
}

TEST(SpoolBuffer, SwitchingOffAppendsTheTenBytesHeldToTheFileOfAnEarlierRun) {
    KorvandPc k;
    WriteHostFile(SpoolFileName, "from an earlier run\r\n");
    k.Install();
    korvand::SpoolerState& sp = k.Spooler();
    k.Foreground([&](pc::Process&) {
        k.AltTab();
        k.PrintThroughBios("0123456789");
        k.s.Ticks(40);
        EXPECT_EQ(sp.NextSlot, 11u);
        EXPECT_EQ(k.SpoolFile(), "from an earlier run\r\n");
        k.AltTab();
        EXPECT_EQ(sp.NextSlot, 1u);
    });
    EXPECT_EQ(k.SpoolFile(), "from an earlier run\r\n0123456789");
    EXPECT_EQ(k.s.printed, "");
}

TEST(SpoolBuffer, EveryFlushAppendsAfterTheOneBefore) {
    KorvandPc k;
    k.Install(" 64");
    korvand::SpoolerState& sp = k.Spooler();
    const std::string background = RandomBytes(40, 2), atSwitchOff = "switch-off", nextTime = "next time";
    k.Foreground([&](pc::Process&) {
        k.AltTab();
        k.PrintThroughBios(background);  // past half of 64: a flush in the background
        k.s.Ticks(2);
        EXPECT_EQ(k.SpoolFile(), background);
        k.PrintThroughBios(atSwitchOff);
        k.AltTab();
        k.AltTab();
        k.PrintThroughBios(nextTime);
        k.AltTab();
        EXPECT_EQ(sp.NextSlot, 1u);
    });
    EXPECT_EQ(k.SpoolFile(), background + atSwitchOff + nextTime);
}

// Another program reaches the resident spooler only as DOS shows it: the
// module chain gives its record, whose command entry takes its requests.
TEST(CommandEntry, AsksTheResidentToWriteOutEverythingHeldWhenDosIsFree) {
    KorvandPc k;
    k.Install();
    k.Foreground([&](pc::Process&) {
        pc::Machine& m = k.s.m;
        const pc::FarPtr rec = tsr::FindModule(m, korvand::ModuleName);
        ASSERT_NE(rec, pc::Nil);
        const pc::FarPtr entry = m.memory.Far(pc::FarAdd(rec, tsr::ModuleCommandEntry));
        const auto command = [&](std::uint8_t request) {
            return pc::CallEntry(m, entry, {.ax = pc::WithAh(request), .bx = 0x1234, .flags = pc::FlagCarry});
        };
        k.AltTab();
        k.PrintThroughBios("0123456789");  // far below the threshold: no flush of its own
        pc::ServiceRegs out = command(korvand::CommandStatus);
        ASSERT_FALSE(out.Carry());
        EXPECT_EQ(out.ax, 10);
        EXPECT_EQ(out.dx, 0);
        EXPECT_EQ(out.bx, 0x1234);

        out = command(korvand::CommandFlushAll);
        ASSERT_FALSE(out.Carry());
        EXPECT_EQ(out.ax, 10);
        EXPECT_FALSE(HostFileExists(SpoolFileName)) << "the entry only asks for the flush";
        EXPECT_EQ(command(korvand::CommandStatus).dx, 1);
        k.s.Ticks(2);
        EXPECT_EQ(k.SpoolFile(), "0123456789");
        out = command(korvand::CommandStatus);
        EXPECT_EQ(out.ax, 0);
        EXPECT_EQ(out.dx, 0);

        EXPECT_TRUE(command(0x07).Carry()) << "a request it does not know";
    });
}

// A printer service of our own under KORVAND, which notes what reaches it.
struct PrinterWitness {
    static constexpr pc::FarPtr Entry = pc::MakeFar(0xC800, 0x0000);  // no program's memory
    int calls = 0;
    pc::Registers seen;

    explicit PrinterWitness(pc::Machine& m) {
        m.Bind(Entry, [this](pc::Machine& mm) {
            ++calls;
            seen = mm.regs;
            mm.regs.SetAh(0x5A);
            mm.regs.bx = 0xBEEF;
            mm.Iret();
        });
        m.SetVector(0x17, Entry);
    }
};

constexpr std::uint8_t EveryRequest[] = {0x00, 0x01, 0x02, 0x03, 0x7F, 0xFF};

TEST(PrinterRequests, WhileOffEveryRequestReachesThePreviousHandlerWithItsRegistersUnchanged) {
    KorvandPc k;
    PrinterWitness witness(k.s.m);
    k.Install();
    korvand::SpoolerState& sp = k.Spooler();
    k.Foreground([&](pc::Process&) {
        for (const bool toggledBefore : {false, true}) {
            const std::string phase = toggledBefore ? "after switching on and off" : "before the first toggle";
            if (toggledBefore) {
                k.AltTab();
                k.AltTab();
            }
            for (const std::uint8_t ah : EveryRequest) {
                SCOPED_TRACE(phase + ", AH " + std::to_string(ah));
                const pc::ServiceRegs in{.ax = pc::WithAh(ah, 0x41),
                                         .bx = 0x1234,
                                         .cx = 0x5678,
                                         .dx = 0x0001,
                                         .si = 0x9ABC,
                                         .di = 0xDEF0,
                                         .bp = 0x1357,
                                         .ds = 0x2468,
                                         .es = 0x3579};
                const int before = witness.calls;
                const pc::ServiceRegs out = pc::CallService(k.s.m, 0x17, in);
                ASSERT_EQ(witness.calls, before + 1);
                const pc::Registers& r = witness.seen;
                EXPECT_EQ(r.ax, in.ax);
                EXPECT_EQ(r.bx, in.bx);
                EXPECT_EQ(r.cx, in.cx);
                EXPECT_EQ(r.dx, in.dx);
                EXPECT_EQ(r.si, in.si);
                EXPECT_EQ(r.di, in.di);
                EXPECT_EQ(r.bp, in.bp);
                EXPECT_EQ(r.ds, in.ds);
                EXPECT_EQ(r.es, in.es);
                // The previous handler's answer comes back to the caller as it gave it.
                EXPECT_EQ(out.ah(), 0x5A);
                EXPECT_EQ(out.al(), 0x41);
                EXPECT_EQ(out.bx, 0xBEEF);
                EXPECT_EQ(sp.NextSlot, 1u);
            }
        }
    });
}

TEST(PrinterRequests, WhileOnStatusAndInitialiseAreAnsweredReadyAndStoreNothing) {
    KorvandPc k;
    PrinterWitness witness(k.s.m);
    k.Install();
    korvand::SpoolerState& sp = k.Spooler();
    k.Foreground([&](pc::Process&) {
        k.AltTab();
        for (const std::uint8_t ah : {0x01, 0x02}) {
            SCOPED_TRACE("AH " + std::to_string(ah));
            const pc::ServiceRegs out = pc::CallService(k.s.m, 0x17, {.ax = pc::WithAh(ah, 0x41), .bx = 0x1234});
            EXPECT_EQ(out.ah(), 0x90);
            EXPECT_EQ(out.al(), 0x41);
            EXPECT_EQ(out.bx, 0x1234);
            EXPECT_EQ(sp.NextSlot, 1u);
        }
        k.AltTab();
    });
    EXPECT_EQ(witness.calls, 0);
    EXPECT_FALSE(HostFileExists(SpoolFileName));
}

// While spooling is on and the flush cannot run, the buffer fills; what
// comes then goes on to the printer, and the flush writes what the buffer
// took once it can run.
struct FullBufferCase {
    const char* name;
    std::function<void(KorvandPc&, pc::Process&, const std::string&)> print;
};

const FullBufferCase FullBufferCases[] = {
    {"one DOS write to PRN, DOS busy all along",
     [](KorvandPc& k, pc::Process& p, const std::string& data) { EXPECT_EQ(k.WriteToPrn(p, data), data.size()); }},
    {"the BIOS called while DOS stays busy, time passing",
     [](KorvandPc& k, pc::Process&, const std::string& data) {
         k.s.m.memory.SetByte(k.s.dos->InDosPtr(), 1);
         for (std::size_t at = 0; at < data.size(); at += 10) {
             k.PrintThroughBios(data.substr(at, 10));
             k.s.Ticks(1);
         }
         k.s.m.memory.SetByte(k.s.dos->InDosPtr(), 0);
     }},
};

TEST(FullBuffer, BytesThatFindTheBufferFullGoToThePrinterNoneLostNoneTwice) {
    for (const FullBufferCase& c : FullBufferCases) {
        SCOPED_TRACE(c.name);
        KorvandPc k;
        k.Install(" 64");
        korvand::SpoolerState& sp = k.Spooler();
        const std::string data = RandomBytes(3000, 3);
        k.Foreground([&](pc::Process& p) {
            k.AltTab();
            c.print(k, p, data);
            EXPECT_EQ(k.s.printed, data.substr(64));
            k.s.Ticks(2);
            EXPECT_EQ(sp.NextSlot, 1u);
            k.AltTab();
        });
        EXPECT_EQ(k.SpoolFile(), data.substr(0, 64));
        EXPECT_EQ(k.s.printed, data.substr(64));
    }
}

// A printer busy for longer than a request lives lets the flush request lapse
// while a byte that found the buffer full waits for it. The bytes after it
// ask for the flush again, so capture resumes once the flush can run; an
// Alt+Tab pressed near the end of the wait is not pushed aside by them.
TEST(FullBuffer, AFlushRequestThatLapsedBehindABusyPrinterIsAskedForAgain) {
    for (const bool altTabWhileBusy : {false, true}) {
        SCOPED_TRACE(altTabWhileBusy ? "Alt+Tab pressed while the printer is busy" : "no key pressed");
        KorvandPc k;
        k.Install(" 64");
        korvand::SpoolerState& sp = k.Spooler();
        const std::string held = RandomBytes(64, 6), waiting = "w", after = "next bytes", later = "captured again";
        constexpr std::uint32_t BusyTicks = 40;  // more than the 36 a request lives
        k.Foreground([&](pc::Process&) {
            k.AltTab();
            k.PrintThroughBios(held);
            ASSERT_TRUE(FlushRequested(sp));
            const std::uint32_t start = k.s.TickCount();
            bool pressed = false;
            k.s.host.printerState = [&] {
                const std::uint32_t busyFor = k.s.TickCount() - start;
                if (altTabWhileBusy && !pressed && busyFor == BusyTicks - 2) {
                    k.s.Press(keys::ScanTab, keys::ShiftAlt);
                    pressed = true;
                }
                return busyFor < BusyTicks ? pc::PrinterState::Busy : pc::PrinterState::Ready;
            };
            k.PrintThroughBios(waiting);
            ASSERT_FALSE(FlushRequested(sp)) << "the request lapsed while the printer was busy";
            k.PrintThroughBios(after);
            k.s.Ticks(4);
            EXPECT_EQ(sp.NextSlot, 1u);
            EXPECT_EQ(sp.SpoolingOn, altTabWhileBusy ? 0 : 1);
            k.PrintThroughBios(later);
            if (!altTabWhileBusy) k.AltTab();
        });
        EXPECT_EQ(k.SpoolFile(), held + (altTabWhileBusy ? "" : later));
        EXPECT_EQ(k.s.printed, waiting + after + (altTabWhileBusy ? later : ""));
    }
}

TEST(FailingFlush, BytesAFlushCouldNotWriteStayForTheNextOne) {
    KorvandPc k;
    std::filesystem::create_directory(SpoolFileName);  // cannot be opened or created as a file
    k.Install(" 64");
    korvand::SpoolerState& sp = k.Spooler();
    const std::string first = "held at switch-off", second = RandomBytes(20, 4), third = "written at last";
    k.Foreground([&](pc::Process&) {
        k.AltTab();
        k.PrintThroughBios(first);
        k.AltTab();
        EXPECT_EQ(sp.NextSlot, first.size() + 1);
        k.AltTab();
        k.PrintThroughBios(second);  // above half of 64: background flushes, which fail too
        k.s.Ticks(40);
        EXPECT_EQ(sp.NextSlot, first.size() + second.size() + 1);
        std::filesystem::remove(SpoolFileName);
        k.PrintThroughBios(third);  // renews the request
        k.s.Ticks(2);
        EXPECT_EQ(sp.NextSlot, 1u);
        k.AltTab();
    });
    EXPECT_EQ(k.SpoolFile(), first + second + third);
    EXPECT_EQ(k.s.printed, "");
}

// A spool file that another session keeps locked past the wait fails the
// flush after one open that waited: it is there, so nothing is made in its
// place and it is not waited for a second time.
TEST(FailingFlush, ASpoolFileLockedByAnotherSessionFailsAfterOneWait) {
    KorvandPc k;
    const std::string earlier = "another session's\r\n", held = "held while the file is locked";
    WriteHostFile(SpoolFileName, earlier);
    const int other = open(SpoolFileName, O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    k.Install(" 64");
    korvand::SpoolerState& sp = k.Spooler();
    k.Foreground([&](pc::Process&) {
        k.AltTab();
        k.PrintThroughBios(held);
        int opens = 0, creates = 0;
        const pc::FarPtr dos = k.s.m.Vector(0x21);
        const pc::FarPtr counter = pc::MakeFar(0xC800, 0x0010);
        k.s.m.Bind(counter, [&](pc::Machine& m) {
            opens += m.regs.ah() == 0x3D;
            creates += m.regs.ah() == 0x5B;
            m.Enter(dos);
        });
        k.s.m.SetVector(0x21, counter);
        k.AltTab();
        EXPECT_EQ(opens, 1);
        EXPECT_EQ(creates, 0);
        EXPECT_EQ(sp.NextSlot, held.size() + 1) << "the bytes stay for the next flush";
        k.s.m.SetVector(0x21, dos);
        flock(other, LOCK_UN);
        close(other);
        k.AltTab();
        k.AltTab();
    });
    EXPECT_EQ(k.SpoolFile(), earlier + held);
}

// The capture path stores the byte and compares: no allocation, no DOS or
// BIOS call, no read or write of the host for any byte.
std::uint64_t HostReadsAndWrites() {
    std::ifstream io("/proc/self/io");
    std::uint64_t total = 0;
    for (std::string key; io >> key;) {
        std::uint64_t value = 0;
        io >> value;
        if (key == "syscr:" || key == "syscw:") total += value;
    }
    return total;
}

TEST(CapturePath, TakesEachByteWithoutAllocatingOrCallingDosTheBiosOrTheHost) {
    if (!HostFileExists("/proc/self/io")) GTEST_SKIP() << "no I/O accounting for this process";
    KorvandPc k;
    PrinterWitness witness(k.s.m);
    k.Install();
    korvand::SpoolerState& sp = k.Spooler();
    const std::string data = RandomBytes(40000, 5);  // past the flush threshold too
    k.Foreground([&](pc::Process&) {
        k.AltTab();
        int dosCalls = 0;
        const pc::FarPtr dos = k.s.m.Vector(0x21);
        const pc::FarPtr counter = pc::MakeFar(0xC800, 0x0010);
        k.s.m.Bind(counter, [&](pc::Machine& m) {
            ++dosCalls;
            m.Enter(dos);
        });
        k.s.m.SetVector(0x21, counter);
        const std::uint64_t hostBefore = HostReadsAndWrites();
        const std::uint64_t allocationsBefore = korvand_test::AllocationCount();
        k.PrintThroughBios(data);
        const std::uint64_t allocations = korvand_test::AllocationCount() - allocationsBefore;
        const std::uint64_t host = HostReadsAndWrites() - hostBefore;
        EXPECT_EQ(allocations, 0u);
        // A host call per byte would make 40000; reading the counters and the
        // sanitizers' own work make a few.
        EXPECT_LT(host, data.size() / 1000);
        EXPECT_EQ(dosCalls, 0);
        EXPECT_EQ(witness.calls, 0);
        EXPECT_EQ(sp.NextSlot, data.size() + 1);
        k.s.m.SetVector(0x21, dos);
        k.AltTab();
    });
    EXPECT_EQ(k.SpoolFile(), data);
}

}  // namespace
