// Keys, lines, tones and the cursor shape of the headless console, and the
// line mode on standard input and output.
#include <gtest/gtest.h>
#include <unistd.h>

#include <stdexcept>
#include <string>

#include "console/console.h"
#include "console/headless.h"
#include "testing/child_process.h"

namespace console {
namespace {

class HeadlessTest : public ::testing::Test {
protected:
    // The tests count on a fresh console: no keys left over, the clock at 0 and the cursor shape
    // at its default.
    void SetUp() override { StartHeadless(); }
};

TEST_F(HeadlessTest, ExtendedKeyGivesZeroThenItsCode) {
    headless::PushKeys("a");
    headless::PushExtendedKey(keys::ExtendedLeft);
    headless::PushKeys("\r");
    // The extended key counts once here, though it takes two reads: 'a', Left and Enter make 3.
    EXPECT_EQ(headless::KeysLeft(), 3u);
    EXPECT_EQ(ReadKeyCode(), 'a');
    EXPECT_TRUE(KeyWaiting());
    EXPECT_EQ(ReadKeyCode(), 0);
    // The first read took the whole key off the script, so only Enter is counted while the key's
    // code is still to be read.
    EXPECT_EQ(headless::KeysLeft(), 1u);
    EXPECT_TRUE(KeyWaiting());  // the second half is ready
    EXPECT_EQ(ReadKeyCode(), keys::ExtendedLeft);
    EXPECT_EQ(ReadKeyCode(), 13);
    EXPECT_FALSE(KeyWaiting());
}

TEST_F(HeadlessTest, RunningOutOfKeysCallsTheHandler) {
    struct KeysRanOut {};
    // Throwing is what gets control back out of ReadKeyCode, which has no key to return.
    headless::SetKeysExhaustedHandler([] { throw KeysRanOut{}; });
    headless::PushKeys("x");
    EXPECT_EQ(ReadKeyCode(), 'x');
    EXPECT_THROW(ReadKeyCode(), KeysRanOut);
}

TEST(HeadlessDefaultTest, RunningOutOfKeysAbortsWithAMessage) {
    // The death test runs the block in a child process, so the abort does not end the test
    // program.
    EXPECT_DEATH(
        {
            StartHeadless();
            ReadKeyCode();
        },
        "scripted keys ran out");
}

TEST_F(HeadlessTest, ReadLineEditsAndEchoesUntilEnter) {
    // The backspace takes back the b, so a, c remain; "rest" has no Enter after it.
    headless::PushKeys("ab\bc\rrest");
    std::string line;
    ASSERT_TRUE(ReadLine(line));
    EXPECT_EQ(line, "ac");
    EXPECT_EQ(headless::RowBytes(1).substr(0, 3), "ac ");
    EXPECT_EQ(CursorRow(), 2);
    ASSERT_TRUE(ReadLine(line));  // the end of the script ends the last line
    EXPECT_EQ(line, "rest");
    // With nothing typed and no keys left, ReadLine reports the end, where ReadKeyCode would call
    // the handler.
    EXPECT_FALSE(ReadLine(line));
}

TEST_F(HeadlessTest, TonesAreRecordedOnTheVirtualClock) {
    StartTone(700);
    Pause(30);
    StopTone();
    Pause(5);
    StartTone(18);  // too low for the speaker
    StartTone(200);
    Pause(100);
    StartTone(300);  // a new tone ends the one sounding
    Pause(50);
    StopTone();
    StopTone();
    // Each entry is frequency, start and length in ms. The second tone starts at 30 + 5 = 35 and
    // lasts 100, so the third starts at 135 and ends at 185. Neither the 18 Hz tone nor the second
    // StopTone leaves an entry.
    const std::vector<headless::Tone> expected = {{700, 0, 30}, {200, 35, 100}, {300, 135, 50}};
    EXPECT_EQ(headless::Tones(), expected);
    EXPECT_EQ(headless::NowMs(), 185);
    headless::ClearTones();
    EXPECT_TRUE(headless::Tones().empty());
}

TEST_F(HeadlessTest, CursorShapeWithLine32Hides) {
    EXPECT_EQ(headless::CurrentCursorShape(), (headless::CursorShape{6, 7}));
    SetCursorShape(32, 0);
    EXPECT_FALSE(headless::CursorVisible());
    SetCursorShape(7, 8);
    EXPECT_TRUE(headless::CursorVisible());
    EXPECT_EQ(headless::CurrentCursorShape(), (headless::CursorShape{7, 8}));
}

TEST(DisplayKindTest, HeadlessTakesTheKindGiven) {
    StartHeadless(Display::Monochrome);
    EXPECT_EQ(DisplayKind(), Display::Monochrome);
    EXPECT_EQ(headless::CurrentCursorShape(), (headless::CursorShape{11, 12}));
    // Starting again without an argument gives colour, not the kind of the start before.
    StartHeadless();
    EXPECT_EQ(DisplayKind(), Display::Colour);
}

// Runs body in a child whose standard input holds input and then ends.
testing_support::ChildResult RunWithInput(const std::string& input, const std::function<int()>& body) {
    return testing_support::RunInChild([&] {
        int fds[2];
        if (pipe(fds) != 0) return 99;
        // Nothing reads the pipe yet, so input must fit in its buffer, or this write would block.
        if (write(fds[1], input.data(), input.size()) != static_cast<ssize_t>(input.size())) return 98;
        // While a write end stays open, a reader waits for more instead of meeting the end of
        // input.
        close(fds[1]);
        dup2(fds[0], STDIN_FILENO);
        close(fds[0]);
        // Comes after dup2, so that line mode starts on the pipe and not on the runner's own
        // input.
        StartLineMode();
        return body();
    });
}

TEST(LineModeTest, WritesLinesWithCrLfAndTheBellAsItIs) {
    auto result = RunWithInput("", [] {
        WriteText("one");
        WriteLine(" two");
        WriteText("\a");
        WriteLine();
        return 0;
    });
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output, "one two\r\n\a\r\n");
}

TEST(LineModeTest, ReadLineStopsAtTheEndOfInput) {
    // The three lines end in CR LF, in LF alone and in nothing; CR LF must not give an extra empty
    // line.
    auto result = RunWithInput("first\r\nsecond\nlast", [] {
        std::string line;
        while (ReadLine(line)) WriteLine("[" + line + "]");
        WriteLine("end");
        return 0;
    });
    EXPECT_EQ(result.output, "[first]\r\n[second]\r\n[last]\r\nend\r\n");
    EXPECT_EQ(RunWithInput("", [] {
                  std::string line;
                  return ReadLine(line) ? 1 : 0;
              }).exitCode,
              0);
}

TEST(LineModeTest, ReadKeyCodeAtTheEndOfInputIsARunTimeStop) {
    auto result = RunWithInput("k", [] {
        WriteText(static_cast<char>(ReadKeyCode()));
        ReadKeyCode();
        return 0;
    });
    EXPECT_EQ(result.exitCode, 100);
    // The k is the key read before the input ended, and the message follows it on the same line.
    // Only the first 20 characters are compared, so the text after them is free to vary.
    EXPECT_EQ(result.output.substr(0, 20), "kRuntime error 100 a");
}

}  // namespace
}  // namespace console
