#pragma once
// The file picker: the entries of a directory that match a mask, listed in
// the toolkit's DirList, and the name the user chooses from them.
#include <cstdint>
#include <string_view>

#include "platform/rts/short_string.h"

namespace toolkit {

enum FilePickResult : std::uint8_t {
    FilePicked = 0,
    FilePickCancelled = 1,
    NoFileFound = 2,
};

// Lists the entries of directory (up to 80 characters; empty: the current
// directory; a final '\' is optional) matching mask (up to 12 characters) in
// DirList, after a blank first line, up to 49
// of them in the order the directory search gives them. name receives the
// chosen entry (empty for the blank line) and is left as it was unless code
// is FilePicked. When nothing matches, or the directory does not exist, code
// is NoFileFound and error 3 is shown.
void PickFile(rts::ShortString<12>& name, std::string_view mask, std::string_view directory, FilePickResult& code);

}  // namespace toolkit
