#include "toolkit/help_location.h"

#include "console/console.h"
#include "platform/dos/dos.h"
#include "platform/rts/exit.h"
#include "toolkit/beeps.h"
#include "toolkit/field_entry.h"
#include "toolkit/state.h"
#include "toolkit/typed_path.h"
#include "toolkit/windows.h"

namespace toolkit {
namespace {

constexpr std::size_t MaxFileExistsName = 80;

std::string FullName(std::string_view path, std::string_view name) {
    std::string full = std::string(path) + std::string(name);
    if (full.size() > MaxHelpFullName) full.resize(MaxHelpFullName);
    return full;
}

// The dialogue in HelpWindow: each directory the user types, the DOS way or
// the Linux way, is tried with a final '\'; an empty one is the root of the
// current drive.
bool AskForHelpDirectory(std::string& path, std::string_view name, std::string& fullName) {
    ToolkitState& s = State();
    const std::uint8_t callersAttribute = console::GetAttribute();
    ShowCursor();
    OpenWindow(s.HelpWindow);
    const std::uint8_t windowAttribute = console::GetAttribute();
    bool found = false;
    for (;;) {
        console::SetAttribute(windowAttribute);
        if (path.empty() || path.back() != '\\') path += '\\';
        fullName = FullName(path, name);
        if (FileExists(fullName)) {
            found = true;
            break;
        }
        // Each message on a line of its own, below the directory typed last.
        if (console::CursorColumn() != 1) console::WriteLine();
        console::WriteLine("Help file NOT found...");
        console::WriteText("New path, (<esc> to stop trying):  ");
        console::SetForeground(s.EntryFg);
        console::SetBackground(s.EntryBg);
        EntryText typed;
        EntryResult status = EntryCancelled;
        EditLine("", MaxTypedHelpDirectory, typed, status);
        path = TypedPathToDos(typed.view());
        if (status == EntryCancelled) break;
    }
    CloseWindow(s.HelpWindow);
    console::SetAttribute(callersAttribute);
    HideCursor();
    return found;
}

}  // namespace

bool FileExists(std::string_view name) {
    dos::SearchRec rec;
    dos::DosError result = dos::FindFirst(name.substr(0, MaxFileExistsName), dos::AttrAnyFile, rec);
    // Without a descriptor to look, nothing is known of the file.
    if (result == dos::DosError::TooManyOpenFiles) rts::RunError(dos::RunErrorOf(result));
    return result == dos::DosError::None;
}

bool FindHelpFile(std::string& path, std::string_view name, std::string& fullName) {
    if (FileExists(name)) {
        path.clear();
        fullName = name;
        return true;
    }
    fullName = FullName(path, name);
    if (FileExists(fullName)) return true;
    return AskForHelpDirectory(path, name, fullName);
}

bool OpenHelpFile(std::string& path, std::string_view name) {
    std::string fullName;
    if (!FindHelpFile(path, name, fullName)) return false;
    HelpFile& help = State().OpenedHelpFile;
    CloseHelpFile(help);
    if (dos::DosError error = OpenHelpFileForReading(help, fullName); error != dos::DosError::None) {
        rts::RunError(dos::RunErrorOf(error));
    }
    return true;
}

}  // namespace toolkit
