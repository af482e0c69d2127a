// The dispatch of 21h and the system's own services: registers in, and
// registers and carry flag out, from a running program.
#include "platform/pc/dos_kernel.h"

#include <gtest/gtest.h>

#include "platform/pc/testing/scenario.h"

namespace pc {
namespace {

using testing::Scenario;

// Drives interrupt 21h from inside a running program and judges it by the registers and carry flag
// that come back. Dos passes one register set to CallService, and what a call changes, such as a
// vector or the break flag, is still there for the next call in the same program. The loops over
// functions, versions and cases build a new Scenario on every pass, so nothing carries over. Where
// registers can't show an effect, a routine bound to an interrupt vector records what it sees
// while the call is under way.
ServiceRegs Dos(Process& p, const ServiceRegs& in) { return CallService(p.m, 0x21, in); }

TEST(DosDispatch, AFunctionNotImplementedFailsWithInvalidFunctionAndChangesNothingElse) {
    for (const std::uint8_t function : {0x00, 0x03, 0x06, 0x0C, 0x36, 0x39, 0x43, 0x4B, 0x56, 0x57, 0x63, 0xFF}) {
        SCOPED_TRACE(function);
        Scenario s;
        s.RunProgram("TEST", [&](Process& p) {
            // BX, CX and DX hold three different patterns, so a register that is cleared or
            // swapped with another shows up. AX is the one register a failed call may change, as
            // it brings back the error code.
            const ServiceRegs out = Dos(p, {.ax = WithAh(function, 0x12), .bx = 0x1111, .cx = 0x2222, .dx = 0x3333});
            EXPECT_TRUE(out.Carry());
            EXPECT_EQ(out.ax, static_cast<std::uint16_t>(dos::DosError::InvalidFunction));
            EXPECT_EQ(out.bx, 0x1111);
            EXPECT_EQ(out.cx, 0x2222);
            EXPECT_EQ(out.dx, 0x3333);
            EXPECT_EQ(s.InDos(), 0) << "InDOS is lowered after a failed call";
        });
        EXPECT_EQ(s.screen, "");
    }
}

TEST(DosDispatch, TheVersionIsMajorInAlAndMinorInAh) {
    struct Case {
        std::uint16_t version;
        std::uint16_t ax;
    };
    // The version has its major number in the high byte, but DOS answers with the major number in
    // AL, so the bytes swap: 031Eh is version 3.30 (1Eh is 30) and comes back as 1E03h.
    for (const Case c : {Case{0x020A, 0x0A02}, Case{0x0300, 0x0003}, Case{0x031E, 0x1E03}, Case{0x0400, 0x0004}}) {
        SCOPED_TRACE(c.version);
        Scenario s(c.version);
        s.RunProgram("TEST", [&](Process& p) {
            // BX and CX go in as FFFFh so that the zeros expected below can only come from the
            // call.
            const ServiceRegs out = Dos(p, {.ax = WithAh(0x30), .bx = 0xFFFF, .cx = 0xFFFF});
            EXPECT_FALSE(out.Carry());
            EXPECT_EQ(out.ax, c.ax);
            EXPECT_EQ(out.bx, 0);
            EXPECT_EQ(out.cx, 0);
        });
    }
}

TEST(DosDispatch, VectorsAreSetAndReadBack) {
    Scenario s;
    s.RunProgram("TEST", [&](Process& p) {
        const FarPtr handler = MakeFar(0x1234, 0x5678);
        EXPECT_FALSE(Dos(p, {.ax = WithAh(0x25, 0x66), .dx = OffsetOf(handler), .ds = SegmentOf(handler)}).Carry());
        // The machine's own vector is read as well, so 25h and 35h can't pass by merely agreeing
        // with each other.
        EXPECT_EQ(p.m.Vector(0x66), handler);
        const ServiceRegs out = Dos(p, {.ax = WithAh(0x35, 0x66)});
        EXPECT_FALSE(out.Carry());
        EXPECT_EQ(MakeFar(out.es, out.bx), handler);
    });
}

TEST(DosDispatch, TheBreakFlagKeepsOnlyItsLowBitAndOtherSubfunctionsAreRefused) {
    Scenario s;
    s.RunProgram("TEST", [&](Process& p) {
        // DX goes in with its low byte at FFh, so a 0 in DL must have been written by the call.
        EXPECT_EQ(Dos(p, {.ax = WithAh(0x33, 0), .dx = 0xFF}).dx & 0xFF, 0) << "off at start";
        // 03h has its low bit set and reads back as 1. 02h, further down, has it clear and reads
        // back as 0, although it isn't zero.
        EXPECT_FALSE(Dos(p, {.ax = WithAh(0x33, 1), .dx = 0x03}).Carry());
        EXPECT_EQ(Dos(p, {.ax = WithAh(0x33, 0), .dx = 0xFF}).dx & 0xFF, 1);
        Dos(p, {.ax = WithAh(0x33, 1), .dx = 0x02});
        EXPECT_EQ(Dos(p, {.ax = WithAh(0x33, 0), .dx = 0xFF}).dx & 0xFF, 0);
        // A subfunction DOS does not know answers AL = FFh and changes nothing.
        Dos(p, {.ax = WithAh(0x33, 1), .dx = 1});
        for (const std::uint8_t al : {0x02, 0x05, 0xFF}) {
            // DL is 0 here, so a subfunction wrongly taken for "set" would turn the flag off, and
            // the last check after the loop would see it.
            const ServiceRegs out = Dos(p, {.ax = WithAh(0x33, al), .dx = 0x1200});
            EXPECT_EQ(out.al(), 0xFF) << int{al};
            EXPECT_EQ(out.dx, 0x1200) << int{al};
        }
        EXPECT_EQ(Dos(p, {.ax = WithAh(0x33, 0), .dx = 0xFF}).dx & 0xFF, 1);
    });
}

TEST(DosDispatch, CtrlCRunsTheHandlerOfVector23hAtTheNextCallThatChecksForIt) {
    struct Case {
        const char* name;
        bool pending;
        bool breakOn;
        std::uint8_t function;
        bool handled;
    };
    const Case cases[] = {
        {"a character function always checks", true, false, 0x02, true},
        {"another only with BREAK ON", true, false, 0x30, false},
        {"with BREAK ON", true, true, 0x30, true},
        {"nothing typed", false, true, 0x02, false},
        {"the break state is served unchecked", true, true, 0x33, false},
        {"and so is the current PSP", true, true, 0x50, false},
        {"read", true, true, 0x51, false},
        {"in either way", true, true, 0x62, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        bool pending = false;
        // The callback reads the local by reference, so the test can switch a waiting Ctrl-C on
        // and off between calls.
        s.dos->breakPending = [&] { return pending; };
        s.RunProgram("TEST", [&](Process& p) {
            // inDos stays at -1 when the handler doesn't run, which tells that apart from a flag
            // read as 0.
            int handled = 0, inDos = -1;
            const FarPtr handler = p.BindRoutine([&](Machine& m) {
                ++handled;
                inDos = s.InDos();
                m.Iret();
            });
            p.m.SetVector(0x23, handler);
            // The break flag is set while nothing is pending, so this call can't run the handler
            // and spoil the count.
            Dos(p, {.ax = WithAh(0x33, 1), .dx = c.breakOn});
            pending = c.pending;
            // BX matters to 50h, which makes it the current PSP; with the program's own PSP
            // nothing changes. DL is the character that 02h prints. The handler leaves pending
            // set, so a count of 1 also shows that it runs once for the call.
            const ServiceRegs out = Dos(p, {.ax = WithAh(c.function), .bx = p.psp, .dx = 'x'});
            pending = false;
            EXPECT_EQ(handled, c.handled ? 1 : 0);
            EXPECT_EQ(inDos, c.handled ? 0 : -1) << "taken before DOS is entered";
            EXPECT_FALSE(out.Carry()) << "the call goes on after the handler";
        });
    }
}

TEST(DosDispatch, TheInDosFlagIsRaisedForTheLengthOfACall) {
    for (const std::uint16_t version : {0x0210, 0x0300, 0x031E}) {
        SCOPED_TRACE(version);
        Scenario s(version);
        s.RunProgram("TEST", [&](Process& p) {
            const ServiceRegs out = Dos(p, {.ax = WithAh(0x34)});
            EXPECT_FALSE(out.Carry());
            EXPECT_EQ(MakeFar(out.es, out.bx), s.dos->InDosPtr());
            EXPECT_EQ(s.InDos(), 0);
            // Seen from a handler that a DOS call reaches: the video BIOS, for 02h.
            int seen = -1;
            const FarPtr video = p.m.Vector(0x10);
            const FarPtr probe = p.BindRoutine([&](Machine& m) {
                seen = s.InDos();
                // The probe goes on into the saved video handler, so the character is still
                // printed and the BIOS returns to DOS as usual.
                m.Enter(video);
            });
            p.m.SetVector(0x10, probe);
            Dos(p, {.ax = WithAh(0x02), .dx = 'x'});
            p.m.SetVector(0x10, video);
            EXPECT_EQ(seen, 1);
        });
    }
}

}  // namespace
}  // namespace pc
