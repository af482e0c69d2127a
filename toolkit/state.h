#pragma once
// The toolkit's globals, kept in one object so a test can start from a clean one.
#include <array>
#include <cstdint>
#include <vector>

#include "platform/rts/short_string.h"
#include "toolkit/help_file.h"
#include "toolkit/pick_list.h"
#include "toolkit/windows.h"

namespace toolkit {

inline constexpr int MaxErrorMessages = 20;

// The toolkit's error numbers: the values of ErrorCode, each the index of its
// message in ErrorMessages.
enum ToolkitError : std::uint16_t {
    NoError = 0,
    InvalidInputError = 1,
    PathNotFoundError = 2,
    FileNotFoundError = 3,
    HelpBeyondFileError = 4,  // a help number beyond the help file
};

// The save buffer of a box on the screen, and the opens refused on it since
// (HoldSaveBuffer).
struct HeldSaveBuffer {
    const std::uint8_t* buffer;
    int refusedOpens;
};

struct ToolkitState {
    // Help.
    std::uint16_t HelpContext = 1;  // help number for F1, set by the application
    bool HelpFileFound = false;
    toolkit::HelpFile OpenedHelpFile;  // the open help file; its RecordCount is HelpRecordCount
    WindowRec HelpWindow;

    // Errors: the pending error number (0 for none) and its messages, from 1.
    std::uint16_t ErrorCode = 0;
    std::array<rts::ShortString<80>, MaxErrorMessages + 1> ErrorMessages;  // entry 0 unused
    WindowRec ErrorWindow;

    WindowRec EntryWindow;  // field entry's window

    PickList DirList;  // the file picker's list, placed and coloured by the application

    std::vector<HeldSaveBuffer> HeldSaveBuffers;  // of the boxes open now, in the order opened

    bool BackToBar = false;    // F10 pressed in a pull-down or list
    bool ExtendedKey = false;  // the last key read by GetKey was an extended key

    // Colour scheme and cursor shape, chosen by the application at start-up.
    std::uint8_t FrameBg = 0;
    std::uint8_t FrameFg = 0;
    std::uint8_t HighlightFg = 0;
    std::uint8_t ItemFg = 0;
    std::uint8_t DisabledFg = 0;
    std::uint8_t HighlightBg = 0;
    std::uint8_t NormalBg = 0;
    std::uint8_t NormalFg = 0;
    std::uint8_t ValueBg = 0;
    std::uint8_t ValueFg = 0;
    std::uint8_t EntryFg = 0;
    std::uint8_t EntryBg = 0;
    std::uint8_t ScreenFg = 0;
    std::uint8_t ScreenBg = 0;
    std::uint8_t StatusFg = 0;
    std::uint8_t StatusBg = 0;
    std::uint8_t CursorStart = 0;
    std::uint8_t CursorEnd = 0;

    std::uint16_t HelpRecordCount() const { return OpenedHelpFile.RecordCount; }
};

// The one instance.
ToolkitState& State();
// Closes an open help file and puts every global back to its start value.
void ResetState();

}  // namespace toolkit
