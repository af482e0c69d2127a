/*
 * Runs PickFile on real files in a scratch directory and checks the code and name it returns, the
 * shared list State().DirList and the headless screen. Keys are queued before each call, because
 * PickFile reads them while it runs. Where a test needs the screen of a picker still waiting for
 * input, ScreenWhenKeysRunOut captures it at the moment the queue is empty. DirList keeps its
 * current item from one call to the next, so the order of calls within a test affects where the
 * next pick starts.
 */
#include "toolkit/file_picker.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "testing/child_process.h"
#include "testing/program_run.h"
#include "testing/toolkit_fixture.h"
#include "toolkit/pick_list.h"
#include "toolkit/tests/demo_pick_list.h"

namespace {

using namespace toolkit_test;
namespace headless = console::headless;
namespace fs = std::filesystem;
using toolkit::State;

class FilePicker : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        dosDir_ = dos::FromHostArgument(host_);

        toolkit::PickList& list = State().DirList;  // as the demo sets it up
        PlaceAsTheDemo(list, 5);
        list.Title = "Directory";
        // The save buffer is sized from the window's corners, columns 1 to 73 and rows 13 to 24.
        // Change it together with the placement above, since the tests that compare screens rely
        // on the covered area coming back whole.
        list.SaveBuf = Buffer(toolkit::SaveBufferSize(1, 13, 73, 24));
    }

    // The temporary stream is closed at the end of the statement, so the file is on disk before
    // the picker searches.
    void AddFile(const std::string& relative) { std::ofstream(host_ + "/" + relative) << "x"; }
    void AddDirectory(const std::string& relative) { fs::create_directory(host_ + "/" + relative); }

    // The items after the blank first line.
    static std::vector<std::string> Listed() {
        const toolkit::PickList& list = State().DirList;
        std::vector<std::string> names;
        // k counts items from 1 as Count and Current do, while Items is indexed from 0: k = 2
        // reads Items[1], the first item after the blank one.
        for (int k = 2; k <= list.Count; ++k) names.push_back(list.Items[static_cast<std::size_t>(k - 1)].str());
        return names;
    }

    // Must stay declared before host_, whose initializer calls scratch_.path(); members are
    // initialized in the order of declaration.
    testing_support::ScratchDir scratch_{'p'};
    const std::string host_ = scratch_.path();
    std::string dosDir_;  // e.g. C:\TMP\PAB12CD, without a final '\'
};

// Holds what PickFile writes through its reference parameters. The name starts as OLD.TXT so that
// a test can tell an untouched name from one the picker set.
struct Pick {
    rts::ShortString<12> name = "OLD.TXT";
    toolkit::FilePickResult code = static_cast<toolkit::FilePickResult>(255);
};

Pick PickWith(std::string_view mask, std::string_view directory) {
    Pick p;
    toolkit::PickFile(p.name, mask, directory, p.code);
    return p;
}

void PushRights(int n) {
    for (int i = 0; i < n; ++i) headless::PushExtendedKey(keys::ExtendedRight);
}

TEST_F(FilePicker, ListsEveryMatchingEntryAfterABlankLineAndReturnsTheChosenOne) {
    AddFile("b.pas");
    AddFile("a.pas");
    AddFile("notes.txt");
    AddDirectory("units");
    PaintBackground();
    const Screen before = TakeScreen();

    // Three steps right from item 1 reach item 4: blank, ".", "..", then A.PAS.
    PushRights(3);
    headless::PushKeys("\r");
    Pick p = PickWith("*.*", dosDir_);
    EXPECT_EQ(p.code, toolkit::FilePicked);
    EXPECT_EQ(p.name.view(), "A.PAS");
    EXPECT_EQ(State().DirList.Items[0].view(), "");
    EXPECT_EQ(Listed(), (std::vector<std::string>{".", "..", "A.PAS", "B.PAS", "NOTES.TXT", "UNITS"}));
    EXPECT_EQ(State().DirList.Current, 4);
    EXPECT_EQ(TakeScreen(), before);

    // A shorter listing than the last one starts on its first item.
    headless::PushKeys("\r");
    p = PickWith("*.PAS", dosDir_);
    // Current was left at 4, but the list now has three items with the blank one, so the picker
    // falls back to item 1 and Enter returns its empty text.
    EXPECT_EQ(Listed(), (std::vector<std::string>{"A.PAS", "B.PAS"}));
    EXPECT_EQ(p.code, toolkit::FilePicked);
    EXPECT_EQ(p.name.view(), "");  // the blank first line
    EXPECT_EQ(State().DirList.Current, 1);
}

TEST_F(FilePicker, EscAndF10CancelAndLeaveTheNameAsItWas) {
    AddFile("a.pas");
    for (const WayOut& out : WaysOut) {
        State().BackToBar = false;
        PushRights(1);
        out.Push();
        Pick p = PickWith("*.*", dosDir_);
        EXPECT_EQ(p.code, toolkit::FilePickCancelled);
        EXPECT_EQ(p.name.view(), "OLD.TXT");
        EXPECT_EQ(State().BackToBar, out.f10);
        EXPECT_EQ(State().DirList.Current, 2);
        // The cancelled pick leaves Current at 2; without this reset the next way out would start
        // there and end on item 3.
        State().DirList.Current = 1;
    }
}

TEST_F(FilePicker, TheDirectoryMayEndInABackslashOrBeEmptyForTheCurrentOne) {
    AddFile("one.pas");
    AddFile("two.pas");
    AddFile("skip.txt");
    // Makes the scratch directory the current one, so that the empty string must give the same
    // list and title as the two spelled-out forms.
    ASSERT_EQ(chdir(host_.c_str()), 0);
    for (const std::string& directory : {dosDir_, dosDir_ + "\\", std::string()}) {
        headless::PushKeys("\x1b");
        PickWith("*.PAS", directory);
        EXPECT_EQ(Listed(), (std::vector<std::string>{"ONE.PAS", "TWO.PAS"})) << directory;
        EXPECT_EQ(State().DirList.Title.view(), "Directory of " + dosDir_ + "\\*.PAS") << directory;
    }
}

TEST_F(FilePicker, TheTitleIsCutToSixtyCharacters) {
    std::string nested;
    // Each pass creates one level, because create_directory does not make missing parents.
    for (const char* part : {"/abcdefgh", "/ijklmnop", "/qrstuvwx", "/yzabcdef"}) {
        nested += part;
        AddDirectory(nested);
    }
    AddFile(nested.substr(1) + "/f.txt");
    const std::string directory = dos::FromHostArgument(host_ + nested);
    const std::string title = "Directory of " + directory + "\\*.*";
    // Guards the test itself: a title of 60 characters or fewer would pass without being cut. The
    // fixed parts give 13 + 36 + 4 = 53, and the scratch path supplies the rest.
    ASSERT_GT(title.size(), 60u);
    headless::PushKeys("\x1b");
    PickWith("*.*", directory);
    EXPECT_EQ(State().DirList.Title.view(), title.substr(0, 60));
}

TEST_F(FilePicker, SixtyEntriesShowTheFirstFortyNineAfterTheBlankLine) {
    std::vector<std::string> expected;
    for (int i = 0; i < 60; ++i) {
        char name[16];
        std::snprintf(name, sizeof name, "F%02d.TXT", i);
        AddFile(name);
        // The blank line takes one of the list's 50 places, so F00 to F48 fit and F49 to F59 are
        // dropped.
        if (i < 49) expected.push_back(name);
    }
    headless::PushExtendedKey(keys::ExtendedEnd);
    const Screen screen = ScreenWhenKeysRunOut([&] { PickWith("*.TXT", dosDir_); });
    EXPECT_EQ(State().DirList.Count, 50);
    EXPECT_EQ(Listed(), expected);
    // Ten rows of five: the last row holds F44 to F48, the last highlighted.
    EXPECT_EQ(RowText(screen, 23, 2, 72), "       F44.TXT       F45.TXT       F46.TXT       F47.TXT       F48.TXT ");
    // Cells are stored row by row from 0, so 22 * 80 + 70 is row 23, column 71, the last letter of
    // F48.TXT.
    EXPECT_EQ(screen[static_cast<std::size_t>(22 * 80 + 70)].attribute, PickHighlight);
    EXPECT_EQ(RowText(screen, 24, 1, 1), "\xC0");
}

TEST_F(FilePicker, NothingFoundShowsErrorThreeAndKeepsTheName) {
    AddFile("a.pas");
    for (const std::string& directory : {dosDir_, dosDir_ + "\\MISSING"}) {
        const std::string mask = directory == dosDir_ ? "*.XYZ" : "*.*";
        // This first call is cut off with the error window still showing; the second one below
        // gets Esc and runs to its end, so its result can be checked.
        const Screen screen = ScreenWhenKeysRunOut([&] { PickWith(mask, directory); });
        EXPECT_EQ(RowText(screen, 11, 6, 14), "Error # 3");
        EXPECT_EQ(RowText(screen, 12, 6, 19), "File not found");

        PaintBackground();
        const Screen before = TakeScreen();
        headless::PushKeys("\x1b");
        Pick p = PickWith(mask, directory);
        EXPECT_EQ(p.code, toolkit::NoFileFound) << directory;
        EXPECT_EQ(p.name.view(), "OLD.TXT");
        EXPECT_EQ(State().ErrorCode, 0);
        EXPECT_EQ(TakeScreen(), before);
    }
}

// A directory that cannot be read for want of descriptors is no directory
// without files: the common stop with DOS's error 4, not "File not found".
TEST_F(FilePicker, NoDescriptorToReadTheDirectoryIsTheStopForTooManyOpenFiles) {
    if (testing_support::AddressSanitizerBuild) GTEST_SKIP() << "the sanitizers' run-time needs descriptors";
    AddFile("a.pas");
    testing_support::ChildResult child = testing_support::RunInChild([&] {
        // 126 marks a failed setup, which can be confused neither with the expected 4 nor with the
        // 0 of a picker that returned.
        if (!testing_support::LeaveNoDescriptorFree()) return 126;
        PickWith("*.*", dosDir_);
        return 0;
    });
    EXPECT_EQ(child.exitCode, 4);
    EXPECT_EQ(child.output.rfind("Runtime error 4 at ", 0), 0u) << child.output;
}

}  // namespace
