#include "toolkit/file_picker.h"

#include "platform/dos/dos.h"
#include "platform/rts/exit.h"
#include "toolkit/boxes.h"
#include "toolkit/pick_list.h"
#include "toolkit/state.h"

namespace toolkit {
namespace {

// The directory with a final '\' followed by the mask; the current directory
// when none is given.
rts::ShortString<80> SearchPattern(std::string_view mask, std::string_view directory) {
    rts::ShortString<80> pattern(directory);
    if (directory.empty()) pattern = dos::CurrentDirectory();
    if (pattern.empty() || pattern.at1(pattern.size()) != '\\') pattern += '\\';
    pattern += rts::ShortString<12>(mask).view();
    return pattern;
}

// Fills the list after its blank first line with the names found; returns how
// many were found. A directory that cannot be read for want of descriptors
// is not one without files: the common stop with that error.
int ListEntries(PickList& list, const rts::ShortString<80>& pattern) {
    list.Items[0] = "";
    int found = 0;
    dos::SearchRec rec;
    dos::DosError result = dos::FindFirst(pattern.view(), dos::AttrAnyFile, rec);
    if (result == dos::DosError::TooManyOpenFiles) rts::RunError(dos::RunErrorOf(result));
    for (; result == dos::DosError::None && found + 1 < MaxPickItems; result = dos::FindNext(rec)) {
        list.Items[static_cast<std::size_t>(++found)] = rec.Name;
    }
    return found;
}

}  // namespace

void PickFile(rts::ShortString<12>& name, std::string_view mask, std::string_view directory, FilePickResult& code) {
    ToolkitState& s = State();
    PickList& list = s.DirList;
    const rts::ShortString<80> pattern = SearchPattern(mask, directory);
    const int found = ListEntries(list, pattern);
    if (found == 0) {
        code = NoFileFound;
        s.ErrorCode = FileNotFoundError;
        ShowError();
        return;
    }
    list.Count = static_cast<std::uint16_t>(found + 1);
    list.Title = "Directory of " + pattern.str();
    OpenPickList(list);
    const std::uint8_t chosen = SelectFromPickList(list);
    ClosePickList(list);
    if (chosen == 0) {
        code = FilePickCancelled;
        return;
    }
    name = list.Items[chosen - 1];
    code = FilePicked;
}

}  // namespace toolkit
