#pragma once
// The demo shell's data: its shared variables, menus, lists, choice lists and
// windows, created at start-up and kept until the program ends.
#include <array>
#include <cstdint>
#include <string>

#include "platform/rts/short_string.h"
#include "toolkit/field_entry.h"
#include "toolkit/file_picker.h"
#include "toolkit/menus.h"
#include "toolkit/pick_list.h"
#include "toolkit/windows.h"

namespace demoshell {

inline constexpr int MaskCount = 5;

struct ShellData {
    // Start-up and help-file search.
    // The whole start directory, however long: the File Path check and Quit
    // come back to it, and a cut one would name another directory.
    std::string StartDir;
    std::uint8_t StartAttr = 0;
    rts::ShortString<12> HelpFileName;
    rts::ShortString<50> HelpPath;

    // Variables edited through the menus.
    rts::ShortString<50> StringVar;
    std::uint8_t MaskIndex = 1;
    double RealVar1 = 0;
    double RealVar2 = 0;
    std::int16_t IntVar = 0;
    std::int32_t LongVar = 0;
    std::uint8_t AutoIndex = 2;
    bool AutoConfirm = false;
    std::int32_t PickNum = 0;
    std::int32_t SpecialNum = 0;
    std::uint8_t SwitchIndex = 1;
    std::uint8_t FgIndex = 0;
    std::uint8_t BgIndex = 0;
    rts::ShortString<12> SearchMask;
    rts::ShortString<50> FilePath;
    rts::ShortString<12> FileName;
    std::uint16_t EntryStatus = 0;
    toolkit::FilePickResult PickStatus = toolkit::FilePicked;
    rts::ShortString<50> OldPath;
    rts::ShortString<50> OldPathText;
    std::int16_t MyInteger = 0;

    // Menus and their value columns.
    toolkit::BarRec MainBar;
    toolkit::MenuRec ExecMenu, DataMenu, NumMenu, FileMenu, ConfirmMenu;
    toolkit::ValueColumn DataValues, NumValues, FileValues;

    // Lists.
    toolkit::PickList MaskList, ColourList;
    std::array<rts::ShortString<toolkit::MaxMenuItems>, MaskCount + 1> Masks;  // entry 0 unused
    toolkit::ChoiceList AutoChoices, SwitchChoices;

    toolkit::WindowRec UserWindow;
};

// The one instance.
ShellData& Shell();
// A fresh instance, for tests: every variable and record at its default.
void ResetShell();

// Sets the variables with start values, the help context, the pending error
// and the error messages.
void InitGlobals();
// Chooses the colour scheme by display kind and creates every menu, list and
// window with its save buffer, including the toolkit's help, error and entry
// windows and its directory list.
void BuildMenus();
// Fills the value columns from the variables.
void SetMenuValues();

}  // namespace demoshell
