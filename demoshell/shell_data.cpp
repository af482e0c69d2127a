/*
 * Owns the shell's one ShellData and fills it, along with the parts of the toolkit state the demo
 * uses. InitGlobals sets the plain values, BuildMenus copies a colour scheme into the toolkit
 * state and lays out the menus, lists and windows from it, and SetMenuValues writes the texts of
 * the value columns. They must run in that order, since each reads what the earlier ones set. The
 * Build helpers reset a record, fill it and give it a save buffer sized from its final place.
 */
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

// Built on the first call and the same object ever after, so references to it stay valid for the
// whole run.
ShellData& Instance() {
    static ShellData data;
    return data;
}

// A save buffer for the rectangle from the program heap; never freed.
std::uint8_t* SaveBuffer(int x1, int y1, int x2, int y2) {
    void* p = nullptr;
    // The size is cut to 16 bits, so a rectangle's buffer has to stay below 65536 bytes.
    rts::GetMem(p, static_cast<std::uint16_t>(toolkit::SaveBufferSize(x1, y1, x2, y2)));
    return static_cast<std::uint8_t*>(p);
}

// One column of the scheme.
struct Scheme {
    // Designated initializers must follow the declaration order, so moving a field here means
    // moving it in both schemes below.
    std::uint8_t FrameBg, FrameFg, HighlightFg, ItemFg, DisabledFg, HighlightBg, NormalBg, NormalFg, ValueBg,
        ValueFg, EntryFg, EntryBg, ScreenFg, ScreenBg, StatusFg, StatusBg, CursorStart, CursorEnd;
};

// Keeps to black, light gray and white. The highlight is therefore shown by reversal: black on
// light gray, against white on black for an ordinary item.
constexpr Scheme MonochromeScheme{
    .FrameBg = console::LightGray,
    .FrameFg = console::Black,
    .HighlightFg = console::Black,
    .ItemFg = console::White,
    .DisabledFg = console::LightGray,
    .HighlightBg = console::LightGray,
    .NormalBg = console::Black,
    .NormalFg = console::LightGray,
    .ValueBg = console::Black,
    .ValueFg = console::White,
    .EntryFg = console::Black,
    .EntryBg = console::LightGray,
    .ScreenFg = console::White,
    .ScreenBg = console::Black,
    .StatusFg = console::Black,
    .StatusBg = console::LightGray,
    .CursorStart = 12,
    .CursorEnd = 13,
};

constexpr Scheme ColourScheme{
    .FrameBg = console::Magenta,
    .FrameFg = console::Yellow,
    .HighlightFg = console::White,
    .ItemFg = console::White,
    .DisabledFg = console::Black,
    .HighlightBg = console::Red,
    .NormalBg = console::Cyan,
    .NormalFg = console::White,
    .ValueBg = console::Black,
    .ValueFg = console::Yellow,
    .EntryFg = console::Yellow,
    .EntryBg = console::Blue,
    .ScreenFg = console::White,
    .ScreenBg = console::Blue,
    .StatusFg = console::Black,
    .StatusBg = console::LightGray,
    .CursorStart = 7,
    .CursorEnd = 8,
};

// The Build helpers copy these colours by value, so a scheme applied after them would not reach
// the menus, lists and windows already built.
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
    // A template because MenuRec and PickList are separate types that merely have these four
    // fields in common.
    const toolkit::ToolkitState& s = toolkit::State();
    box.FrameBg = s.FrameBg;
    box.FrameFg = s.FrameFg;
    box.HighlightBg = s.HighlightBg;
    box.HighlightFg = s.HighlightFg;
}

// Where a pull-down stands and how wide it is.
struct MenuPlace {
    std::uint8_t Left, Top, Width, ItemWidth;
    std::string_view Title;
};

// Meant to run once for each menu, as every call takes a new save buffer. Items are copied without
// a bounds check, so the list must fit the Items array. Values is null for a menu without a value
// column.
void BuildMenu(toolkit::MenuRec& m, std::initializer_list<std::string_view> items, const MenuPlace& place,
               toolkit::ValueColumn* values) {
    const toolkit::ToolkitState& s = toolkit::State();
    m = toolkit::MenuRec{};
    std::size_t i = 0;
    for (std::string_view item : items) m.Items[i++] = item;
    m.Count = static_cast<std::uint8_t>(items.size());
    // Every place starred to begin with; BuildMenus replaces the mask of DataMenu and ConfirmMenu
    // after this call.
    m.Mask = "***********";
    m.Current = 1;
    m.Left = place.Left;
    m.Top = place.Top;
    m.Width = place.Width;
    m.ItemWidth = place.ItemWidth;
    m.Title = place.Title;
    SetFrameColours(m);
    m.ItemFg = s.ItemFg;
    m.DisabledFg = s.DisabledFg;
    m.ItemBg = s.NormalBg;
    m.ValueBg = s.ValueBg;
    m.ValueFg = s.ValueFg;
    m.Values = values;
    // The frame adds a column on each side and a row above and below. ExecMenu, at column 1 and
    // row 2 with width 14 and four items, needs columns 1 to 16 and rows 2 to 7. Place and Count
    // must be set before this line.
    m.SaveBuf = SaveBuffer(m.Left, m.Top, m.Left + m.Width + 1, m.Top + m.Count + 1);
}

// Where a pick list stands and how many columns it has.
struct PickListPlace {
    std::uint8_t Columns, Top, Left;
    std::string_view Title;
};

void BuildPickList(toolkit::PickList& list, std::initializer_list<std::string_view> items, const PickListPlace& place) {
    const toolkit::ToolkitState& s = toolkit::State();
    list = toolkit::PickList{};
    std::size_t i = 0;
    for (std::string_view item : items) list.Items[i++] = item;
    list.Columns = place.Columns;
    list.Current = 1;
    list.Top = place.Top;
    list.Left = place.Left;
    list.Title = place.Title;
    SetFrameColours(list);
    list.NormalBg = s.NormalBg;
    list.NormalFg = s.NormalFg;
    // Set before the copy below is taken, since the copy's count decides the size of the buffer.
    list.Count = static_cast<std::uint16_t>(items.size());
    // A list filled later (the file picker's) may grow to the largest count.
    toolkit::PickList largest = list;
    // Only the copy is enlarged. DirList, built with no items, keeps its count of 0 but gets a
    // buffer for a box of MaxPickItems.
    if (largest.Count == 0) largest.Count = toolkit::MaxPickItems;
    const toolkit::ScreenRect box = toolkit::PickListBox(largest);
    // ColourList is measured with its 16 colours, and PickColour never raises its count above
    // that.
    list.SaveBuf = SaveBuffer(box.x1, box.y1, box.x2, box.y2);
}

// A window's place, title and colours.
struct WindowLook {
    std::uint8_t Left, Top, Width, Height;
    std::string_view Title;
    std::uint8_t FrameBg, FrameFg, TextFg, TextBg;
};

// Leaves the field colours at their defaults. A window that needs them gets them after this call,
// because the reset below would wipe anything set earlier.
void BuildWindow(toolkit::WindowRec& w, const WindowLook& look) {
    w = toolkit::WindowRec{};
    w.Left = look.Left;
    w.Top = look.Top;
    w.Width = look.Width;
    w.Height = look.Height;
    w.Title = look.Title;
    w.FrameBg = look.FrameBg;
    w.FrameFg = look.FrameFg;
    w.TextFg = look.TextFg;
    w.TextBg = look.TextBg;
    // The same frame allowance as for menus: UserWindow, at column 5 and row 6, 70 wide and 13
    // high, covers columns 5 to 76 and rows 6 to 20.
    w.SaveBuf = SaveBuffer(w.Left, w.Top, w.Left + w.Width + 1, w.Top + w.Height + 1);
}

// MaxLen is set apart from the text's length: the File Path entry shows a shortened text but has a
// MaxLen of 50.
void SetEntry(toolkit::ValueEntry& e, std::string_view text, toolkit::FieldKind kind, std::uint8_t maxLen) {
    e.Text = text;
    e.Kind = kind;
    e.MaxLen = maxLen;
}

}  // namespace

ShellData& Shell() { return Instance(); }

// Assigns to the existing object, so references from Shell() remain good, but its menus are empty
// until the three set-up calls run again. The toolkit state is not touched.
void ResetShell() { Instance() = ShellData{}; }

void InitGlobals() {
    ShellData& d = Shell();
    d.HelpFileName = toolkit::HelpFileName;
    d.HelpPath = "";
    d.StringVar = "Orbelle";
    // Counts from 1, like AutoIndex and SwitchIndex, whereas FgIndex and BgIndex count from 0.
    d.MaskIndex = 1;
    d.RealVar1 = -46.3;
    d.RealVar2 = 0.00012;
    d.IntVar = 400;
    d.LongVar = 94236;
    // Must agree with AutoConfirm below: 2 is "Off", and DataEntry sets the flag only for index 1.
    d.AutoIndex = 2;
    d.AutoConfirm = false;
    d.SpecialNum = 1000;
    d.PickNum = d.SpecialNum;
    d.SwitchIndex = 1;
    // Items[14] of the colour list is "Yellow" and Items[0] is "Black", the value colours of
    // ColourScheme.
    d.FgIndex = 14;
    d.BgIndex = 0;
    d.SearchMask = "*.*";
    d.FilePath = dos::CurrentDirectory();
    d.FileName = "";
    d.MyInteger = 79;

    toolkit::ToolkitState& s = toolkit::State();
    s.HelpContext = 1;
    s.ErrorCode = toolkit::NoError;
    // Indexed by the error code itself, so a new code needs its text here.
    s.ErrorMessages[toolkit::InvalidInputError] = "Invalid Input, Ignored";
    s.ErrorMessages[toolkit::PathNotFoundError] = "Path not Found, Ignored";
    s.ErrorMessages[toolkit::FileNotFoundError] = "File not found";
}

void BuildMenus() {
    ShellData& d = Shell();
    toolkit::ToolkitState& s = toolkit::State();
    // Comes first because the helpers below copy their colours from the state. Any display other
    // than monochrome gets the colour scheme.
    ApplyScheme(console::DisplayKind() == console::Display::Monochrome ? MonochromeScheme : ColourScheme);

    // The filler in front lets a pick-list position serve directly as the index. Entries 1 to 5
    // must keep the order of MaskList's items: "First Half", the fourth, goes with the stars in
    // the first five places.
    d.Masks = {"", "* * * * * *", "***********", " * * * * * ", "*****      ", "     ******"};

    BuildMenu(d.ExecMenu, {"User 1 ", "User 2 ", "Good Beep ", "Bad Beep "},
              {.Left = 1, .Top = 2, .Width = 14, .ItemWidth = 14, .Title = ""}, nullptr);
    BuildMenu(d.DataMenu,
              {"Set Mask", "String Var", "Real Var #1", "Real Var #2", "Int Var", "LongInt", "Auto Mode", "Pick Num",
               "Switch Var"},
              {.Left = 1, .Top = 2, .Width = 28, .ItemWidth = 14, .Title = "Bullet-Proof Entry"}, &d.DataValues);
    // With MaskIndex 1 this is "* * * * * *", which stars items 1, 3, 5, 7 and 9, from Set Mask to
    // Switch Var.
    d.DataMenu.Mask = d.Masks[d.MaskIndex];
    BuildMenu(d.NumMenu, {"64", "128", "256", "512", "1024", "2048", "4096", "Set Special"},
              {.Left = 1, .Top = 13, .Width = 20, .ItemWidth = 12, .Title = ""}, &d.NumValues);
    BuildMenu(d.FileMenu, {"File Path", "Search Mask", "Get File", "Fg Color", "Bg Color"},
              {.Left = 1, .Top = 2, .Width = 28, .ItemWidth = 14, .Title = "File Pick-List Example"}, &d.FileValues);
    BuildMenu(d.ConfirmMenu, {"Confirm ", "Cancel ", ""},
              {.Left = 57, .Top = 5, .Width = 14, .ItemWidth = 14, .Title = ""}, nullptr);
    // The blank in third place falls on the menu's empty third item.
    d.ConfirmMenu.Mask = "** *****";
    // Set after BuildMenu, which gives the menu the plain frame colour.
    d.ConfirmMenu.FrameFg = static_cast<std::uint8_t>(s.FrameFg + console::Blink);

    d.MainBar = toolkit::BarRec{};
    // MainLoop switches on the position in this bar, so the order here and its cases must change
    // together.
    d.MainBar.Items = {"Execute", "File Select", "Data Entry", "Quit"};
    d.MainBar.Count = 4;
    d.MainBar.Current = 1;

    // "On" has to stay first, as DataEntry takes index 1 for on.
    d.AutoChoices = {{"On", "Off"}, 2};
    d.SwitchChoices = {{"Real", "Integer", "String"}, 3};

    BuildPickList(d.MaskList, {"Only Odd", "Full Mask", "Only Even", "First Half", "Last Half"},
                  {.Columns = 4, .Top = 13, .Left = 13, .Title = "Set Menu Mask"});
    // In the order of the colour numbers, which is what lets a position minus 1 be used as the
    // colour. The first eight are those offered for the background.
    BuildPickList(d.ColourList,
                  {"Black", "Blue", "Green", "Cyan", "Red", "Magenta", "Brown", "LightGray", "DarkGray", "LightBlue",
                   "LightGreen", "LightCyan", "LightRed", "LightMagenta", "Yellow", "White"},
                  {.Columns = 4, .Top = 13, .Left = 1, .Title = "Choose Color"});
    BuildPickList(s.DirList, {}, {.Columns = 5, .Top = 13, .Left = 1, .Title = "Directory"});

    BuildWindow(d.UserWindow, {.Left = 5,
                               .Top = 6,
                               .Width = 70,
                               .Height = 13,
                               .Title = "User Input",
                               .FrameBg = s.FrameBg,
                               .FrameFg = s.FrameFg,
                               .TextFg = s.ItemFg,
                               .TextBg = s.HighlightBg});
    d.UserWindow.FieldFg = s.ValueFg;
    d.UserWindow.FieldBg = s.ValueBg;
    BuildWindow(s.EntryWindow, {.Left = 5,
                                .Top = 13,
                                .Width = 70,
                                .Height = 1,
                                .Title = "User Input",
                                .FrameBg = s.FrameBg,
                                .FrameFg = s.FrameFg,
                                .TextFg = s.NormalFg,
                                .TextBg = s.NormalBg});
    s.EntryWindow.FieldFg = s.EntryFg;
    s.EntryWindow.FieldBg = s.EntryBg;
    // This window and the error window take fixed colours, so the chosen scheme does not change
    // them.
    BuildWindow(s.HelpWindow, {.Left = 5,
                               .Top = 5,
                               .Width = 70,
                               .Height = 6,
                               .Title = "Help on Current Choices",
                               .FrameBg = console::Magenta,
                               .FrameFg = console::Yellow,
                               .TextFg = console::White,
                               .TextBg = console::Red});
    BuildWindow(s.ErrorWindow, {.Left = 5,
                                .Top = 10,
                                .Width = 70,
                                .Height = 5,
                                .Title = "Error!  <esc> to resume",
                                .FrameBg = console::Black,
                                .FrameFg = console::Yellow,
                                .TextFg = console::White,
                                .TextBg = console::Red});
}

void SetMenuValues() {
    ShellData& d = Shell();
    // All eight are blanked first, then the last one, "Set Special", gets the special number, 1000
    // at start-up.
    for (int i = 0; i < 8; ++i) SetEntry(d.NumValues[i], "", toolkit::StringField, 6);
    SetEntry(d.NumValues[7], rts::DecimalText(d.SpecialNum), toolkit::LongIntField, 6);

    for (int i = 0; i < 5; ++i) SetEntry(d.FileValues[i], "", toolkit::StringField, 12);
    // Replaces the general entry from the loop: the text is cut to the column's width, while
    // FilePath keeps the whole path for editing.
    SetEntry(d.FileValues[0], d.FilePath.view().substr(0, toolkit::ValueColumnWidth), toolkit::StringField, 50);
    d.FileValues[1].Text = d.SearchMask;
    d.FileValues[2].Text = d.FileName;
    // No - 1 here, since the colour indexes count from 0.
    d.FileValues[3].Text = d.ColourList.Items[d.FgIndex];
    d.FileValues[4].Text = d.ColourList.Items[d.BgIndex];

    toolkit::ValueColumn& v = d.DataValues;
    // The indexes counted from 1 are lowered by one here and below: MaskIndex 1 reads Items[0],
    // "Only Odd", and AutoIndex 2 reads Items[1], "Off".
    SetEntry(v[0], d.MaskList.Items[d.MaskIndex - 1], toolkit::StringField, 12);
    SetEntry(v[1], d.StringVar.view().substr(0, toolkit::ValueColumnWidth), toolkit::StringField, 12);
    SetEntry(v[2], toolkit::FormatReal(d.RealVar1, 12, 2), toolkit::RealField, 12);
    SetEntry(v[3], toolkit::FormatReal(d.RealVar2, 12, 2), toolkit::RealField, 12);
    // Entries 2 to 6 are the ones DataEntry edits as fields, so their kinds follow the variables
    // it passes: integer for IntVar, long integer for LongVar.
    SetEntry(v[4], rts::DecimalText(d.IntVar), toolkit::IntegerField, 6);
    SetEntry(v[5], rts::DecimalText(d.LongVar), toolkit::LongIntField, 12);
    SetEntry(v[6], d.AutoChoices.Items[d.AutoIndex - 1], toolkit::IntegerField, 12);
    SetEntry(v[7], rts::DecimalText(d.PickNum), toolkit::LongIntField, 12);
    SetEntry(v[8], d.SwitchChoices.Items[d.SwitchIndex - 1], toolkit::IntegerField, 12);
}

}  // namespace demoshell
