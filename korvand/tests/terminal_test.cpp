// korvand in a real terminal under tmux, typed as a user types: commands,
// Alt+Tab as Esc then Tab, Ctrl+C, and Ctrl+Z with fg in a shell with job
// control.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "korvand/tests/korvand_pc.h"
#include "testing/ctype_locale.h"
#include "testing/tmux_pane.h"

namespace {

using korvand_test::ReadHostFile;
using korvand_test::WriteHostFile;

std::size_t Count(const std::string& text, const std::string& part) {
    std::size_t n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
    return n;
}

class KorvandTerminal : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
    }
    void Type(const std::string& keys) {
        pane_.Keys(keys);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    // Waits up to the given seconds for the text to be on the screen n times.
    bool WaitForCount(const std::string& text, std::size_t n, int seconds = 5) {
        for (int i = 0; i < 20 * seconds; ++i) {
            if (Count(pane_.Screen(), text) >= n) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ADD_FAILURE() << "not shown " << n << " times: " << text << "\n" << pane_.Screen();
        return false;
    }

    // korvand 4096 in the pane, with the printer's settings given (words of
    // env, quoted for the shell), its exit status shown as "korvand=N", then
    // stty -a to show the terminal it left.
    void StartKorvand(const std::string& printer = "") {
        pane_.Start(std::string(Environment) + printer + " " SUITE_BIN_DIR "/korvand 4096; echo korvand=\\$?; stty -a",
                    80, 25, dir_.path());
    }
    static constexpr char Environment[] = "env -u KORVAND_PRINTER -u KORVAND_PRINTER_IDLE TERM=tmux-256color ";
    void AltTab() {
        Type("Escape");
        Type("Tab");
    }
    // The words stty -a showed for the terminal korvand gave back.
    void ExpectTerminalGivenBack() {
        std::istringstream words(pane_.Screen());
        std::set<std::string> flags;
        for (std::string w; words >> w;) flags.insert(w);
        EXPECT_TRUE(flags.contains("icanon")) << pane_.Screen();
        EXPECT_TRUE(flags.contains("echo")) << pane_.Screen();
        EXPECT_TRUE(flags.contains("ixon")) << pane_.Screen();
        EXPECT_FALSE(flags.contains("-icanon"));
        EXPECT_FALSE(flags.contains("-echo"));
        EXPECT_FALSE(flags.contains("-ixon"));
    }

    korvand_test::ScratchDirectory dir_;
    testing_support::TmuxPane pane_;
};

TEST_F(KorvandTerminal, TypedCommandsAndAltTabSpoolAndTheTerminalIsGivenBack) {
    const std::string off = "typed with spooling off\r\n", on = "typed with spooling on\r\n";
    WriteHostFile("OFF.TXT", off);
    WriteHostFile("ON.TXT", on);
    StartKorvand();
    ASSERT_TRUE(pane_.WaitFor("Going resident"));
    Type("'copy off.txt prn' Enter");
    ASSERT_TRUE(WaitForCount("1 File(s) copied", 1));
    AltTab();
    Type("'COPY ON.TXT PRN' Enter");
    ASSERT_TRUE(WaitForCount("1 File(s) copied", 2));
    AltTab();
    Type("'DIR' Enter");
    ASSERT_TRUE(pane_.WaitFor("SPOOL01  TMP"));
    Type("'EXIT' Enter");
    ASSERT_TRUE(pane_.WaitFor("korvand=0"));
    ASSERT_TRUE(pane_.WaitFor("status=0"));
    EXPECT_EQ(ReadHostFile("PRINTER.OUT"), off);
    EXPECT_EQ(ReadHostFile("SPOOL01.TMP"), on);
    ExpectTerminalGivenBack();
}

TEST_F(KorvandTerminal, AltTabAsADefaultXtermSendsItTogglesSpooling) {
    const std::string on = "spooled after U+0089\r\n";
    WriteHostFile("ON.TXT", on);
    StartKorvand();
    ASSERT_TRUE(pane_.WaitFor("Going resident"));
    Type("-H c2 89");  // Alt+Tab with 8-bit meta, in UTF-8
    Type("'COPY ON.TXT PRN' Enter");
    ASSERT_TRUE(WaitForCount("1 File(s) copied", 1));
    Type("-H c2 89");
    Type("'EXIT' Enter");
    ASSERT_TRUE(pane_.WaitFor("korvand=0"));
    EXPECT_EQ(ReadHostFile("SPOOL01.TMP"), on);
    EXPECT_EQ(ReadHostFile("PRINTER.OUT"), "");
}

TEST_F(KorvandTerminal, CtrlCEndsTheSessionWithTheBufferWrittenAndTheTerminalGivenBack) {
    const std::string on = "spooled, then Ctrl+C\r\n";
    WriteHostFile("ON.TXT", on);
    StartKorvand();
    ASSERT_TRUE(pane_.WaitFor("Going resident"));
    AltTab();
    Type("'COPY ON.TXT PRN' Enter");
    ASSERT_TRUE(WaitForCount("1 File(s) copied", 1));
    Type("C-c");
    ASSERT_TRUE(pane_.WaitFor("korvand=130"));
    ASSERT_TRUE(pane_.WaitFor("status=0"));
    EXPECT_EQ(ReadHostFile("SPOOL01.TMP"), on);
    ExpectTerminalGivenBack();
}

// Waits up to five seconds for a file to be there.
bool WaitForFile(const std::string& path) {
    for (int i = 0; i < 100 && !korvand_test::HostFileExists(path); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return korvand_test::HostFileExists(path);
}

TEST_F(KorvandTerminal, AJobReachesThePrinterCommandWhileTheSessionGoesOnAndItsOutputStaysOffTheScreensLines) {
    WriteHostFile("A.TXT", "printed in a terminal\r\n");
    WriteHostFile("printer.sh", "cat > JOB.OUT; echo 'request id is Q-1 (1 file(s))'\n");
    StartKorvand("KORVAND_PRINTER='sh printer.sh' KORVAND_PRINTER_IDLE=0.5");
    ASSERT_TRUE(pane_.WaitFor("Going resident"));
    Type("'COPY A.TXT PRN' Enter");
    Type("'DI'");  // begun while the job ends
    ASSERT_TRUE(pane_.WaitFor("request id is Q-1 (1 file(s))"));
    EXPECT_EQ(ReadHostFile("JOB.OUT"), "printed in a terminal\r\n");
    // The line on a row of its own, the prompt with what was typed again below it.
    std::istringstream rows(pane_.Screen());
    std::vector<std::string> lines;
    for (std::string row; std::getline(rows, row);) {
        if (row.find_first_not_of(' ') != std::string::npos)
            lines.push_back(row.substr(0, row.find_last_not_of(' ') + 1));
    }
    ASSERT_GE(lines.size(), 2u);
    EXPECT_EQ(lines[lines.size() - 2], "request id is Q-1 (1 file(s))") << pane_.Screen();
    EXPECT_EQ(lines.back(), "C:\\>DI") << pane_.Screen();
    Type("'R' Enter");
    ASSERT_TRUE(pane_.WaitFor("JOB      OUT"));
    Type("'EXIT' Enter");
    ASSERT_TRUE(pane_.WaitFor("korvand=0"));
}

TEST_F(KorvandTerminal, KeysTypedAheadWhileACommandRunsWaitForRoomAndNoneIsLost) {
    WriteHostFile("NUM.TXT", std::string(100'000, '7'));
    WriteHostFile("LETTER.TXT", "Dear reader\r\n");
    // A printer that is busy for a while: the copy runs long after its Enter.
    StartKorvand("KORVAND_PRINTER='sleep 2; cat >/dev/null'");
    ASSERT_TRUE(pane_.WaitFor("Going resident"));
    Type("'COPY NUM.TXT PRN' Enter");
    // More keys than the PC's buffer holds (15), typed at once while it prints.
    Type("'TYPE LETTER.TXT' Enter 'TYPE LETTER.TXT' Enter 'TYPE LETTER.TXT' Enter");
    ASSERT_TRUE(WaitForCount("Dear reader", 3));
    Type("'EXIT' Enter");
    ASSERT_TRUE(pane_.WaitFor("korvand=0"));
}

TEST_F(KorvandTerminal, CtrlCEndsTheSessionAndThePrinterCommandStillGetsItsWholeJob) {
    WriteHostFile("A.TXT", "a job ended by Ctrl+C\r\n");
    // The job is in JOB.OUT only once the command has read it to its end.
    WriteHostFile("printer.sh", "cat > JOB.PART && mv JOB.PART JOB.OUT\n");
    StartKorvand("KORVAND_PRINTER='sh printer.sh' KORVAND_PRINTER_IDLE=60");
    ASSERT_TRUE(pane_.WaitFor("Going resident"));
    Type("'COPY A.TXT PRN' Enter");
    ASSERT_TRUE(WaitForCount("1 File(s) copied", 1));
    Type("C-c");
    ASSERT_TRUE(pane_.WaitFor("korvand=130"));
    ASSERT_TRUE(WaitForFile("JOB.OUT"));
    EXPECT_EQ(ReadHostFile("JOB.OUT"), "a job ended by Ctrl+C\r\n");
    ExpectTerminalGivenBack();
}

TEST_F(KorvandTerminal, ATerminalThatHangsUpEndsTheSessionOnceTheWaitingPrintIsDoneAndRunsNoHalfTypedLine) {
    const std::string big = korvand_test::RandomBytes(200'000, 15);
    WriteHostFile("BIG.BIN", big);
    WriteHostFile("printer.sh", "sleep 1; cat > JOB.OUT\n");
    // The shell ignores the hangup, so the session sees only the end of its input.
    pane_.Start(std::string("trap '' HUP; ") + Environment +
                    "KORVAND_PRINTER='sh printer.sh' " SUITE_BIN_DIR "/korvand 4096 2>ERR.TXT; echo \\$? > RC.TXT",
                80, 25, dir_.path());
    ASSERT_TRUE(pane_.WaitFor("Going resident"));
    Type("'COPY BIG.BIN PRN' Enter 'COPY BIG.BIN HALF.TXT'");
    pane_.Stop();
    ASSERT_TRUE(WaitForFile("RC.TXT"));
    EXPECT_EQ(ReadHostFile("RC.TXT"), "0\n");
    EXPECT_EQ(ReadHostFile("ERR.TXT"), "");
    EXPECT_TRUE(ReadHostFile("JOB.OUT") == big) << "the printer did not get the whole print";
    EXPECT_FALSE(korvand_test::HostFileExists("HALF.TXT"));
}

// Under a shell without job control Ctrl+Z stops nothing: typing goes on in
// the line, each key echoed once, by the PC.
TEST_F(KorvandTerminal, CtrlZWithoutJobControlLeavesTheSessionAsItWas) {
    StartKorvand();
    ASSERT_TRUE(pane_.WaitFor("Going resident"));
    Type("'DIR HA'");
    Type("C-z");
    Type("'LF.TXT' Enter");
    ASSERT_TRUE(pane_.WaitFor("File not found"));
    EXPECT_EQ(Count(pane_.Screen(), "C:\\>DIR HALF.TXT\n"), 1u) << pane_.Screen();
    Type("'EXIT' Enter");
    ASSERT_TRUE(pane_.WaitFor("korvand=0"));
    EXPECT_EQ(Count(pane_.Screen(), "EXIT"), 1u) << pane_.Screen();
    ExpectTerminalGivenBack();
}

// A terminal whose character set is not UTF-8 gets the PC's screen in that
// set, and the keys typed there are read in it: a Latin-1 é as code page
// 437's 82h (in ASCII, which has no é, as "?"), and the byte 89h that 8-bit
// meta sends for Alt+Tab as Alt+Tab.
TEST_F(KorvandTerminal, ATerminalInAnotherCharacterSetGetsTheScreenInItAndItsKeysAreRead) {
    testing_support::CtypeLocale latin1;
    struct LocaleCase {
        std::string environment;  // words of env
        std::string shown;        // what the terminal is sent for BOX.TXT
        std::string typed;        // the line the PC got for COPY ON.TXT, é, X.TXT
    };
    std::vector<LocaleCase> cases = {{"LC_ALL=C", "+=+ cafe", "C:\\>COPY ON.TXT ?X.TXT"}};
    if (latin1.MakeLatin1()) {
        cases.push_back(
            {std::string("LC_ALL=") + testing_support::CtypeLocale::Latin1 + " LOCPATH=" + latin1.Directory(),
             "+=+ caf\xe9", "C:\\>COPY ON.TXT \xe9X.TXT"});
    }
    const std::string on = "spooled after 89h\r\n";
    WriteHostFile("BOX.TXT", "\xc9\xcd\xbb caf\x82\r\n");
    WriteHostFile("ON.TXT", on);
    for (const LocaleCase& c : cases) {
        SCOPED_TRACE(c.environment);
        std::remove("SPOOL01.TMP");
        std::remove("\x82X.TXT");
        StartKorvand(c.environment);
        ASSERT_TRUE(pane_.WaitFor("Going resident"));
        pane_.Tmux("pipe-pane -O 'cat > RAW.OUT'");  // the bytes korvand writes, as they are
        Type("'TYPE BOX.TXT' Enter");
        ASSERT_TRUE(pane_.WaitFor("+=+ caf"));
        Type("'COPY ON.TXT '");
        Type("-H e9");
        Type("'X.TXT' Enter");
        Type("-H 89");
        Type("'COPY ON.TXT PRN' Enter");
        const bool refused = c.typed.find('?') != std::string::npos;
        ASSERT_TRUE(WaitForCount("1 File(s) copied", refused ? 1 : 2));
        Type("-H 89");
        Type("'EXIT' Enter");
        ASSERT_TRUE(pane_.WaitFor("korvand=0"));
        const std::string raw = ReadHostFile("RAW.OUT");
        EXPECT_NE(raw.find("\n" + c.shown + "\r"), std::string::npos) << raw;
        EXPECT_NE(raw.find("\n" + c.typed + "\r"), std::string::npos) << raw;
        EXPECT_EQ(ReadHostFile("\x82X.TXT"), refused ? "" : on);
        EXPECT_EQ(ReadHostFile("SPOOL01.TMP"), on) << "89h did not toggle spooling";
    }
}

// Keys from a file while the screen is the terminal: what TYPE shows is still
// written as glyphs, so a file's escape sequence is not a command to the terminal.
TEST_F(KorvandTerminal, AScreenOnTheTerminalGetsGlyphsWhenTheKeysComeFromAFile) {
    WriteHostFile("E.TXT", "A\x1b[31mRED\r\n");
    WriteHostFile("KEYS.TXT", "TYPE E.TXT\nEXIT\n");
    pane_.Start(std::string(Environment) + SUITE_BIN_DIR "/korvand < KEYS.TXT; echo korvand=\\$?", 80, 25, dir_.path());
    ASSERT_TRUE(pane_.WaitFor("korvand=0"));
    EXPECT_NE(pane_.Screen().find("A\u2190[31mRED"), std::string::npos) << pane_.Screen();
}

struct ShellCase {
    const char* name;
    const char* command;  // an interactive shell, with job control
};

void PrintTo(const ShellCase& c, std::ostream* os) { *os << c.name; }

class KorvandJobControl : public KorvandTerminal, public ::testing::WithParamInterface<ShellCase> {};

TEST_P(KorvandJobControl, CtrlZGivesTheTerminalBackAndFgTakesItAgain) {
    pane_.Start(std::string(Environment) + "PS1='sh> ' " + GetParam().command, 80, 25, dir_.path());
    ASSERT_TRUE(pane_.WaitFor("sh>"));
    Type("'" SUITE_BIN_DIR "/korvand 4096' Enter");
    ASSERT_TRUE(pane_.WaitFor("Going resident"));
    Type("'DIR HA'");
    Type("C-z");
    ASSERT_TRUE(pane_.WaitFor("Stopped"));
    Type("'stty -a' Enter");
    ASSERT_TRUE(pane_.WaitFor("icanon"));
    ExpectTerminalGivenBack();
    Type("'clear; fg' Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    // The prompt and the line half typed are shown again, and typing goes on in them.
    ASSERT_TRUE(pane_.WaitFor("C:\\>DIR HA"));
    Type("'LF.TXT' Enter");
    ASSERT_TRUE(pane_.WaitFor("File not found"));
    EXPECT_EQ(Count(pane_.Screen(), "C:\\>DIR HALF.TXT\n"), 1u) << pane_.Screen();
    // Keys go to the session one at a time again, each echoed once, by the PC.
    Type("'EXIT' Enter");
    ASSERT_TRUE(WaitForCount("sh>", 1));
    EXPECT_EQ(Count(pane_.Screen(), "EXIT"), 1u) << pane_.Screen();
    Type("'echo korvand=$?; stty -a' Enter");
    ASSERT_TRUE(pane_.WaitFor("korvand=0"));
    ExpectTerminalGivenBack();
}

INSTANTIATE_TEST_SUITE_P(Shells, KorvandJobControl,
                         ::testing::Values(ShellCase{"bash", "bash --norc --noprofile -i"},
                                           ShellCase{"dash", "dash -i"}),
                         [](const auto& test) { return test.param.name; });

TEST_F(KorvandTerminal, F6TypesCtrlZAndEndsCopyCon) {
    StartKorvand();
    ASSERT_TRUE(pane_.WaitFor("Going resident"));
    Type("'COPY CON F.TXT' Enter 'typed here' Enter");
    Type("F6 Enter");
    ASSERT_TRUE(pane_.WaitFor("1 File(s) copied"));
    Type("'EXIT' Enter");
    ASSERT_TRUE(pane_.WaitFor("korvand=0"));
    EXPECT_EQ(ReadHostFile("F.TXT"), "typed here\r\n");
}

TEST_F(KorvandTerminal, CtrlCStopsARunningCopyAtItsNextDosCallAndWritesTheBufferOut) {
    const std::string big = korvand_test::RandomBytes(30'000'000, 14);
    WriteHostFile("BIG.BIN", big);
    StartKorvand();
    ASSERT_TRUE(pane_.WaitFor("Going resident"));
    AltTab();
    Type("'COPY BIG.BIN PRN' Enter");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    Type("C-c");
    ASSERT_TRUE(pane_.WaitFor("korvand=130"));
    EXPECT_NE(pane_.Screen().find("C:\\>COPY BIG.BIN PRN\n^C\n"), std::string::npos) << pane_.Screen();
    EXPECT_EQ(Count(pane_.Screen(), "File(s) copied"), 0u) << pane_.Screen();
    const std::string spooled = ReadHostFile("SPOOL01.TMP");
    EXPECT_GT(spooled.size(), 0u);
    EXPECT_LT(spooled.size(), big.size()) << "the copy ran to its end";
    EXPECT_TRUE(spooled == big.substr(0, spooled.size())) << "the spool file is not what was printed";
    ExpectTerminalGivenBack();
}

TEST_F(KorvandTerminal, CtrlCAtThePromptShowsCaretCAfterWhatWasTyped) {
    for (const std::string typed : {"", "DIR", "COPY CON F.TXT' Enter 'half a line"}) {
        SCOPED_TRACE(typed);
        StartKorvand();
        ASSERT_TRUE(pane_.WaitFor("Going resident"));
        if (!typed.empty()) Type("'" + typed + "'");
        Type("C-c");
        ASSERT_TRUE(pane_.WaitFor("korvand=130"));
        const std::string screen = pane_.Screen();
        const std::string lastLine = typed.empty() ? "C:\\>" : typed == "DIR" ? "C:\\>DIR" : "half a line";
        EXPECT_NE(screen.find("\n" + lastLine + "^C\nkorvand=130"), std::string::npos) << screen;
        EXPECT_EQ(screen.substr(0, screen.find("korvand=130")).find("^Z"), std::string::npos) << screen;
        ExpectTerminalGivenBack();
    }
}

// A file of numbered lines that TYPE shows for some seconds in a terminal.
constexpr int LongFileLines = 400'000;
std::string LongFileLine(int n) {
    char line[48];
    std::snprintf(line, sizeof line, "line %07d of a long file to type", n);
    return line;
}
void WriteLongFile(const std::string& name) {
    std::string text;
    for (int n = 0; n < LongFileLines; ++n) text += LongFileLine(n) + "\r\n";
    WriteHostFile(name, text);
}
const std::string LastLongFileLine = LongFileLine(LongFileLines - 1);

TEST_F(KorvandTerminal, CtrlSHoldsTheOutputOfALongTypeAndCtrlQLetsItGoOnWithNeitherKeyTyped) {
    WriteLongFile("HUGE.TXT");
    StartKorvand();
    ASSERT_TRUE(pane_.WaitFor("Going resident"));
    Type("'TYPE HUGE.TXT' Enter");
    ASSERT_TRUE(pane_.WaitFor("of a long file"));
    Type("C-s");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const std::string held = pane_.Screen();
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    EXPECT_EQ(pane_.Screen(), held) << "the output went on under Ctrl+S";
    EXPECT_EQ(held.find(LastLongFileLine), std::string::npos) << "TYPE ended before Ctrl+S";
    Type("C-q");
    // The rest of the file through the terminal: long in the sanitizer build
    // on a busy machine.
    ASSERT_TRUE(WaitForCount(LastLongFileLine, 1, 120));
    // Neither key reached the PC: the prompt is bare and the next command runs.
    Type("'DIR HUGE.TXT' Enter");
    ASSERT_TRUE(pane_.WaitFor("1 File(s)"));
    Type("'EXIT' Enter");
    ASSERT_TRUE(pane_.WaitFor("korvand=0"));
    const std::string screen = pane_.Screen(), session = screen.substr(0, screen.find("korvand=0"));
    for (const char* shown : {"^S", "^Q", "Bad command"}) EXPECT_EQ(Count(session, shown), 0u) << screen;
    ExpectTerminalGivenBack();
}

// A write to a terminal that Ctrl+S holds waits for Ctrl+Q: a signal to end
// still ends the session at once, what was spooled written out and the
// terminal given back.
TEST_F(KorvandTerminal, SignalsEndTheSessionAtOnceWhileCtrlSHoldsTheOutput) {
    const struct {
        const char* key;     // typed in the pane
        const char* signal;  // or else sent by kill
        int code;
    } stops[] = {{"C-c", nullptr, 130}, {nullptr, "TERM", 143}, {nullptr, "HUP", 129}};
    const std::string on = "spooled before the output was held\r\n";
    WriteHostFile("ON.TXT", on);
    WriteLongFile("HUGE.TXT");
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.key != nullptr ? stop.key : stop.signal);
        std::remove("SPOOL01.TMP");
        StartKorvand();
        ASSERT_TRUE(pane_.WaitFor("Going resident"));
        const std::string korvand = pane_.CommandPid();
        AltTab();
        Type("'COPY ON.TXT PRN' Enter");
        ASSERT_TRUE(WaitForCount("1 File(s) copied", 1));
        Type("'TYPE HUGE.TXT' Enter");
        ASSERT_TRUE(pane_.WaitFor("of a long file"));
        Type("C-s");
        std::this_thread::sleep_for(std::chrono::milliseconds(300));  // the output waits for Ctrl+Q
        if (stop.key != nullptr) {
            Type(stop.key);
        } else {
            testing_support::ShellOutput(std::string("kill -") + stop.signal + " " + korvand);
        }
        ASSERT_TRUE(pane_.WaitFor("korvand=" + std::to_string(stop.code)));
        EXPECT_EQ(pane_.Screen().find(LastLongFileLine), std::string::npos) << "TYPE ran to its end";
        EXPECT_EQ(ReadHostFile("SPOOL01.TMP"), on);
        ExpectTerminalGivenBack();
    }
}

}  // namespace
