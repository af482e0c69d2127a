// The console and printer under the PC's DOS: keys read with and without
// echo, buffered input, text written, and the printer's critical error.
#include <gtest/gtest.h>

#include <vector>

#include "platform/keys/keys.h"
#include "platform/pc/dos_kernel.h"
#include "platform/pc/scan_codes.h"
#include "platform/pc/testing/scenario.h"

namespace pc {
namespace {

using testing::Scenario;

ServiceRegs Dos(Process& p, const ServiceRegs& in) { return CallService(p.m, 0x21, in); }

// Keys typed for each character of the text, queued now.
void Type(Scenario& s, std::string_view text) {
    for (const char c : text) {
        const auto key = KeyForCharacter(static_cast<std::uint8_t>(c));
        // A fatal assertion leaves this helper alone; the test goes on without the remaining keys.
        ASSERT_TRUE(key.has_value()) << c;
        s.Press(key->scan, key->shifts);
    }
}

// Of the three reads only 01h echoes. 0Bh reports 00h or FFh and takes no key, so both keys are
// still there for the reads after it.
TEST(DosConsole, KeysAreReadWithEchoOrWithout) {
    struct Case {
        std::uint8_t function;
        const char* echoed;
    };
    for (const Case c : {Case{0x01, "ab"}, Case{0x07, ""}, Case{0x08, ""}}) {
        SCOPED_TRACE(int{c.function});
        Scenario s;
        s.RunProgram("TEST", [&](Process& p) {
            EXPECT_EQ(Dos(p, {.ax = WithAh(0x0B)}).al(), 0x00) << "no key yet";
            Type(s, "ab");
            // 0Bh does not wait, so the queued codes get time to come through before it is asked.
            p.m.Work(BiosTickDivisor);
            EXPECT_EQ(Dos(p, {.ax = WithAh(0x0B)}).al(), 0xFF);
            EXPECT_EQ(Dos(p, {.ax = WithAh(c.function)}).al(), 'a');
            EXPECT_EQ(Dos(p, {.ax = WithAh(c.function)}).al(), 'b');
        });
        EXPECT_EQ(s.screen, c.echoed);
    }
}

// An arrow key has no character and takes two reads: 0, then the scan code. Between them 0Bh must
// report a waiting key, though no other was pressed.
TEST(DosConsole, AnExtendedKeyIsReadAsZeroThenItsScanCode) {
    Scenario s;
    s.RunProgram("TEST", [&](Process& p) {
        s.Press(keys::ScanUp);
        p.m.Work(BiosTickDivisor);
        EXPECT_EQ(Dos(p, {.ax = WithAh(0x08)}).al(), 0);
        EXPECT_EQ(Dos(p, {.ax = WithAh(0x0B)}).al(), 0xFF) << "the scan code waits";
        EXPECT_EQ(Dos(p, {.ax = WithAh(0x08)}).al(), keys::ExtendedUp);
        EXPECT_EQ(Dos(p, {.ax = WithAh(0x0B)}).al(), 0x00);
    });
}

// The expected screen is A from 02h, bc from 09h, which stops at the dollar sign, then bc$d twice
// through handles 1 and 2, where the count of 4 decides and the dollar sign is a plain character.
TEST(DosConsole, TextIsWrittenByCharacterByDollarEndedStringAndThroughHandles) {
    Scenario s;
    s.RunProgram("TEST", [&](Process& p) {
        Dos(p, {.ax = WithAh(0x02), .dx = 'A'});
        const FarPtr text = p.AllocateData(16);
        p.m.memory.SetText(text, "bc$d");
        EXPECT_FALSE(Dos(p, {.ax = WithAh(0x09), .dx = OffsetOf(text), .ds = SegmentOf(text)}).Carry());
        for (const std::uint16_t handle : {1, 2}) {
            const ServiceRegs out =
                Dos(p, {.ax = WithAh(0x40), .bx = handle, .cx = 4, .dx = OffsetOf(text), .ds = SegmentOf(text)});
            EXPECT_FALSE(out.Carry());
            EXPECT_EQ(out.ax, 4);
        }
        // Handle 3 takes all 4 bytes too, yet adds nothing to the screen text checked below.
        const ServiceRegs nul =
            Dos(p, {.ax = WithAh(0x40), .bx = 3, .cx = 4, .dx = OffsetOf(text), .ds = SegmentOf(text)});
        EXPECT_EQ(nul.ax, 4);
    });
    EXPECT_EQ(s.screen, "Abcbc$dbc$d");
}

// Each case types its whole input ahead and then reads it in one or more calls. In the second, hi
// with CR and LF is 4 bytes; a count of 3 gets hi and CR, and LF waits for the next read. In the
// fourth, xy is shown but dropped: the first read stops at Ctrl+Z with ab, and the second gives 0
// bytes, the end of the file.
TEST(DosConsole, ReadingConGivesALineAtATimeUntilCtrlZ) {
    struct Case {
        const char* name;
        std::string typed;
        std::vector<std::string> reads;  // what each read of at most count bytes gives
        std::uint16_t count;
        std::string screen;
    };
    const Case cases[] = {
        {"a line ends in CR and LF", "hi\r", {"hi\r\n"}, 10, "hi\r\n"},
        {"the rest of the line is for the next read", "hi\r", {"hi\r", "\n"}, 3, "hi\r\n"},
        {"edited as in buffered input", "hx\bi\x1Bok\r", {"ok\r\n"}, 10, "hx\b \bi\\\r\nok\r\n"},
        {"Ctrl+Z ends it: the text before it, then nothing", "ab\x1Axy\r", {"ab", ""}, 10, "ab^Zxy\r\n"},
        {"Ctrl+Z alone", "\x1A\r", {""}, 10, "^Z\r\n"},
        {"and reading goes on after the end", "\x1A\rok\r", {"", "ok\r\n"}, 10, "^Z\r\nok\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.RunProgram("TEST", [&](Process& p) {
            const FarPtr buffer = p.AllocateData(16);
            Type(s, c.typed);
            for (const std::string& read : c.reads) {
                const ServiceRegs out = Dos(
                    p, {.ax = WithAh(0x3F), .bx = 0, .cx = c.count, .dx = OffsetOf(buffer), .ds = SegmentOf(buffer)});
                EXPECT_FALSE(out.Carry());
                EXPECT_EQ(out.ax, read.size());
                // The buffer is reused from read to read, so just the bytes counted in AX are
                // compared.
                EXPECT_EQ(p.m.memory.Asciiz(buffer, out.ax), read);
            }
        });
        EXPECT_EQ(s.screen, c.screen);
    }
}

// F6 must enter the character 1Ah, shown as ^Z. The buffer's first byte is its room and the second
// the count, so the line reads as a counted string from offset 1.
TEST(DosConsole, F6TypesCtrlZ) {
    Scenario s;
    s.RunProgram("TEST", [&](Process& p) {
        const FarPtr buffer = p.AllocateData(16);
        p.m.memory.SetByte(buffer, 10);
        Type(s, "a");
        s.Press(keys::ScanF1 + 5);
        Type(s, "\r");
        Dos(p, {.ax = WithAh(0x0A), .dx = OffsetOf(buffer), .ds = SegmentOf(buffer)});
        EXPECT_EQ(p.m.memory.Counted(FarAdd(buffer, 1)), "a\x1A");
    });
    EXPECT_EQ(s.screen, "a^Z\r");
}

// The room includes the closing CR: with room 3, ab fits and c only rings the bell (07h). Columns
// decide the tab cases. After the 4-column prompt, the tab behind a runs from column 5 to 8, so it
// is 3 blanks and Backspace rubs out 3. After Esc the line starts at column 0, and the tab is 8
// blanks. ^Z takes two columns and needs two rub-outs.
TEST(DosConsole, BufferedInputEditsTheLineAndKeepsToItsRoom) {
    struct Case {
        const char* name;
        std::uint8_t room;
        std::string typed;
        std::string line;
        std::string screen;
        std::string prompt = "";  // written before the line is read
    };
    // What Backspace writes to rub out n columns.
    const auto rubOut = [](int n) {
        std::string text;
        for (int i = 0; i < n; ++i) text += "\b \b";
        return text;
    };
    const Case cases[] = {
        {"plain", 10, "dir\r", "dir", "dir\r"},
        {"backspace", 10, "dx\bir\r", "dir", "dx\b \bir\r"},
        {"backspace at the start", 10, "\bok\r", "ok", "ok\r"},
        {"a control character is shown with a caret", 10, "a\x1A\r", "a\x1A", "a^Z\r"},
        {"and both its columns go", 10, "a\x1A\b\r", "a", "a^Z\b \b\b \b\r"},
        {"a full line rings the bell", 3, "abc\r", "ab", "ab\x07\r"},
        {"Esc cancels the line", 10, "dx\x1Bir\r", "ir", "dx\\\r\nir\r"},
        {"a tab is blanks up to the tab stop after the prompt", 10, "a\tb\r", "a\tb", "C:\\>a   b\r", "C:\\>"},
        {"Backspace takes all its blanks", 10, "a\t\bb\r", "ab", "C:\\>a   " + rubOut(3) + "b\r", "C:\\>"},
        {"and the character before it after them", 10, "a\t\b\bb\r", "b", "C:\\>a   " + rubOut(4) + "b\r", "C:\\>"},
        {"a line cancelled by Esc starts again at the first column", 10, "x\x1B\t\by\r", "y",
         "C:\\>x\\\r\n        " + rubOut(8) + "y\r", "C:\\>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.RunProgram("TEST", [&](Process& p) {
            const FarPtr buffer = p.AllocateData(32);
            // Written through DOS, so that its column count includes the prompt before the line is
            // read.
            for (const char ch : c.prompt) Dos(p, {.ax = WithAh(0x02), .dx = static_cast<std::uint8_t>(ch)});
            p.m.memory.SetByte(buffer, c.room);
            Type(s, c.typed);
            EXPECT_FALSE(Dos(p, {.ax = WithAh(0x0A), .dx = OffsetOf(buffer), .ds = SegmentOf(buffer)}).Carry());
            EXPECT_EQ(p.m.memory.Counted(FarAdd(buffer, 1)), c.line);
            // The CR is stored behind the text but not counted.
            EXPECT_EQ(p.m.memory.Byte(FarAdd(buffer, static_cast<std::uint16_t>(2 + c.line.size()))), '\r');
        });
        EXPECT_EQ(s.screen, c.screen);
    }
}

// Tab stops are 8 columns apart. abc ends at column 3, so its tab is 5 blanks; at column 8 a tab
// is a full 8. CR sets the column to 0, LF leaves it at 3, and Backspace takes it from 3 to 2,
// which makes 6 blanks.
TEST(DosConsole, ATabIsWrittenAsBlanksUpToTheNextTabStop) {
    struct Case {
        const char* name;
        std::string text;
        std::string screen;
    };
    const Case cases[] = {
        {"at the start of a line", "\tx", "        x"},
        {"after text", "abc\tx", "abc     x"},
        {"at a tab stop, a whole tab", "12345678\tx", "12345678        x"},
        {"counted from the last CR", "ab\r\tx", "ab\r        x"},
        {"a line feed keeps the column", "abc\n\tx", "abc\n     x"},
        {"a backspace moves the column back", "abc\b\tx", "abc\b      x"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.RunProgram("TEST", [&](Process& p) {
            const FarPtr text = p.AllocateData(32);
            p.m.memory.SetText(text, c.text);
            const auto length = static_cast<std::uint16_t>(c.text.size());
            EXPECT_FALSE(
                Dos(p, {.ax = WithAh(0x40), .bx = 1, .cx = length, .dx = OffsetOf(text), .ds = SegmentOf(text)})
                    .Carry());
        });
        EXPECT_EQ(s.screen, c.screen);
    }
    // The column carries over from call to call: a ends at 1, the tab fills to 8, b ends at 9, and
    // the second tab, inside the string of 09h, fills to 16.
    Scenario s;
    s.RunProgram("TEST", [&](Process& p) {
        Dos(p, {.ax = WithAh(0x02), .dx = 'a'});
        Dos(p, {.ax = WithAh(0x02), .dx = '\t'});
        const FarPtr text = p.AllocateData(16);
        p.m.memory.SetText(text, "b\tc$");
        Dos(p, {.ax = WithAh(0x09), .dx = OffsetOf(text), .ds = SegmentOf(text)});
    });
    EXPECT_EQ(s.screen, "a       b       c") << "by character and by string as well";
}

// DOS learns of the break through breakPending, apart from the keys x and CR. The line read must
// be x in each case; what differs is whether a break shows up at all, and whether before the call
// or during its wait.
TEST(DosConsole, CtrlCTypedWhileBufferedInputWaitsRunsTheHandlerOnceBeforeTheKey) {
    struct Case {
        const char* name;
        bool typedBeforeTheCall;  // else the keys and Ctrl+C come while DOS waits
        bool pending;
        int handled;
    };
    const Case cases[] = {
        {"Ctrl+C while DOS waits for a key", false, true, 1},
        {"Ctrl+C before the call: taken at its start alone", true, true, 1},
        {"keys alone", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        bool pending = false;
        s.dos->breakPending = [&] { return pending; };
        // True from the start in the second case, so the idle hook adds no keys there; in the
        // others it types them at the first wait for a key, and only once.
        bool typed = c.typedBeforeTheCall;
        s.m.onIdle = [&](Machine&, WaitReason reason, std::uint64_t) {
            if (reason != WaitReason::Key || typed) return;
            typed = true;
            pending = c.pending;
            Type(s, "x\r");
        };
        s.RunProgram("TEST", [&](Process& p) {
            // The -1 tells a handler that did not run from one that saw InDos at 0.
            int handled = 0, inDos = -1;
            bool keyWaiting = false;
            const FarPtr handler = p.BindRoutine([&](Machine& m) {
                ++handled;
                // Without this the break would still be reported at the next look, and the handler
                // could run again.
                pending = false;  // Ctrl+C read
                inDos = s.InDos();
                // 16h with AH = 01h looks without taking the key; a clear zero flag means that one
                // waits.
                keyWaiting = !CallService(m, 0x16, {.ax = WithAh(0x01)}).Zero();
                m.Iret();
            });
            p.m.SetVector(0x23, handler);
            if (c.typedBeforeTheCall) {
                pending = c.pending;
                Type(s, "x\r");
                p.m.Work(BiosTickDivisor);
            }
            const FarPtr buffer = p.AllocateData(16);
            p.m.memory.SetByte(buffer, 10);
            Dos(p, {.ax = WithAh(0x0A), .dx = OffsetOf(buffer), .ds = SegmentOf(buffer)});
            EXPECT_EQ(handled, c.handled);
            if (c.handled != 0) {
                EXPECT_EQ(inDos, 0) << "the handler runs outside DOS";
                EXPECT_TRUE(keyWaiting) << "the key is read after the handler";
            }
            EXPECT_EQ(p.m.memory.Counted(FarAdd(buffer, 1)), "x") << "the call goes on after the handler";
        });
    }
}

// Two bytes go to handle 4, and the handler decides on each. Ignore: one call a byte, 2 in all,
// and AX gives 2 written. Retry: three calls a byte, 6 in all, after which the byte counts as
// written. Fail: the first byte ends the write, so there is one call and carry is set.
TEST(DosPrinter, AnOfflinePrinterAsksTheCriticalErrorHandlerForEachByte) {
    struct Case {
        const char* name;
        std::uint8_t answer;
        bool carry;
        std::uint16_t ax;
        int calls;
    };
    const Case cases[] = {
        {"ignore: each byte counts as written", CritIgnore, false, 2, 2},
        {"retry: three tries a byte", CritRetry, false, 2, 6},
        {"fail: the call fails", CritFail, true, static_cast<std::uint16_t>(dos::DosError::FailOnCritical), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Scenario s;
        s.host.printerState = [] { return PrinterState::Offline; };
        s.RunProgram("TEST", [&](Process& p) {
            int calls = 0;
            std::uint16_t seenAx = 0, seenDi = 0;
            std::uint8_t seenCritErr = 0;
            const FarPtr handler = p.BindRoutine([&](Machine& m) {
                ++calls;
                seenAx = m.regs.ax;
                seenDi = m.regs.di;
                seenCritErr = m.memory.Byte(s.dos->CritErrPtr());
                m.regs.SetAl(c.answer);
                m.Iret();
            });
            p.m.SetVector(0x24, handler);
            const FarPtr text = p.AllocateData(2);
            p.m.memory.SetText(text, "ab");
            const ServiceRegs out =
                Dos(p, {.ax = WithAh(0x40), .bx = 4, .cx = 2, .dx = OffsetOf(text), .ds = SegmentOf(text)});
            EXPECT_EQ(out.Carry(), c.carry);
            EXPECT_EQ(out.ax, c.ax);
            EXPECT_EQ(calls, c.calls);
            // In AH, bit 7 marks an error that is not a disk's and bit 0 a write, hence 81h.
            EXPECT_EQ(seenAx >> 8, 0x81) << "a character device, writing";
            EXPECT_EQ(seenDi, CritNotReady);
            // This flag was read inside the handler, while InDos is read after the call has
            // returned.
            EXPECT_EQ(seenCritErr, 1);
            EXPECT_EQ(s.InDos(), 0);
        });
        EXPECT_EQ(s.printed, "");
    }
}

// Each byte reaches 17h with AH = 0, AL = the byte and DX = 0, whatever the
// handler did to the registers for the byte before; the program gets its own
// registers back from the write, printer ready or offline.
TEST(DosPrinter, EachByteIsAFreshPrinterCallAndTheWriterKeepsItsRegisters) {
    // In the offline round the 17h handler reports PrinterOffline and the 24h handler ignores it,
    // so the write must still go through all three bytes.
    for (const bool online : {true, false}) {
        SCOPED_TRACE(online ? "online" : "offline, ignored");
        Scenario s;
        s.RunProgram("TEST", [&](Process& p) {
            std::vector<ServiceRegs> seen;
            const FarPtr printer = p.BindRoutine([&](Machine& m) {
                seen.push_back(ServiceOutputs(m.regs));
                // Spoils the registers the write could be using for its place in the text and its
                // count. The next byte arrives right only if DOS keeps these elsewhere or loads
                // them anew.
                m.regs.bx = 0xDEAD, m.regs.cx = 0xBEEF, m.regs.dx = 0x0F0F, m.regs.si = 0x1111;
                m.regs.di = 0x2222, m.regs.bp = 0x3333, m.regs.ds = 0x4444, m.regs.es = 0x5555;
                m.regs.SetAh(online ? PrinterReady : PrinterOffline);
                m.Iret();
            });
            p.m.SetVector(0x17, printer);
            const FarPtr ignore = p.BindRoutine([](Machine& m) {
                m.regs.SetAl(CritIgnore);
                m.Iret();
            });
            p.m.SetVector(0x24, ignore);
            const FarPtr text = p.AllocateData(3);
            p.m.memory.SetText(text, "xyz");
            const ServiceRegs in{.ax = WithAh(0x40),
                                 .bx = 4,
                                 .cx = 3,
                                 .dx = OffsetOf(text),
                                 .si = 0x1357,
                                 .di = 0x2468,
                                 .bp = 0x3579,
                                 .ds = SegmentOf(text),
                                 .es = 0x4680};
            const ServiceRegs out = Dos(p, in);
            EXPECT_FALSE(out.Carry());
            EXPECT_EQ(out.ax, 3);
            // The values in out were read before CallService restored the caller's registers, so
            // this checks what DOS itself left. AX is left out because it returns the count.
            EXPECT_EQ(std::vector<std::uint16_t>({out.bx, out.cx, out.dx, out.si, out.di, out.bp, out.ds, out.es}),
                      std::vector<std::uint16_t>({in.bx, in.cx, in.dx, in.si, in.di, in.bp, in.ds, in.es}));
            ASSERT_EQ(seen.size(), 3u);
            for (std::size_t i = 0; i < seen.size(); ++i) {
                EXPECT_EQ(seen[i].ax, WithAh(0x00, static_cast<std::uint8_t>("xyz"[i])));
                EXPECT_EQ(seen[i].dx, 0);
            }
        });
    }
}

}  // namespace
}  // namespace pc
