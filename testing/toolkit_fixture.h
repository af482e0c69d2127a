#pragma once
// Test fixture for the toolkit on the headless console: a clean console and
// toolkit state per test, the demo's help and error windows, scripted keys
// with a way to look at the screen while the code under test waits, counted
// beeps, whole-screen snapshots and golden screens.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "console/headless.h"
#include "testing/scratch_dir.h"
#include "toolkit/help_file.h"
#include "toolkit/state.h"

namespace toolkit_test {

// Every cell of the screen, row by row.
using Screen = std::vector<console::Cell>;
Screen TakeScreen();

// Fills the screen with varied characters and attributes, so that a cell put
// back wrongly shows.
void PaintBackground();

// Counts of the tones sounded so far.
int BadBeeps();
int GoodBeeps();

// The characters of a screen row between two columns, as code page 437 bytes.
std::string RowText(int y, int x1, int x2);
std::string RowText(const Screen& screen, int y, int x1, int x2);

// Thrown by the headless console when the scripted keys run out, so a test
// whose script is too short fails instead of waiting.
struct KeysRanOut {};

// Runs body until the scripted keys run out and returns the screen at that
// moment; the code under test is left through an exception, so the test may
// look only at the screen and the state. The boxes it left open count as
// closed afterwards.
Screen ScreenWhenKeysRunOut(const std::function<void()>& body);

// For a box open already (its save buffer held): a second open is refused
// with one bad beep and leaves the screen as it is, the close paired with it
// changes nothing, and the first box's own close puts back the screen as it
// was before the box opened.
void ExpectSecondOpenRefused(const Screen& beforeFirstOpen, const std::function<bool()>& openAgain,
                             const std::function<void()>& closeAgain, const std::function<void()>& closeFirst);

// A help file with these pages, written into the test's directory and opened
// as the toolkit's help file; record 0 is the header record.
void OpenHelpPages(const std::vector<toolkit::HelpRecord>& pages);
toolkit::HelpRecord Page(std::uint16_t next, std::string_view line1, std::string_view line2 = "",
                         std::string_view line3 = "", std::string_view line4 = "");

// Compares a screen rectangle with the golden file goldenDir/name.txt, cell
// by cell (character and attribute). With UPDATE_GOLDEN=1 in the environment
// the file is written from the screen instead. A test program is given its
// golden folder as GOLDEN_DIR.
void ExpectGolden(const std::string& goldenDir, const std::string& name, int x1, int y1, int x2, int y2);

class ToolkitTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Save buffers that outlive the boxes using them.
    std::uint8_t* Buffer(std::size_t size);

private:
    std::vector<std::vector<std::uint8_t>> buffers_;
    testing_support::ScratchDir dir_{'t'};
};

}  // namespace toolkit_test
