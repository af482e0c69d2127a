// The terminal backend end to end: the probe program runs in a tmux pane,
// keys go in as a terminal sends them, the pane's contents come back.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <thread>

#include "console/tests/cp437_glyphs.h"
#include "testing/scratch_dir.h"
#include "testing/shell_command.h"
#include "testing/tmux_pane.h"

namespace {

using testing_support::FirstChildOf;
using testing_support::ShellOutput;

class TerminalTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::TmuxPane::Available()) GTEST_SKIP() << "tmux is not installed";
    }

    // The shell stays after the probe, so the pane shows how the probe left
    // the terminal, and its exit status; Ctrl+C does not end it.
    void Start(const std::string& environment, int columns = 90, int rows = 30) {
        pane_.Start("trap 'true' INT; env " + environment + " " TERMINAL_PROBE, columns, rows);
    }
    // The probe's process: the child of the pane's shell.
    std::string ProbePid() { return pane_.CommandPid(); }
    std::string Screen() { return pane_.Screen(); }
    std::string ScreenRow(int y) { return pane_.ScreenRow(y); }
    std::string CursorShown() { return PaneValue("#{cursor_flag}"); }
    std::string ScreenWithColours() { return pane_.ScreenWithColours(); }
    void Keys(const std::string& keys) { pane_.Keys(keys); }
    std::string PaneValue(const std::string& format) { return pane_.PaneValue(format); }
    bool WaitFor(const std::string& text) { return pane_.WaitFor(text); }
    // Waits for the probe to end and checks that it gave the terminal back:
    // the normal screen, the cursor shown, and every line setting as on a
    // fresh terminal that no program has touched.
    void ExpectEndWithStatus(int status) {
        if (!WaitFor("status=" + std::to_string(status))) return;
        EXPECT_EQ(PaneValue("#{alternate_on}"), "0");
        EXPECT_EQ(PaneValue("#{cursor_flag}"), "1");
        std::string fresh = pane_.Tmux("new-window -d -P -F '#{pane_tty}' 'sleep 60'");
        fresh.erase(fresh.find_last_not_of('\n') + 1);
        std::string settings = ShellOutput("stty -a < " + PaneValue("#{pane_tty}"));
        EXPECT_EQ(settings, ShellOutput("stty -a < " + fresh));
        EXPECT_NE(settings.find(" icanon"), std::string::npos) << settings;
        EXPECT_NE(settings.find(" echo "), std::string::npos) << settings;
    }

    testing_support::TmuxPane pane_;
};

TEST_F(TerminalTest, DrawsGlyphsAndColoursAndDecodesKeys) {
    Start("LC_ALL=C.UTF-8 TERM=tmux-256color");
    ASSERT_TRUE(WaitFor("keys:"));
    std::string screen = Screen();
    EXPECT_NE(screen.find("         ╔═════════════════════════════╗"), std::string::npos) << screen;
    EXPECT_NE(screen.find("║ Grßüe ☺ colour"), std::string::npos) << screen;
    EXPECT_NE(screen.find("╚═════════════════════════════╝"), std::string::npos) << screen;
    for (int row = 0; row < 8; ++row) {  // every byte, 32 to a row
        EXPECT_EQ(ScreenRow(10 + row), std::string(console::test::Cp437GlyphRows[2 * row]) +
                                           std::string(console::test::Cp437GlyphRows[2 * row + 1]))
            << "bytes from " << row * 32;
    }
    std::string coloured = ScreenWithColours();
    EXPECT_NE(coloured.find("\x1b[5m"), std::string::npos) << "blink";
    EXPECT_NE(coloured.find("44m"), std::string::npos) << "blue background";
    EXPECT_EQ(CursorShown(), "1");

    // 'c' clears the line of key codes.
    Keys("F1 F10 Up Down Left Right Home End");
    EXPECT_TRUE(WaitFor("keys: 0 59 0 68 0 72 0 80 0 75 0 77 0 71 0 79\n"));
    Keys("c PPage NPage IC DC C-Left C-Right BTab");
    EXPECT_TRUE(WaitFor("keys: 0 73 0 81 0 82 0 83 0 115 0 116 0 15\n"));
    Keys("c Enter BSpace a ü ╔ €");
    EXPECT_TRUE(WaitFor("keys: 13 8 97 129 201 0 255\n"));  // € is no key of code page 437
    Keys("c");
    Keys("-H c2 89");  // Alt+Tab from an 8-bit meta terminal: the console has no key for it
    EXPECT_TRUE(WaitFor("keys: 0 255\n"));
    Keys("c Escape");
    std::this_thread::sleep_for(std::chrono::milliseconds(300));  // beyond the wait for the rest of a sequence
    Keys("x");
    EXPECT_TRUE(WaitFor("keys: 27 120\n"));

    Keys("c h");
    ASSERT_TRUE(WaitFor("keys: 104\n"));
    EXPECT_EQ(CursorShown(), "0");
    Keys("s");
    ASSERT_TRUE(WaitFor("keys: 104 115\n"));
    EXPECT_EQ(CursorShown(), "1");

    Keys("h n");
    ExpectEndWithStatus(0);
}

// A terminal whose character set is ASCII (LANG=C) gets nothing else: frames
// from its line-drawing set (tmux shows the set's letters between SO and SI),
// the other glyphs as the nearest ASCII characters. A typed byte that is no
// ASCII character is an unknown key.
TEST_F(TerminalTest, AsciiTerminalGetsLineDrawingAndNearestCharacters) {
    Start("LC_ALL=C TERM=tmux-256color");
    ASSERT_TRUE(WaitFor("keys:"));
    EXPECT_NE(ScreenWithColours().find("\x0elqqqqqqqqqqqqqqqqqqqqqqqqqqqqqk"), std::string::npos)
        << ScreenWithColours();
    EXPECT_NE(Screen().find("x Grsue o colour"), std::string::npos) << Screen();
    std::istringstream rows(pane_.Tmux("capture-pane -p -N -S 9 -E 16"));  // the bytes, 32 to a row
    int row = 0;
    for (std::string line; std::getline(rows, line); ++row) {
        for (char c : line) EXPECT_TRUE(c >= 0x20 && c < 0x7F) << "row " << row << ": " << line;
        if (row == 4) {
            EXPECT_EQ(line.substr(0, 32), "CueaaaaceeeiiiAAEaAooouuyOUc}YPf");  // £ drawn by the set
        }
    }
    EXPECT_EQ(row, 8);
    Keys("c");
    pane_.Tmux("send-keys -H fc");
    Keys("a");
    EXPECT_TRUE(WaitFor("keys: 0 255 97\n"));
    Keys("n");
    ExpectEndWithStatus(0);
}

// A Latin-1 terminal gets the letters of its own set as single bytes, frames
// from its line-drawing set, and no byte from 128 to 159: those are its C1
// controls, which would move the cursor. What it types is read in Latin-1.
TEST_F(TerminalTest, Latin1TerminalGetsItsOwnCharactersAndNoC1Controls) {
    testing_support::ScratchDir scratch('l');
    if (testing_support::RunShell("localedef -i en_US -f ISO-8859-1 " + scratch / "en_US.ISO-8859-1").status != 0) {
        GTEST_SKIP() << "no Latin-1 locale can be made here (localedef and the locale sources)";
    }
    const std::string log = scratch / "output";
    pane_.Start("env LOCPATH=" + scratch.path() + " LC_ALL=en_US.ISO-8859-1 TERM=tmux-256color script -qfc " +
                    testing_support::ShellQuoted(TERMINAL_PROBE) + " " + log,
                90, 30);
    ASSERT_TRUE(WaitFor("keys:"));
    pane_.Tmux("send-keys -H fc");  // ü in Latin-1
    EXPECT_TRUE(WaitFor("keys: 129\n"));
    Keys("n");
    ASSERT_TRUE(WaitFor("status=0"));
    std::ifstream in(log, std::ios::binary);
    const std::string written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(written.find("Gr\xDF\xFC"
                           "e"),
              std::string::npos);
    const std::size_t frame = written.find("lqqqqqqqqqqqqqqqqqqqqqqqqqqqqqk");
    ASSERT_NE(frame, std::string::npos);
    const std::size_t shiftOut = written.rfind('\x0e', frame);  // the line-drawing set on
    const std::size_t shiftIn = written.rfind('\x0f', frame);   // and off again
    ASSERT_NE(shiftOut, std::string::npos);
    EXPECT_TRUE(shiftIn == std::string::npos || shiftIn < shiftOut) << "the frame is drawn in the line-drawing set";
    for (char c : written) {
        const auto byte = static_cast<unsigned char>(c);
        EXPECT_FALSE(byte >= 0x80 && byte < 0xA0) << "a C1 control " << static_cast<int>(byte);
    }
}

TEST_F(TerminalTest, CharacterSevenAndTonesRingTheBell) {
    Start("TERM=tmux-256color");
    ASSERT_TRUE(WaitFor("keys:"));
    pane_.Tmux("new-window -d 'sleep 60'");  // a window to switch to, which clears the bell flag
    auto bellRang = [&] {
        std::string rang = PaneValue("#{window_bell_flag}");
        pane_.Tmux("select-window -t :1");
        pane_.Tmux("select-window -t :0");
        return rang == "1";
    };
    Keys("l");
    ASSERT_TRUE(WaitFor("keys: 108\n"));
    EXPECT_FALSE(bellRang()) << "18 Hz is below the speaker's range";
    Keys("b");
    ASSERT_TRUE(WaitFor("keys: 108 98\n"));
    EXPECT_TRUE(bellRang()) << "character 7";
    EXPECT_FALSE(bellRang());
    Keys("t");
    ASSERT_TRUE(WaitFor("keys: 108 98 116\n"));
    EXPECT_TRUE(bellRang()) << "tone";
}

// Keys typed ahead are kept whole while the program takes them; once it
// sounds a tone (the bad beep of a refused key) only the first 15 wait, as in
// the PC's keyboard buffer, and later ones are dropped.
TEST_F(TerminalTest, KeysTypedAheadOfAToneWaitFifteenAtMost) {
    Start("TERM=tmux-256color");
    ASSERT_TRUE(WaitFor("keys:"));
    std::string codes;
    for (int i = 0; i < 17; ++i) codes += " 120";
    Keys("-l " + std::string(17, 'x'));
    ASSERT_TRUE(WaitFor("keys:" + codes + "\n")) << "no tone: every key is kept";

    Keys("c");
    ASSERT_TRUE(WaitFor("keys:\n"));
    codes = " 116";
    for (int i = 0; i < 15; ++i) codes += " 120";
    Keys("-l t" + std::string(30, 'x'));
    ASSERT_TRUE(WaitFor("keys:" + codes + "\n"));
    Keys("y");
    ASSERT_TRUE(WaitFor("keys:" + codes + " 121\n")) << "a key after the buffer emptied";

    Keys("c");
    ASSERT_TRUE(WaitFor("keys:\n"));
    codes.clear();
    for (int i = 0; i < 16; ++i) codes += " 116";
    const auto start = std::chrono::steady_clock::now();
    Keys("-l " + std::string(40, 't'));  // a held key that is refused each time
    ASSERT_TRUE(WaitFor("keys:" + codes + "\n"));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(ScreenRow(20), "keys:" + codes) << "16 tones of 150 ms, not 40";
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
}

// Each key's update of the screen, a few cells or all of them, reaches the
// terminal in one write, as the kernel counts the probe's write calls.
TEST_F(TerminalTest, EachUpdateOfTheScreenIsOneWrite) {
    Start("TERM=tmux-256color");
    ASSERT_TRUE(WaitFor("keys:"));
    std::string io = "/proc/" + ProbePid() + "/io";
    auto writes = [&] {
        std::string counts = ShellOutput("cat " + io);
        std::size_t at = counts.find("syscw: ");
        return at == std::string::npos ? -1L : std::stol(counts.substr(at + 7));
    };
    const std::pair<const char*, const char*> updates[] = {
        {"x", "keys: 120"}, {"y", "keys: 120 121"}, {"r", "ABCDEFGHIJ"}, {"c", "keys:"}};
    for (const auto& [key, shown] : updates) {
        long before = writes();
        Keys(key);
        ASSERT_TRUE(WaitFor(shown)) << key;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));  // any later write of the update
        EXPECT_EQ(writes() - before, 1) << key;
    }
}

TEST_F(TerminalTest, RunTimeStopMessageComesAfterTheTerminalIsRestored) {
    Start("TERM=tmux-256color");
    ASSERT_TRUE(WaitFor("keys:"));
    Keys("h q");
    ExpectEndWithStatus(200);
    std::string screen = Screen();
    EXPECT_NE(screen.find("Runtime error 200 at "), std::string::npos) << screen;
    EXPECT_EQ(screen.find("keys:"), std::string::npos) << screen;
}

// Not only the keyboard's and the terminal's signals: any that ends a program
// by default, as kill or a CPU-time limit sends them.
TEST_F(TerminalTest, SignalsRestoreTheTerminal) {
    const std::pair<const char*, int> signals[] = {{"TERM", 15}, {"INT", 2},   {"HUP", 1},   {"QUIT", 3},
                                                   {"USR1", 10}, {"ALRM", 14}, {"PIPE", 13}, {"XCPU", 24}};
    for (const auto& [name, number] : signals) {
        SCOPED_TRACE(name);
        Start("TERM=tmux-256color");
        ASSERT_TRUE(WaitFor("keys:"));
        Keys("h");
        ASSERT_TRUE(WaitFor("keys: 104"));
        ShellOutput("kill -" + std::string(name) + " " + ProbePid());
        ExpectEndWithStatus(128 + number);
    }
}

// Output stopped with Ctrl+S holds the program in the middle of an update;
// a signal still ends it at once and gives the terminal back.
TEST_F(TerminalTest, SignalsEndTheProgramWhileCtrlSHoldsItsOutput) {
    const std::pair<const char*, int> signals[] = {{"TERM", 15}, {"HUP", 1}};
    for (const auto& [name, number] : signals) {
        SCOPED_TRACE(name);
        Start("TERM=tmux-256color");
        ASSERT_TRUE(WaitFor("keys:"));
        Keys("C-s x");
        std::this_thread::sleep_for(std::chrono::milliseconds(200));  // the update waits for Ctrl+Q
        ShellOutput("kill -" + std::string(name) + " " + ProbePid());
        ExpectEndWithStatus(128 + number);
    }
}

TEST_F(TerminalTest, CtrlCEndsLikeSigint) {
    Start("TERM=tmux-256color");
    ASSERT_TRUE(WaitFor("keys:"));
    Keys("C-c");
    ExpectEndWithStatus(130);
}

// Stopped by Ctrl+Z in a shell with job control, the program gives the
// terminal's display back; a SIGSTOP cannot be caught, and the shell puts its
// own settings on the terminal and prints over the screen. Brought back with
// fg, the program takes the screen again, draws it anew and reads keys as
// before, a key at a time without echo.
TEST_F(TerminalTest, FgAfterAStopTakesTheScreenAgain) {
    const struct {
        const char* stop;
        bool ctrlZ;
    } stops[] = {{"Ctrl+Z", true}, {"SIGSTOP", false}};
    for (const auto& c : stops) {
        SCOPED_TRACE(c.stop);
        pane_.Start("bash --norc --noprofile -i", 90, 30);
        Keys("-l 'env TERM=tmux-256color " TERMINAL_PROBE "'");
        Keys("Enter");
        ASSERT_TRUE(WaitFor("keys:"));
        Keys("a");
        ASSERT_TRUE(WaitFor("keys: 97"));
        if (c.ctrlZ) {
            Keys("C-z");
        } else {
            ShellOutput("kill -STOP " + FirstChildOf(ProbePid()));  // the probe, child of the interactive shell
        }
        ASSERT_TRUE(WaitFor("Stopped"));
        if (c.ctrlZ) {
            EXPECT_EQ(PaneValue("#{alternate_on}"), "0");
            EXPECT_EQ(CursorShown(), "1");
            EXPECT_EQ(Screen().find("keys:"), std::string::npos) << Screen();
        }

        Keys("-l 'fg; echo fg-status=$?'");
        Keys("Enter");
        ASSERT_TRUE(WaitFor("╔═══"));
        EXPECT_EQ(PaneValue("#{alternate_on}"), "1");
        EXPECT_EQ(Screen().find("Stopped"), std::string::npos) << Screen();
        EXPECT_NE(Screen().find("keys: 97"), std::string::npos) << Screen();
        Keys("b");
        EXPECT_TRUE(WaitFor("keys: 97 98\n"));
        Keys("n");
        EXPECT_TRUE(WaitFor("fg-status=0"));
        EXPECT_EQ(PaneValue("#{alternate_on}"), "0");
    }
}

// Under a shell without job control Ctrl+Z stops nothing: the program goes
// on with the screen as it had it, reading a key at a time without echo.
TEST_F(TerminalTest, CtrlZWithoutJobControlLeavesTheScreenAsItWas) {
    Start("TERM=tmux-256color");
    ASSERT_TRUE(WaitFor("keys:"));
    Keys("a");
    ASSERT_TRUE(WaitFor("keys: 97"));
    Keys("C-z");
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    Keys("b");
    EXPECT_TRUE(WaitFor("keys: 97 98\n"));
    EXPECT_EQ(PaneValue("#{alternate_on}"), "1");
    std::string settings = ShellOutput("stty -a < " + PaneValue("#{pane_tty}"));
    EXPECT_NE(settings.find("-icanon"), std::string::npos) << settings;
    EXPECT_NE(settings.find("-echo "), std::string::npos) << settings;
    Keys("n");
    ExpectEndWithStatus(0);
}

// Where the terminal has no alternate screen, the program leaves the cursor
// on the terminal's last row, as it is at the end, not as it was at the
// start.
TEST_F(TerminalTest, TheTerminalIsGivenBackOnTheLastRowOfItsSizeAtTheEnd) {
    Start("TERM=linux", 90, 30);
    ASSERT_TRUE(WaitFor("keys:"));
    pane_.Tmux("resize-window -x 90 -y 36");
    Keys("a");
    ASSERT_TRUE(WaitFor("keys: 97"));
    Keys("n");
    ASSERT_TRUE(WaitFor("status=0"));
    EXPECT_EQ(ScreenRow(35), "status=0") << Screen();
    EXPECT_EQ(ScreenRow(30), "") << Screen();
}

TEST_F(TerminalTest, SmallTerminalWaitsWithAMessage) {
    Start("TERM=tmux-256color", 70, 20);
    ASSERT_TRUE(WaitFor("Please make the terminal at least 80 columns by 25 rows\n(now 70 by 20)."));
    pane_.Tmux("resize-window -x 90 -y 30");
    ASSERT_TRUE(WaitFor("keys:"));
    EXPECT_NE(Screen().find("╔═══"), std::string::npos);
    pane_.Tmux("resize-window -x 79 -y 30");
    ASSERT_TRUE(WaitFor("(now 79 by 30)"));
    pane_.Tmux("resize-window -x 80 -y 25");
    ASSERT_TRUE(WaitFor("keys:"));
    Keys("a");
    EXPECT_TRUE(WaitFor("keys: 97"));
    EXPECT_EQ(CursorShown(), "1");  // hidden only while the message was shown
}

TEST_F(TerminalTest, TerminalsThatCannotShowTheScreenAreRefused) {
    const std::pair<const char*, const char*> terminals[] = {
        {"TERM=dumb", "This terminal (TERM=dumb) cannot place the cursor; set TERM to the terminal's type."},
        {"TERM=no-such-terminal", "This terminal type is not known; set TERM to the terminal's type."},
    };
    for (const auto& [environment, message] : terminals) {
        SCOPED_TRACE(environment);
        Start(environment);
        ExpectEndWithStatus(1);
        EXPECT_NE(Screen().find(message), std::string::npos) << Screen();
        EXPECT_EQ(Screen().find("keys:"), std::string::npos) << Screen();
    }
}

TEST_F(TerminalTest, EscWaitsForTheRestOfASequenceAsLongAsEscdelaySays) {
    // Esc, then the rest of Up after a pause: within the wait it is Up, after
    // it Esc and two characters.
    const struct {
        const char* escdelay;
        int pauseMs;
        const char* keys;
    } cases[] = {{"1000", 300, "keys: 0 72"}, {"50", 400, "keys: 27 91 65"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.escdelay);
        Start(std::string("TERM=tmux-256color ESCDELAY=") + c.escdelay);
        ASSERT_TRUE(WaitFor("keys:"));
        Keys("Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(c.pauseMs));
        Keys("-l '[A'");
        Keys("z");
        EXPECT_TRUE(WaitFor(std::string(c.keys) + " 122\n"));
    }
}

TEST_F(TerminalTest, DisplayKindFollowsTheTerminalsColours) {
    // 8-colour terminals have 64 colour pairs; 256-colour ones many more.
    const std::pair<const char*, const char*> terminals[] = {
        {"TERM=tmux-256color", "colour"}, {"TERM=xterm", "colour"},
        {"TERM=screen", "colour"},        {"TERM=linux", "colour"},
        {"TERM=rxvt", "colour"},          {"TERM=tmux-256color NO_COLOR=1", "mono"},
        {"TERM=vt100", "mono"},
    };
    for (const auto& [environment, kind] : terminals) {
        SCOPED_TRACE(environment);
        Start(environment);
        ASSERT_TRUE(WaitFor("keys:"));
        EXPECT_NE(Screen().find(std::string("Grßüe ☺ ") + kind), std::string::npos) << Screen();
        bool blueBackground = ScreenWithColours().find("44m") != std::string::npos;
        EXPECT_EQ(blueBackground, std::string(kind) == "colour");
    }
}

}  // namespace
