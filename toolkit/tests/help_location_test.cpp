/*
 * Tests how the help file is looked for and opened: FileExists, the search in FindHelpFile with
 * its prompt for another directory, and OpenHelpFile, which leaves the open file in the shared
 * State(). The path argument goes both ways: it is the first guess on entry and on return the
 * directory that worked, or empty when the file was in the current directory or the user gave up.
 * Answers to the prompt are queued as keys before the call, one line for each failed try. Files
 * are created relative to the current directory.
 */
#include "toolkit/help_location.h"

#include <sys/stat.h>

#include <algorithm>
#include <filesystem>

#include "platform/dos/dos.h"
#include "testing/child_process.h"
#include "testing/program_run.h"
#include "testing/toolkit_fixture.h"
#include "toolkit/field_entry.h"

namespace {

using namespace toolkit_test;
namespace headless = console::headless;

constexpr std::string_view Name = "kelvo.hlp";

class HelpLocation : public ToolkitTest {
protected:
    void SetUp() override {
        ToolkitTest::SetUp();
        toolkit::State().CursorStart = 7;
        toolkit::State().CursorEnd = 8;
    }

    // A help file of three pages in the directory (relative, host form).
    static void WriteHelp(const std::string& directory) {
        // The directory is made with the host's slashes, while WriteHelpFile takes a DOS name, so
        // the slashes are turned round only afterwards.
        if (!directory.empty()) std::filesystem::create_directories(directory);
        std::vector<toolkit::HelpRecord> records(4);
        std::string dosName = directory.empty() ? std::string(Name) : directory + "/" + std::string(Name);
        std::replace(dosName.begin(), dosName.end(), '/', '\\');
        // A failed ASSERT leaves just this helper, not the calling test, which then goes on
        // without a help file. The four records are record 0 and three pages, hence the record
        // count of 4 in the tests.
        ASSERT_EQ(toolkit::WriteHelpFile(dosName, records), dos::DosError::None);
    }

    static bool HelpOpen() { return toolkit::State().OpenedHelpFile.IsOpen(); }
};

TEST_F(HelpLocation, FileExistsForFilesAndDirectoriesOfAnyAttribute) {
    WriteHelp("");
    std::filesystem::create_directory("sub");
    std::filesystem::permissions(Name, std::filesystem::perms::owner_read);  // read-only
    EXPECT_TRUE(toolkit::FileExists("KELVO.HLP"));
    EXPECT_TRUE(toolkit::FileExists("sub"));
    EXPECT_TRUE(toolkit::FileExists("*.HLP"));
    EXPECT_FALSE(toolkit::FileExists("other.hlp"));
    EXPECT_FALSE(toolkit::FileExists("nodir\\kelvo.hlp"));
    EXPECT_FALSE(toolkit::FileExists(""));
}

// Without a descriptor to search with, nothing is known of the file: the
// common stop with DOS's error 4, never a help file not found.
TEST_F(HelpLocation, NoDescriptorToSearchWithIsTheStopForTooManyOpenFiles) {
    if (testing_support::AddressSanitizerBuild) GTEST_SKIP() << "the sanitizers' run-time needs descriptors";
    WriteHelp("");
    testing_support::ChildResult child = testing_support::RunInChild([] {
        if (!testing_support::LeaveNoDescriptorFree()) return 126;
        // The call should end the child with code 4; reaching the return would give 0, and 126
        // means the descriptors could not be used up.
        static_cast<void>(toolkit::FileExists("KELVO.HLP"));
        return 0;
    });
    EXPECT_EQ(child.exitCode, 4);
    EXPECT_EQ(child.output.rfind("Runtime error 4 at ", 0), 0u) << child.output;
}

TEST_F(HelpLocation, FoundInTheCurrentDirectoryEmptiesThePath) {
    WriteHelp("");
    rts::ShortString<50> path = "C:\\SOMEWHERE\\";
    const Screen before = TakeScreen();
    EXPECT_TRUE(toolkit::OpenHelpFile(path, Name));
    // The path given was only a guess; since the file is in the current directory, it must not
    // stay in front of the name.
    EXPECT_EQ(path, "");
    EXPECT_TRUE(HelpOpen());
    EXPECT_EQ(toolkit::State().HelpRecordCount(), 4);
    EXPECT_EQ(TakeScreen(), before);
}

TEST_F(HelpLocation, FoundBehindTheCallersPathKeepsIt) {
    WriteHelp("help");
    rts::ShortString<50> path = "HELP\\";
    EXPECT_TRUE(toolkit::OpenHelpFile(path, Name));
    EXPECT_EQ(path, "HELP\\");
    EXPECT_TRUE(HelpOpen());
}

TEST_F(HelpLocation, TypedDirectoryIsTriedWithAFinalBackslash) {
    WriteHelp("help");
    rts::ShortString<50> path;
    const Screen before = TakeScreen();
    const std::uint8_t attribute = console::GetAttribute();
    // First the root (the empty path), then what the user types.
    headless::PushKeys("nothere\rhelp\r");
    // The first answer fails and brings up the prompt again; the second is tried as HELP\, in
    // capitals and with the backslash added.
    EXPECT_TRUE(toolkit::OpenHelpFile(path, Name));
    EXPECT_EQ(path, "HELP\\");
    EXPECT_TRUE(HelpOpen());
    EXPECT_EQ(toolkit::State().HelpRecordCount(), 4);
    EXPECT_EQ(TakeScreen(), before);
    EXPECT_FALSE(headless::CursorVisible());
    EXPECT_EQ(console::GetAttribute(), attribute);
}

TEST_F(HelpLocation, DirectoryTypedTheLinuxWayIsTriedInItsDosForm) {
    WriteHelp("help/sub");
    // The test's directory lies below the host's root in names that are valid
    // 8.3 names, such as /tmp/t1a2b3c: its DOS path without the drive.
    const std::string here = std::filesystem::current_path().string();
    // Cuts off the two characters of the drive, such as "C:", because the path typed in the host's
    // form has no drive either.
    const std::string dosHere = dos::CurrentDirectory().substr(2);
    const std::pair<std::string, std::string> cases[] = {
        {"help/sub", "HELP\\SUB\\"},
        {here + "/help/sub/", dosHere + "\\HELP\\SUB\\"},
    };
    for (const auto& [typed, tried] : cases) {
        SCOPED_TRACE(typed);
        // A longer path would be cut short by the entry field, and the test would fail for a
        // reason unrelated to the conversion.
        ASSERT_LE(typed.size(), toolkit::MaxTypedHelpDirectory);
        rts::ShortString<50> path;
        headless::PushKeys(typed + "\r");
        EXPECT_TRUE(toolkit::OpenHelpFile(path, Name));
        EXPECT_EQ(path.str(), tried);
        EXPECT_TRUE(HelpOpen());
    }
}

TEST_F(HelpLocation, PromptInTheHelpWindowAfterEachFailedTry) {
    rts::ShortString<50> path = "NOTHERE";
    headless::PushKeys("again\r");
    // No key is left at the second prompt, so the screen shows one answered try, rows 6 and 7,
    // above one still waiting, rows 8 and 9.
    Screen shown = ScreenWhenKeysRunOut([&] { toolkit::OpenHelpFile(path, Name); });
    // HelpWindow's inside starts at column 6, row 6.
    EXPECT_EQ(RowText(shown, 6, 6, 27), "Help file NOT found...");
    EXPECT_EQ(RowText(shown, 7, 6, 45), "New path, (<esc> to stop trying):  AGAIN");
    EXPECT_EQ(RowText(shown, 8, 6, 27), "Help file NOT found...");
    EXPECT_EQ(RowText(shown, 9, 6, 40), "New path, (<esc> to stop trying):  ");
    EXPECT_EQ(shown[7 * 80 + 5].attribute, console::MakeAttribute(console::White, console::Red));
    const toolkit::ToolkitState& s = toolkit::State();
    // Row 7, column 41: the prompt takes 35 columns from column 6, so this is the first typed
    // letter, shown in the entry colours and not in the window's.
    EXPECT_EQ(shown[6 * 80 + 40].attribute, console::MakeAttribute(s.EntryFg, s.EntryBg));
    EXPECT_EQ(headless::CursorScreenColumn(), 41);
    EXPECT_EQ(headless::CursorScreenRow(), 9);
    EXPECT_TRUE(headless::CursorVisible());
}

TEST_F(HelpLocation, F1AtThePromptOnlyBeeps) {
    rts::ShortString<50> path = "NOTHERE";
    headless::PushKeys("x");
    headless::PushExtendedKey(keys::ExtendedF1);
    const Screen shown = ScreenWhenKeysRunOut([&] { toolkit::OpenHelpFile(path, Name); });
    EXPECT_EQ(BadBeeps(), 1);
    // The title line must be the prompt's own window, unchanged by F1: 23 + 23 + 24 columns
    // between two corners fill columns 5 to 76.
    EXPECT_EQ(RowText(shown, 5, 5, 76),
              "\xDA" + std::string(23, '\xC4') + "Help on Current Choices" + std::string(24, '\xC4') + "\xBF");
    EXPECT_EQ(RowText(shown, 6, 6, 27), "Help file NOT found...");
    EXPECT_EQ(RowText(shown, 7, 6, 41), "New path, (<esc> to stop trying):  X");
    EXPECT_EQ(headless::CursorScreenColumn(), 42);
}

TEST_F(HelpLocation, EscAfterF1AtThePromptLeavesTheScreenAsItWas) {
    PaintBackground();
    const Screen before = TakeScreen();
    rts::ShortString<50> path = "NOTHERE";
    headless::PushKeys("x");
    headless::PushExtendedKey(keys::ExtendedF1);
    headless::PushKeys("\x1b");
    EXPECT_FALSE(toolkit::OpenHelpFile(path, Name));
    EXPECT_EQ(TakeScreen(), before);
    // Besides the screen, the active text window has to be back at its default, or later output
    // would be confined to the help window.
    EXPECT_EQ(console::GetWindow(), (console::Window{}));
}

TEST_F(HelpLocation, EnterOnNothingTriesTheRootDirectory) {
    // The host's root holds the directory tmp, which a search with every
    // attribute finds.
    struct stat info {};
    // The root is not a place where a test can count on creating a file, so it looks for a
    // directory that is usually there and skips the test if it is not.
    if (stat("/tmp", &info) != 0) GTEST_SKIP() << "no /tmp in the host's root";
    std::string path = "SUB\\";
    std::string fullName;
    headless::PushKeys("\r");
    EXPECT_TRUE(toolkit::FindHelpFile(path, "tmp", fullName));
    EXPECT_EQ(path, "\\");
    EXPECT_EQ(fullName, "\\tmp");
}

TEST_F(HelpLocation, EscGivesUpWithAnEmptyPath) {
    rts::ShortString<50> path = "NOTHERE\\";
    const Screen before = TakeScreen();
    // The typed letter shows that Esc drops a begun entry instead of trying it.
    headless::PushKeys("x\x1b");
    EXPECT_FALSE(toolkit::OpenHelpFile(path, Name));
    EXPECT_EQ(path, "");
    EXPECT_FALSE(HelpOpen());
    EXPECT_EQ(TakeScreen(), before);
    EXPECT_FALSE(headless::CursorVisible());
}

TEST_F(HelpLocation, TypedDirectoryHoldsAtMostThirtyCharacters) {
    rts::ShortString<50> path;
    // The 31st letter is refused with a beep, Enter tries the directory of 30 letters in vain, and
    // Esc ends the second prompt.
    headless::PushKeys(std::string(31, 'A') + "\r\x1b");
    EXPECT_FALSE(toolkit::OpenHelpFile(path, Name));
    EXPECT_EQ(BadBeeps(), 1);  // the 31st character
}

}  // namespace
