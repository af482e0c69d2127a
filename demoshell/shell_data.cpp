#include "demoshell/shell_data.h"

#include <initializer_list>
#include <string_view>

#include "console/console.h"
#include "platform/dos/dos.h"
#include "platform/rts/heap.h"
#include "platform/rts/numbers.h"
#include "toolkit/state.h"

namespace demoshell {
namespace {

ShellData& Instance() {
    static ShellData data;
    return data;
}

// A save buffer for the rectangle from the program heap; never freed.
std::uint8_t* SaveBuffer(int x1, int y1, int x2, int y2) {
    void* p = nullptr;
    rts::GetMem(p, static_cast<std::uint16_t>(toolkit::SaveBufferSize(x1, y1, x2, y2)));
    return static_cast<std::uint8_t*>(p);
}

// One column of the scheme.
struct Scheme {
    std::uint8_t FrameBg, FrameFg, HighlightFg, ItemFg, DisabledFg, HighlightBg, NormalBg, NormalFg, ValueBg,
        ValueFg, EntryFg, EntryBg, ScreenFg, ScreenBg, StatusFg, StatusBg, CursorStart, CursorEnd;
};
constexpr Scheme MonochromeScheme{7, 0, 0, 15, 7, 7, 0, 7, 0, 15, 0, 7, 15, 0, 0, 7, 12, 13};
constexpr Scheme ColourScheme{5, 14, 15, 15, 0, 4, 3, 15, 0, 14, 14, 1, 15, 1, 0, 7, 7, 8};

void ApplyScheme(const Scheme& c) {
    toolkit::ToolkitState& s = toolkit::State();
    s.FrameBg = c.FrameBg;
    s.FrameFg = c.FrameFg;
    s.HighlightFg = c.HighlightFg;
    s.ItemFg = c.ItemFg;
    s.DisabledFg = c.DisabledFg;
    s.HighlightBg = c.HighlightBg;
    s.NormalBg = c.NormalBg;
    s.NormalFg = c.NormalFg;
    s.ValueBg = c.ValueBg;
    s.ValueFg = c.ValueFg;
    s.EntryFg = c.EntryFg;
    s.EntryBg = c.EntryBg;
    s.ScreenFg = c.ScreenFg;
    s.ScreenBg = c.ScreenBg;
    s.StatusFg = c.StatusFg;
    s.StatusBg = c.StatusBg;
    s.CursorStart = c.CursorStart;
    s.CursorEnd = c.CursorEnd;
}

// The frame and highlight colours menus and pick lists share.
template <typename Box>
void SetFrameColours(Box& box) {
    const toolkit::ToolkitState& s = toolkit::State();
    box.FrameBg = s.FrameBg;
    box.FrameFg = s.FrameFg;
    box.HighlightBg = s.HighlightBg;
    box.HighlightFg = s.HighlightFg;
}

void BuildMenu(toolkit::MenuRec& m, std::initializer_list<std::string_view> items, std::uint8_t left,
               std::uint8_t top, std::uint8_t width, std::uint8_t itemWidth, std::string_view title,
               toolkit::ValueColumn* values) {
    const toolkit::ToolkitState& s = toolkit::State();
    m = toolkit::MenuRec{};
    std::size_t i = 0;
    for (std::string_view item : items) m.Items[i++] = item;
    m.Count = static_cast<std::uint8_t>(items.size());
    m.Mask = "***********";
    m.Current = 1;
    m.Left = left;
    m.Top = top;
    m.Width = width;
    m.ItemWidth = itemWidth;
    m.Title = title;
    SetFrameColours(m);
    m.ItemFg = s.ItemFg;
    m.DisabledFg = s.DisabledFg;
    m.ItemBg = s.NormalBg;
    m.ValueBg = s.ValueBg;
    m.ValueFg = s.ValueFg;
    m.Values = values;
    m.SaveBuf = SaveBuffer(left, top, left + width + 1, top + m.Count + 1);
}

void BuildPickList(toolkit::PickList& list, std::initializer_list<std::string_view> items, std::uint8_t columns,
                   std::uint8_t top, std::uint8_t left, std::string_view title) {
    const toolkit::ToolkitState& s = toolkit::State();
    list = toolkit::PickList{};
    std::size_t i = 0;
    for (std::string_view item : items) list.Items[i++] = item;
    list.Columns = columns;
    list.Current = 1;
    list.Top = top;
    list.Left = left;
    list.Title = title;
    SetFrameColours(list);
    list.NormalBg = s.NormalBg;
    list.NormalFg = s.NormalFg;
    list.Count = static_cast<std::uint16_t>(items.size());
    // A list filled later (the file picker's) may grow to the largest count.
    toolkit::PickList largest = list;
    if (largest.Count == 0) largest.Count = toolkit::MaxPickItems;
    const toolkit::ScreenRect box = toolkit::PickListBox(largest);
    list.SaveBuf = SaveBuffer(box.x1, box.y1, box.x2, box.y2);
}

void BuildWindow(toolkit::WindowRec& w, std::uint8_t left, std::uint8_t top, std::uint8_t width,
                 std::uint8_t height, std::string_view title, std::uint8_t frameBg, std::uint8_t frameFg,
                 std::uint8_t textFg, std::uint8_t textBg) {
    w = toolkit::WindowRec{};
    w.Left = left;
    w.Top = top;
    w.Width = width;
    w.Height = height;
    w.Title = title;
    w.FrameBg = frameBg;
    w.FrameFg = frameFg;
    w.TextFg = textFg;
    w.TextBg = textBg;
    w.SaveBuf = SaveBuffer(left, top, left + width + 1, top + height + 1);
}

void SetEntry(toolkit::ValueEntry& e, std::string_view text, toolkit::FieldKind kind, std::uint8_t maxLen) {
    e.Text = text;
    e.Kind = kind;
    e.MaxLen = maxLen;
}

}  // namespace

ShellData& Shell() { return Instance(); }

void ResetShell() { Instance() = ShellData{}; }

void InitGlobals() {
    ShellData& d = Shell();
    d.HelpFileName = toolkit::HelpFileName;
    d.HelpPath = "";
    d.StringVar = "Orbelle";
    d.MaskIndex = 1;
    d.RealVar1 = -46.3;
    d.RealVar2 = 0.00012;
    d.IntVar = 400;
    d.LongVar = 94236;
    d.AutoIndex = 2;
    d.AutoConfirm = false;
    d.SpecialNum = 1000;
    d.PickNum = d.SpecialNum;
    d.SwitchIndex = 1;
    d.FgIndex = 14;
    d.BgIndex = 0;
    d.SearchMask = "*.*";
    d.FilePath = dos::CurrentDirectory();
    d.FileName = "";
    d.MyInteger = 79;

    toolkit::ToolkitState& s = toolkit::State();
    s.HelpContext = 1;
    s.ErrorCode = toolkit::NoError;
    s.ErrorMessages[toolkit::InvalidInputError] = "Invalid Input, Ignored";
    s.ErrorMessages[toolkit::PathNotFoundError] = "Path not Found, Ignored";
    s.ErrorMessages[toolkit::FileNotFoundError] = "File not found";
}

void BuildMenus() {
    ShellData& d = Shell();
    toolkit::ToolkitState& s = toolkit::State();
    ApplyScheme(console::DisplayKind() == console::Display::Monochrome ? MonochromeScheme : ColourScheme);

    d.Masks = {"", "* * * * * *", "***********", " * * * * * ", "*****      ", "     ******"};

    BuildMenu(d.ExecMenu, {"User 1 ", "User 2 ", "Good Beep ", "Bad Beep "}, 1, 2, 14, 14, "", nullptr);
    BuildMenu(d.DataMenu,
              {"Set Mask", "String Var", "Real Var #1", "Real Var #2", "Int Var", "LongInt", "Auto Mode",
               "Pick Num", "Switch Var"},
              1, 2, 28, 14, "Bullet-Proof Entry", &d.DataValues);
    d.DataMenu.Mask = d.Masks[d.MaskIndex];
    BuildMenu(d.NumMenu, {"64", "128", "256", "512", "1024", "2048", "4096", "Set Special"}, 1, 13, 20, 12, "",
              &d.NumValues);
    BuildMenu(d.FileMenu, {"File Path", "Search Mask", "Get File", "Fg Color", "Bg Color"}, 1, 2, 28, 14,
              "File Pick-List Example", &d.FileValues);
    BuildMenu(d.ConfirmMenu, {"Confirm ", "Cancel ", ""}, 57, 5, 14, 14, "", nullptr);
    d.ConfirmMenu.Mask = "** *****";
    d.ConfirmMenu.FrameFg = static_cast<std::uint8_t>(s.FrameFg + console::Blink);

    d.MainBar = toolkit::BarRec{};
    d.MainBar.Items = {"Execute", "File Select", "Data Entry", "Quit"};
    d.MainBar.Count = 4;
    d.MainBar.Current = 1;

    d.AutoChoices = {{"On", "Off"}, 2};
    d.SwitchChoices = {{"Real", "Integer", "String"}, 3};

    BuildPickList(d.MaskList, {"Only Odd", "Full Mask", "Only Even", "First Half", "Last Half"}, 4, 13, 13,
                  "Set Menu Mask");
    BuildPickList(d.ColourList,
                  {"Black", "Blue", "Green", "Cyan", "Red", "Magenta", "Brown", "LightGray", "DarkGray", "LightBlue",
                   "LightGreen", "LightCyan", "LightRed", "LightMagenta", "Yellow", "White"},
                  4, 13, 1, "Choose Color");
    BuildPickList(s.DirList, {}, 5, 13, 1, "Directory");

    BuildWindow(d.UserWindow, 5, 6, 70, 13, "User Input", s.FrameBg, s.FrameFg, s.ItemFg, s.HighlightBg);
    d.UserWindow.FieldFg = s.ValueFg;
    d.UserWindow.FieldBg = s.ValueBg;
    BuildWindow(s.EntryWindow, 5, 13, 70, 1, "User Input", s.FrameBg, s.FrameFg, s.NormalFg, s.NormalBg);
    s.EntryWindow.FieldFg = s.EntryFg;
    s.EntryWindow.FieldBg = s.EntryBg;
    BuildWindow(s.HelpWindow, 5, 5, 70, 6, "Help on Current Choices", console::Magenta, console::Yellow,
                console::White, console::Red);
    BuildWindow(s.ErrorWindow, 5, 10, 70, 5, "Error!  <esc> to resume", console::Black, console::Yellow,
                console::White, console::Red);
}

void SetMenuValues() {
    ShellData& d = Shell();
    for (int i = 0; i < 8; ++i) SetEntry(d.NumValues[i], "", toolkit::StringField, 6);
    SetEntry(d.NumValues[7], rts::DecimalText(d.SpecialNum), toolkit::LongIntField, 6);

    for (int i = 0; i < 5; ++i) SetEntry(d.FileValues[i], "", toolkit::StringField, 12);
    SetEntry(d.FileValues[0], d.FilePath.view().substr(0, toolkit::ValueColumnWidth), toolkit::StringField, 50);
    d.FileValues[1].Text = d.SearchMask;
    d.FileValues[2].Text = d.FileName;
    d.FileValues[3].Text = d.ColourList.Items[d.FgIndex];
    d.FileValues[4].Text = d.ColourList.Items[d.BgIndex];

    toolkit::ValueColumn& v = d.DataValues;
    SetEntry(v[0], d.MaskList.Items[d.MaskIndex - 1], toolkit::StringField, 12);
    SetEntry(v[1], d.StringVar.view().substr(0, toolkit::ValueColumnWidth), toolkit::StringField, 12);
    SetEntry(v[2], toolkit::FormatReal(d.RealVar1, 12, 2), toolkit::RealField, 12);
    SetEntry(v[3], toolkit::FormatReal(d.RealVar2, 12, 2), toolkit::RealField, 12);
    SetEntry(v[4], rts::DecimalText(d.IntVar), toolkit::IntegerField, 6);
    SetEntry(v[5], rts::DecimalText(d.LongVar), toolkit::LongIntField, 12);
    SetEntry(v[6], d.AutoChoices.Items[d.AutoIndex - 1], toolkit::IntegerField, 12);
    SetEntry(v[7], rts::DecimalText(d.PickNum), toolkit::LongIntField, 12);
    SetEntry(v[8], d.SwitchChoices.Items[d.SwitchIndex - 1], toolkit::IntegerField, 12);
}

}  // namespace demoshell
