// A first program on the menu toolkit: a menu bar, a pull-down whose value
// column edits an integer and a string, a pick list of colours, and help on
// F1 from a help file. Built with CMake (CMakeLists.txt beside this file) or
// through pkg-config:
//   c++ -std=c++20 main.cpp $(pkg-config --cflags --libs dossuite) -o menu_example
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"
#include "platform/rts/short_string.h"
#include "toolkit/beeps.h"
#include "toolkit/boxes.h"
#include "toolkit/field_entry.h"
#include "toolkit/help_file.h"
#include "toolkit/help_location.h"
#include "toolkit/menus.h"
#include "toolkit/pick_list.h"
#include "toolkit/state.h"

namespace {

constexpr std::string_view HelpFileName = "example.hlp";

// Help numbers: F1 shows record HelpContext of the help file.
enum HelpNumber : std::uint16_t {
    HelpBar = 1,
    HelpSettings = 2,  // two pages: record 2 goes on in record 4
    HelpColours = 3,
    HelpSettingsMore = 4,
};

enum BarItem : std::uint8_t { BarSettings = 1, BarColour = 2, BarQuit = 3 };
enum SettingsItem : std::uint8_t { ItemCopies = 1, ItemTitle = 2 };

constexpr std::string_view ColourNames[] = {"Black", "Blue", "Green", "Cyan", "Red", "Magenta", "Brown", "LightGray"};

// Every record and buffer the toolkit works on belongs to the program: made
// once at start-up, kept until the end.
struct Program {
    toolkit::BarRec bar;
    toolkit::MenuRec settings;  // the pull-down, with a value column
    toolkit::ValueColumn settingValues;
    toolkit::PickList colours;
    toolkit::MenuRec quit;  // the confirmation
    std::vector<std::vector<std::uint8_t>> saveBuffers;
    rts::ShortString<31> helpPath;  // where the help file was found

    // The variables the pull-down edits, and the colour picked.
    std::int16_t copies = 2;
    rts::ShortString<12> title = "Report";
    std::uint8_t paper = console::Blue;

    // A save buffer for a box covering (x1, y1)-(x2, y2).
    std::uint8_t* SaveBuffer(int x1, int y1, int x2, int y2) {
        return saveBuffers.emplace_back(toolkit::SaveBufferSize(x1, y1, x2, y2)).data();
    }
};

toolkit::HelpRecord Page(std::uint16_t next, std::string_view l1, std::string_view l2 = "", std::string_view l3 = "",
                         std::string_view l4 = "") {
    toolkit::HelpRecord page;
    page.Next = next;
    page.Lines = {toolkit::HelpLine(l1), toolkit::HelpLine(l2), toolkit::HelpLine(l3), toolkit::HelpLine(l4)};
    return page;
}

// The help file this program reads. A program would ship it; the example
// writes it into the current directory so that it runs anywhere.
void WriteHelpPages() {
    const std::vector<toolkit::HelpRecord> pages = {
        Page(0, "70", "4", "5"),  // record 0 describes the file: line width, lines per page
        Page(0, "The menu bar: Left and Right move, Enter opens the item.",
             "Settings edits the number of copies and the title,",
             "Colour picks the colour of the panel, Quit ends the program."),
        Page(HelpSettingsMore, "Settings: Up and Down move, Enter edits the value beside the item.",
             "Type the new value and press Enter; Esc keeps the old one.",
             "A value that is not a number of copies is refused with a message."),
        Page(0, "Colour: the arrows move, Enter picks the colour of the panel,", "Esc leaves it as it was."),
        Page(0, "Copies holds a whole number from -32768 to 32767;",
             "Title holds up to 12 characters, upper-cased as they are typed."),
    };
    // Without the file the toolkit asks for its directory at start-up.
    static_cast<void>(toolkit::WriteHelpFile(HelpFileName, pages));
}

void SetUpToolkit(Program& p) {
    toolkit::ToolkitState& s = toolkit::State();
    s.FrameBg = console::Cyan;
    s.FrameFg = console::Black;
    s.ItemFg = console::Black;
    s.DisabledFg = console::DarkGray;
    s.HighlightBg = console::Black;
    s.HighlightFg = console::White;
    s.NormalBg = console::Cyan;
    s.NormalFg = console::Black;
    s.ValueBg = console::Black;
    s.ValueFg = console::Yellow;
    s.EntryFg = console::Yellow;
    s.EntryBg = console::Blue;
    s.CursorStart = 7;
    s.CursorEnd = 8;
    s.ErrorMessages[toolkit::InvalidInputError] = "Invalid Input, Ignored";

    auto window = [&](toolkit::WindowRec& w, std::uint8_t left, std::uint8_t top, std::uint8_t width,
                      std::uint8_t height, std::string_view title, std::uint8_t textFg, std::uint8_t textBg) {
        w.Left = left;
        w.Top = top;
        w.Width = width;
        w.Height = height;
        w.Title = title;
        w.FrameFg = console::Yellow;
        w.FrameBg = textBg;
        w.TextFg = textFg;
        w.TextBg = textBg;
        w.SaveBuf = p.SaveBuffer(left, top, left + width + 1, top + height + 1);
    };
    window(s.HelpWindow, 5, 5, 70, 6, "Help", console::White, console::Magenta);
    window(s.ErrorWindow, 5, 10, 70, 5, "Error!  <esc> to resume", console::White, console::Red);
    window(s.EntryWindow, 5, 13, 70, 1, "Entry", console::White, console::Blue);
}

void BuildMenus(Program& p) {
    const toolkit::ToolkitState& s = toolkit::State();
    p.bar.Items = {"Settings", "Colour", "Quit"};
    p.bar.Count = 3;

    auto menu = [&](toolkit::MenuRec& m, std::initializer_list<std::string_view> items, std::uint8_t left,
                    std::uint8_t width, std::uint8_t itemWidth, toolkit::ValueColumn* values) {
        std::size_t i = 0;
        for (std::string_view item : items) m.Items[i++] = item;
        m.Count = static_cast<std::uint8_t>(items.size());
        m.Mask = "***********";
        m.Left = left;
        m.Top = 2;
        m.Width = width;
        m.ItemWidth = itemWidth;
        m.FrameBg = s.FrameBg;
        m.FrameFg = s.FrameFg;
        m.ItemFg = s.ItemFg;
        m.DisabledFg = s.DisabledFg;
        m.HighlightBg = s.HighlightBg;
        m.HighlightFg = s.HighlightFg;
        m.ItemBg = s.NormalBg;
        m.ValueBg = s.ValueBg;
        m.ValueFg = s.ValueFg;
        m.Values = values;
        m.SaveBuf = p.SaveBuffer(m.Left, m.Top, m.Left + m.Width + 1, m.Top + m.Count + 1);
    };
    menu(p.settings, {"Copies", "Title"}, 1, 24, 8, &p.settingValues);
    p.settings.Title = "Settings";
    // Each line of the value column: the text shown, the kind of variable the
    // item edits and the longest text typed for it.
    auto value = [&](SettingsItem item, std::string_view text, toolkit::FieldKind kind, std::uint8_t maxLen) {
        toolkit::ValueEntry& entry = p.settingValues[item - 1];
        entry.Text = text;
        entry.Kind = kind;
        entry.MaxLen = maxLen;
    };
    value(ItemCopies, std::to_string(p.copies), toolkit::IntegerField, 6);
    value(ItemTitle, p.title.view(), toolkit::StringField, 12);
    menu(p.quit, {"Quit", "Stay"}, 27, 6, 6, nullptr);
    p.quit.Title = "Quit?";

    toolkit::PickList& list = p.colours;
    for (std::string_view name : ColourNames) list.Items[list.Count++] = name;
    list.Columns = 4;
    list.Top = 2;
    list.Left = 14;
    list.Title = "Colour";
    list.FrameBg = s.FrameBg;
    list.FrameFg = s.FrameFg;
    list.HighlightBg = s.HighlightBg;
    list.HighlightFg = s.HighlightFg;
    list.NormalBg = s.NormalBg;
    list.NormalFg = s.NormalFg;
    const toolkit::ScreenRect box = toolkit::PickListBox(list);
    list.SaveBuf = p.SaveBuffer(box.x1, box.y1, box.x2, box.y2);
}

// The screen under the boxes: the panel that shows the settings, and the
// status line.
void DrawScreen(const Program& p) {
    console::SetWindow(1, 2, console::ScreenWidth, console::ScreenHeight - 1);
    console::SetAttribute(console::MakeAttribute(console::White, p.paper));
    console::ClearWindow();
    console::MoveTo(30, 10);
    console::WriteText("Title:  " + p.title.str());
    console::MoveTo(30, 11);
    console::WriteText("Copies: " + std::to_string(p.copies));
    console::MoveTo(30, 12);
    console::WriteText("Colour: " + std::string(ColourNames[p.paper]));
    console::SetWindow(1, 1, console::ScreenWidth, console::ScreenHeight);
    console::MoveTo(1, console::ScreenHeight);
    console::SetAttribute(console::MakeAttribute(console::Black, console::LightGray));
    console::WriteText(" F1 Help    Enter Choose    Esc Back");
    console::ClearToEndOfLine();
}

void ServeSettings(Program& p) {
    toolkit::ToolkitState& s = toolkit::State();
    toolkit::OpenMenu(p.settings);
    for (;;) {
        s.HelpContext = HelpSettings;
        toolkit::RefreshMenu(p.settings);
        const std::uint8_t item = toolkit::SelectFromMenu(p.settings);
        if (item == 0) break;
        std::uint16_t status = 0;
        if (item == ItemCopies) toolkit::EditMenuField(p.settings, status, &p.copies);
        if (item == ItemTitle) toolkit::EditMenuField(p.settings, status, &p.title);
    }
    toolkit::CloseMenu(p.settings);
}

void PickColour(Program& p) {
    toolkit::State().HelpContext = HelpColours;
    p.colours.Current = static_cast<std::uint8_t>(p.paper + 1);
    toolkit::OpenPickList(p.colours);
    const std::uint8_t chosen = toolkit::SelectFromPickList(p.colours);
    toolkit::ClosePickList(p.colours);
    if (chosen != 0) p.paper = static_cast<std::uint8_t>(chosen - 1);
}

}  // namespace

int main() {
    console::StartTerminal();
    static Program p;  // lives to the end of the run, as the toolkit expects
    const std::uint8_t startAttribute = console::GetAttribute();
    toolkit::ToolkitState& s = toolkit::State();
    SetUpToolkit(p);
    BuildMenus(p);
    WriteHelpPages();
    s.HelpFileFound = toolkit::OpenHelpFile(p.helpPath, HelpFileName);
    toolkit::HideCursor();

    for (;;) {
        DrawScreen(p);
        // An error left by the last pass (such as help beyond the file) is shown now.
        if (s.ErrorCode != toolkit::NoError) toolkit::ShowError();
        s.HelpContext = HelpBar;
        s.BackToBar = false;
        const std::uint8_t choice = toolkit::SelectFromBar(1, p.bar);
        if (choice == BarSettings) ServeSettings(p);
        if (choice == BarColour) PickColour(p);
        if (choice == BarQuit && toolkit::Confirm(p.quit, false)) break;
    }

    if (s.HelpFileFound) toolkit::CloseHelpFile(s.OpenedHelpFile);
    console::SetAttribute(startAttribute);
    console::ClearWindow();
    return 0;
}
