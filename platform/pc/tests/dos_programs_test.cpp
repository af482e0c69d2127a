// Programs under the PC's DOS: what the loader leaves in the PSP, the
// environment and the memory control block, and the services that end a
// program, give its exit code and name the current PSP.
#include <gtest/gtest.h>

#include "platform/pc/dos_kernel.h"
#include "platform/pc/testing/scenario.h"

namespace pc {
namespace {

using testing::Scenario;

// Starts programs and checks what they find at their start and what they leave at their end. Two
// of the tests nest a child in a parent, which must lower its heap limit first so that the child
// has memory to load into. The child checks its own PSP or ends itself through interrupt 21h, and
// the parent then compares the ProgramExit it got with what DOS reports. The kernel's block list
// is read once both programs are over, to see which memory is still held.
ServiceRegs Dos(Process& p, const ServiceRegs& in) { return CallService(p.m, 0x21, in); }

TEST(DosPrograms, TheLoaderFillsThePspTheEnvironmentAndTheBlocksName) {
    Scenario s;
    s.dos->environment = {"A=1", "PATH=C:\\BIN"};
    std::uint16_t parentPsp = 0;
    s.RunProgram("PARENT", [&](Process& parent) {
        parentPsp = parent.psp;
        parent.LimitHeap(0);  // room for the child
        s.Run({.name = "CHILDPROGRAM",
               .main =
                   [&](Process& p) {
                       const Memory& mem = p.m.memory;
                       // The word is stored low byte first, so memory holds CDh 20h, the
                       // instruction INT 20h, at the start of the PSP.
                       EXPECT_EQ(mem.Word(MakeFar(p.psp, 0)), 0x20CD);
                       EXPECT_EQ(mem.Word(MakeFar(p.psp, PspParent)), parentPsp);
                       EXPECT_EQ(mem.Word(MakeFar(p.psp, PspEnvironment)), p.environment);
                       // The memory top is the first segment past the program's block: its PSP
                       // plus the size in the control block just below.
                       EXPECT_EQ(mem.Word(MakeFar(p.psp, PspMemoryTop)),
                                 p.psp + mem.Word(MakeFar(static_cast<std::uint16_t>(p.psp - 1), McbSize)));
                       EXPECT_EQ(mem.Counted(MakeFar(p.psp, PspCommandTail)), " one  two");
                       // The tail starts with its count byte. The nine characters of " one  two"
                       // follow at 1 to 9, which puts the carriage return at 10, outside the
                       // count.
                       EXPECT_EQ(mem.Byte(MakeFar(p.psp, PspCommandTail + 10)), '\r');
                       EXPECT_EQ(p.Arguments(), (std::vector<std::string>{"one", "two"}));
                       // The name field has no room for all twelve letters, so the name is cut to
                       // its first eight.
                       EXPECT_EQ(mem.Asciiz(MakeFar(static_cast<std::uint16_t>(p.psp - 1), McbName), McbNameBytes),
                                 "CHILDPRO");
                       // The environment is a block of its own, and it belongs to the child, not
                       // to the parent that started it.
                       EXPECT_EQ(mem.Word(MakeFar(static_cast<std::uint16_t>(p.environment - 1), McbOwner)), p.psp);
                       const FarPtr env = MakeFar(p.environment, 0);
                       EXPECT_EQ(mem.Asciiz(env, 64), "A=1");
                       // "A=1" and its zero byte take 4 bytes, so the second variable starts at 4.
                       EXPECT_EQ(mem.Asciiz(FarAdd(env, 4), 64), "PATH=C:\\BIN");
                       // The second variable is 11 characters and a zero byte, so it ends at 15.
                       // The zero at 16 closes the list, the count word is at 17 and the program's
                       // path at 19.
                       EXPECT_EQ(mem.Word(FarAdd(env, 17)), 1) << "one string after the variables";
                       EXPECT_EQ(mem.Asciiz(FarAdd(env, 19), 64), "C:\\CHILDPROGRAM.EXE");
                       // Handles are inherited: the standard ones of a program started from the host.
                       constexpr std::uint8_t standard[5] = {0, 0, 0, 1, 2};  // CON CON CON NUL PRN
                       for (int h = 0; h < PspHandleSlots; ++h) {
                           const std::uint8_t expected = h < 5 ? standard[h] : UnusedHandle;
                           EXPECT_EQ(mem.Byte(MakeFar(p.psp, static_cast<std::uint16_t>(PspHandles + h))), expected)
                               << h;
                       }
                   }},
              " one  two");
    });
}

TEST(DosPrograms, ACommandTailIsCutTo126Bytes) {
    Scenario s;
    s.Run({.name = "TEST",
           .main =
               [&](Process& p) {
                   // The tail given is 201 characters, of which a space and 125 letters are kept.
                   // With the count byte and the carriage return that makes 128 bytes, so the
                   // carriage return is at offset 127.
                   EXPECT_EQ(p.m.memory.Counted(MakeFar(p.psp, PspCommandTail)), " " + std::string(125, 'x'));
                   EXPECT_EQ(p.m.memory.Byte(MakeFar(p.psp, PspCommandTail + 127)), '\r');
               }},
          " " + std::string(200, 'x'));
}

TEST(DosPrograms, EndingGivesTheExitCodeAndKeepingGivesResidencyToo) {
    struct Case {
        const char* name;
        std::uint8_t function;
        std::uint16_t paragraphs;
        std::uint8_t code;
        bool resident;
        std::uint16_t exitWord;  // 4Dh afterwards
        std::uint16_t kept;      // the block's paragraphs afterwards
    };
    const Case cases[] = {
        {"end", 0x4C, 0, 7, false, 0x0007, 0},
        {"keep 0x100 paragraphs", 0x31, 0x100, 3, true, 0x0303, 0x100},
        {"keep fewer than the PSP: 6 are kept", 0x31, 2, 0, true, 0x0300, 6},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        std::uint16_t psp = 0;
        s.RunProgram("PARENT", [&](Process& parent) {
            parent.LimitHeap(0);
            const ProgramExit exit = s.RunProgram("CHILD", [&](Process& p) {
                psp = p.psp;
                Dos(p, {.ax = WithAh(c.function, c.code), .dx = c.paragraphs});
                // Neither 4Ch nor 31h returns to its caller, so reaching this line is a failure in
                // itself.
                ADD_FAILURE() << "DOS came back from ending";
            });
            EXPECT_EQ(exit.code, c.code);
            EXPECT_EQ(exit.resident, c.resident);
            // 4Dh gives the exit code in AL and the way the program ended in AH, 0 for a normal
            // end and 3 for staying resident. Code 3 kept resident is therefore 0303h.
            const ServiceRegs out = Dos(parent, {.ax = WithAh(0x4D)});
            EXPECT_FALSE(out.Carry());
            EXPECT_EQ(out.ax, c.exitWord);
            EXPECT_EQ(Dos(parent, {.ax = WithAh(0x51)}).bx, parent.psp) << "the parent is current again";
        });
        bool found = false;
        for (const DosKernel::Block& b : s.dos->Blocks()) {
            // The environment block can have the same owner, so the segment must match as well to
            // pick out the program's own block.
            if (b.segment != psp || b.owner != psp) continue;
            found = true;
            EXPECT_EQ(b.paragraphs, c.kept);
        }
        EXPECT_EQ(found, c.resident) << "an ended program's block is free";
    }
}

TEST(DosPrograms, TheCurrentPspIsReadBothWaysAndSet) {
    Scenario s;
    s.RunProgram("TEST", [&](Process& p) {
        for (const std::uint8_t function : {0x51, 0x62}) {
            const ServiceRegs out = Dos(p, {.ax = WithAh(function)});
            EXPECT_FALSE(out.Carry());
            EXPECT_EQ(out.bx, p.psp);
        }
        // 1234h is not the PSP of a program started here, which shows that 50h stores BX as given.
        EXPECT_FALSE(Dos(p, {.ax = WithAh(0x50), .bx = 0x1234}).Carry());
        EXPECT_EQ(Dos(p, {.ax = WithAh(0x62)}).bx, 0x1234);
        EXPECT_EQ(s.dos->CurrentPsp(), 0x1234);
        // The real PSP is put back before the program ends, because DOS ends the program whose PSP
        // is current.
        Dos(p, {.ax = WithAh(0x50), .bx = p.psp});
    });
}

}  // namespace
}  // namespace pc
