/*
 * Runs the demo from its start-up report to its exit. StartUp records the directory and text
 * attribute to go back to, builds the shell's data and shows the welcome box; MainLoop then turns
 * a choice on the bar into a pull-down or the quit question. ServePullDown drives the three
 * pull-downs through two callbacks, one run before a choice is taken and one that acts on it. The
 * callbacks share the menus and values in Shell() and the help context, error code and F10 flag in
 * toolkit::State(), so StartUp has to come before MainLoop.
 */
#include "demoshell/shell.h"

#include <string_view>

#include "console/console.h"
#include "demoshell/shell_data.h"
#include "demoshell/user_procs.h"
#include "platform/dos/dos.h"
#include "platform/rts/exit.h"
#include "platform/rts/heap.h"
#include "platform/rts/numbers.h"
#include "toolkit/beeps.h"
#include "toolkit/boxes.h"
#include "toolkit/field_entry.h"
#include "toolkit/file_picker.h"
#include "toolkit/help_file.h"
#include "toolkit/help_location.h"
#include "toolkit/menus.h"
#include "toolkit/pick_list.h"
#include "toolkit/state.h"
#include "toolkit/typed_path.h"

namespace demoshell {
namespace {

constexpr std::size_t SavedTitleLength = 30;
constexpr std::uint16_t AllColours = 16;
// A text-mode attribute leaves three bits for the background when its top bit means blinking,
// hence eight colours here against sixteen for the foreground.
constexpr std::uint16_t BackgroundColours = 8;

// Execute adds its choice to HelpExecuteItems, so its four items take 10 (9 + 1) to 13 (9 + 4); a
// new context must stay clear of that range.
enum HelpNumber : std::uint16_t {
    HelpBar = 1,
    HelpDataEntry = 2,
    HelpPickNum = 3,
    HelpFileSelect = 4,
    HelpSetMask = 5,
    HelpChoices = 6,
    HelpExecute = 8,
    HelpExecuteItems = 9,  // plus the item's number
};

void SetHelp(std::uint16_t context) { toolkit::State().HelpContext = context; }

// Needs BuildMenus to have run, since that is what puts the scheme's colours into the toolkit
// state.
void UseScreenColours() {
    const toolkit::ToolkitState& s = toolkit::State();
    console::SetForeground(s.ScreenFg);
    console::SetBackground(s.ScreenBg);
}

std::string MemoryText() { return rts::DecimalText(static_cast<std::int64_t>(rts::MemAvail())); }

// The text is 74 characters long, so on 80 columns the clear after it paints the rest of the row
// in the status background. The screen colours are set again last, so that later output does not
// come out in the status colours.
void WriteStatusLine() {
    const toolkit::ToolkitState& s = toolkit::State();
    console::MoveTo(1, console::ScreenHeight);
    console::SetForeground(s.StatusFg);
    console::SetBackground(s.StatusBg);
    console::WriteText(StatusLine);
    console::ClearToEndOfLine();
    UseScreenColours();
}

// The value text of the pull-down's item, as the main loop writes it.
void SetValueText(toolkit::MenuRec& menu, std::uint8_t item, std::string_view text) {
    (*menu.Values)[item - 1].Text = text.substr(0, toolkit::ValueColumnWidth);
}

// Opens the pull-down, serves one choice per pass and closes it after Esc or
// F10 in it, or when an action was left with F10.
void ServePullDown(toolkit::MenuRec& menu, void (*beginPass)(), void (*act)(std::uint8_t choice)) {
    toolkit::OpenMenu(menu);
    std::uint8_t choice = 0;
    do {
        // Runs again before every choice because the action just served may have left its own help
        // context behind.
        beginPass();
        choice = toolkit::SelectFromMenu(menu);
        // Also called with 0 when the menu was left without a choice, so an act callback must
        // accept 0: Execute returns at once, the others fall into their default case.
        act(choice);
    } while (choice != 0 && !toolkit::State().BackToBar);
    toolkit::CloseMenu(menu);
}

void BeginExecutePass() { SetHelp(HelpExecute); }

void Execute(std::uint8_t choice) {
    // In the order of ExecMenu's items in BuildMenus; an item added there needs its procedure
    // here, or choice - 1 runs past the end.
    static constexpr void (*procedures[])() = {UserProc1, UserProc2, UserProc3, UserProc4};
    if (choice == 0) return;
    ShellData& d = Shell();
    SetHelp(static_cast<std::uint16_t>(HelpExecuteItems + choice));
    if (toolkit::Confirm(d.ConfirmMenu, d.AutoConfirm)) procedures[choice - 1]();
}

void BeginFileSelectPass() {
    // Reports what the pass before left behind: EditFilePath only sets the code, and the message
    // appears here, before the menu is refreshed and the next choice taken.
    if (toolkit::State().ErrorCode != toolkit::NoError) toolkit::ShowError();
    SetHelp(HelpFileSelect);
    toolkit::RefreshMenu(Shell().FileMenu);
}

// Colour c - 1 from the colour list, offering its first count colours; 0
// when the list was left without a choice.
std::uint8_t PickColour(std::uint16_t count) {
    toolkit::PickList& list = Shell().ColourList;
    list.Count = count;
    toolkit::OpenPickList(list);
    const std::uint8_t c = toolkit::SelectFromPickList(list);
    toolkit::ClosePickList(list);
    // Both colour items share this list, so the full count is put back for its next user, also
    // when nothing was chosen.
    list.Count = AllColours;
    return c;
}

// Edits the File Path, typed the DOS way or the Linux way, and keeps it only
// when it names a directory that can be made current; the start directory is
// current again afterwards.
void EditFilePath(std::uint8_t item) {
    ShellData& d = Shell();
    toolkit::ValueEntry& entry = (*d.FileMenu.Values)[item - 1];
    // Both forms are kept because they differ: FilePath holds the whole path, the entry's text
    // only what fits the value column.
    d.OldPath = d.FilePath;
    d.OldPathText = entry.Text;
    toolkit::EditMenuField(d.FileMenu, d.EntryStatus, &d.FilePath);
    if (d.EntryStatus == toolkit::EntryAccepted) {
        d.FilePath = toolkit::TypedPathToDos(d.FilePath.view());
        SetValueText(d.FileMenu, item, d.FilePath.view());
    }
    // Changing to the directory is the test itself. It is made whether or not the entry was
    // accepted, and a failure puts back the old path together with its text, so the two stay in
    // step.
    if (dos::ChangeDirectory(d.FilePath) != dos::DosError::None) {
        toolkit::State().ErrorCode = toolkit::PathNotFoundError;
        d.FilePath = d.OldPath;
        entry.Text = d.OldPathText;
    }
    // Nothing better can be done when the start directory has gone away.
    static_cast<void>(dos::ChangeDirectory(d.StartDir));
}

void FileSelect(std::uint8_t choice) {
    ShellData& d = Shell();
    toolkit::MenuRec& menu = d.FileMenu;
    switch (choice) {
        case 1:
            EditFilePath(choice);
            break;
        case 2:
            toolkit::EditMenuField(menu, d.EntryStatus, &d.SearchMask);
            break;
        case 3:
            // The value is rewritten from FileName whatever PickStatus says.
            toolkit::PickFile(d.FileName, d.SearchMask, d.FilePath, d.PickStatus);
            SetValueText(menu, choice, d.FileName);
            break;
        case 4:
        case 5:
            if (std::uint8_t c = PickColour(choice == 4 ? AllColours : BackgroundColours); c != 0) {
                (choice == 4 ? menu.ValueFg : menu.ValueBg) = static_cast<std::uint8_t>(c - 1);
                SetValueText(menu, choice, d.ColourList.Items[c - 1]);
            }
            break;
        default:
            break;
    }
}

void BeginDataEntryPass() {
    SetHelp(HelpDataEntry);
    toolkit::RefreshMenu(Shell().DataMenu);
}

void SetMask(std::uint8_t item) {
    ShellData& d = Shell();
    SetHelp(HelpSetMask);
    toolkit::OpenPickList(d.MaskList);
    if (std::uint8_t m = toolkit::SelectFromPickList(d.MaskList); m != 0) {
        SetValueText(d.DataMenu, item, d.MaskList.Items[m - 1]);
        // Masks has a filler at index 0, so it takes m itself while the list's items take m - 1:
        // for m = 3 the text is Items[2], "Only Even", and the mask Masks[3].
        d.DataMenu.Mask = d.Masks[m];
    }
    toolkit::ClosePickList(d.MaskList);
}

// The index counts from 1 and is changed in place, so the caller sees the new choice on return.
void Cycle(std::uint8_t item, const toolkit::ChoiceList& choices, std::uint8_t& index) {
    SetHelp(HelpChoices);
    toolkit::CycleChoice(choices, index);
    SetValueText(Shell().DataMenu, item, choices.Items[index - 1]);
}

void DataEntry(std::uint8_t choice) {
    ShellData& d = Shell();
    toolkit::MenuRec& menu = d.DataMenu;
    switch (choice) {
        case 1:
            SetMask(choice);
            break;
        case 2:
            toolkit::EditMenuField(menu, d.EntryStatus, &d.StringVar);
            break;
        case 3:
            toolkit::EditMenuField(menu, d.EntryStatus, &d.RealVar1);
            break;
        case 4:
            toolkit::EditMenuField(menu, d.EntryStatus, &d.RealVar2);
            break;
        case 5:
            toolkit::EditMenuField(menu, d.EntryStatus, &d.IntVar);
            break;
        case 6:
            toolkit::EditMenuField(menu, d.EntryStatus, &d.LongVar);
            break;
        case 7:
            Cycle(choice, d.AutoChoices, d.AutoIndex);
            // "On" stands first in AutoChoices, so index 1 means on. Execute hands this flag to
            // Confirm.
            d.AutoConfirm = d.AutoIndex == 1;
            break;
        case 8:
            SetHelp(HelpPickNum);
            toolkit::PickNumber(d.PickNum, d.SpecialNum, d.NumMenu);
            SetValueText(menu, choice, rts::DecimalText(d.PickNum));
            break;
        case 9:
            Cycle(choice, d.SwitchChoices, d.SwitchIndex);
            break;
        default:
            break;
    }
}

}  // namespace

void StartUp() {
    ShellData& d = Shell();
    toolkit::ToolkitState& s = toolkit::State();
    // Taken before anything can change the directory or the colours; QuitConfirm restores both,
    // and EditFilePath returns to this directory after each test.
    d.StartDir = dos::CurrentDirectory();
    d.StartAttr = console::GetAttribute();

    console::ClearWindow();
    console::WriteLine();
    console::WriteLine();
    console::WriteLine();
    console::WriteLine("Wendmark menu toolkit demonstration, by Orbelle Computing");
    console::WriteLine();
    console::WriteLine("Initial Memory Available = " + MemoryText());
    console::WriteText("Initializing Globals...");
    // The order matters: BuildMenus reads MaskIndex set here, and SetMenuValues reads both these
    // values and the lists BuildMenus fills.
    InitGlobals();
    console::WriteLine("Done");
    console::WriteText("Initializing Menus...");
    BuildMenus();
    SetMenuValues();
    console::WriteLine("Done");

    d.HelpPath = "";
    d.HelpFileName = toolkit::HelpFileName;
    s.HelpFileFound = toolkit::OpenHelpFile(d.HelpPath, d.HelpFileName);
    console::WriteLine(s.HelpFileFound ? "Help File Found" : "Help File NOT Found");
    // Lower than the first figure by what was taken from the heap in between, the save buffers of
    // the menus, lists and windows among it.
    console::WriteLine("Post Init Memory = " + MemoryText());

    toolkit::HideCursor();
    UseScreenColours();
    console::WriteText("Hit <Enter> to begin...");
    toolkit::WaitForEnter();

    console::ClearWindow();
    ShowWelcome();
    WriteStatusLine();
}

void ShowWelcome() {
    static constexpr std::string_view lines[] = {
        "",
        "                            Orbelle Computing      ",
        "",
        "                                 presents  ",
        "",
        "                        Wendmark",
        "                                Version 1.00",
        "",
        "  See readme.doc for general information",
        "  See kelvo.doc for programming information",
        "",
        "  Hit <enter> to use demo Shell",
    };
    ShellData& d = Shell();
    const std::uint8_t savedAttribute = console::GetAttribute();
    const rts::ShortString<SavedTitleLength> savedTitle = d.UserWindow.Title.view().substr(0, SavedTitleLength);
    d.UserWindow.Title = "Welcome!";
    toolkit::OpenWindow(d.UserWindow);
    // The twelve lines fit the window's height of 13, which leaves a row for the cursor after the
    // last WriteLine.
    for (std::string_view line : lines) console::WriteLine(line);
    toolkit::WaitForEnter();
    toolkit::CloseWindow(d.UserWindow);
    // UserWindow is only borrowed here, so its own title goes back for its next use.
    d.UserWindow.Title = savedTitle;
    console::SetAttribute(savedAttribute);
}

void MainLoop() {
    ShellData& d = Shell();
    toolkit::ToolkitState& s = toolkit::State();
    for (;;) {
        // Cleared on each round; a flag left over from F10 would close the next pull-down after a
        // single choice.
        s.BackToBar = false;
        SetHelp(HelpBar);
        switch (toolkit::SelectFromBar(1, d.MainBar)) {
            case 1:
                ServePullDown(d.ExecMenu, BeginExecutePass, Execute);
                break;
            case 2:
                ServePullDown(d.FileMenu, BeginFileSelectPass, FileSelect);
                break;
            case 3:
                ServePullDown(d.DataMenu, BeginDataEntryPass, DataEntry);
                break;
            case 4:
                // Comes back only when the question is declined, and the bar is then offered
                // again.
                QuitConfirm();
                break;
            default:
                break;
        }
    }
}

void QuitConfirm() {
    ShellData& d = Shell();
    toolkit::ToolkitState& s = toolkit::State();
    toolkit::BadBeep();
    const rts::ShortString<SavedTitleLength> savedTitle = d.ConfirmMenu.Title.view().substr(0, SavedTitleLength);
    d.ConfirmMenu.Title = "Quit?";
    // Passes false where Execute passes AutoConfirm, so the Auto Mode setting plays no part in
    // quitting. ConfirmMenu is shared with Execute, so a declined question must put the title
    // back.
    if (!toolkit::Confirm(d.ConfirmMenu, false)) {
        d.ConfirmMenu.Title = savedTitle;
        return;
    }
    if (s.HelpFileFound) toolkit::CloseHelpFile(s.OpenedHelpFile);
    // The program ends here whether or not the start directory still exists.
    static_cast<void>(dos::ChangeDirectory(d.StartDir));
    // Attribute and full-screen window come before the clear, so that the whole screen is cleared
    // in the colours the program started with.
    console::SetAttribute(d.StartAttr);
    console::SetWindow(1, 1, console::ScreenWidth, console::ScreenHeight);
    console::ClearWindow();
    rts::Halt(0);
}

}  // namespace demoshell
