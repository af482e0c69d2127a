#pragma once
// Directories typed into a field (the demo's File Path, the help-file
// question) the DOS way or the Linux way.
#include <string>
#include <string_view>

namespace toolkit {

// The DOS path of a typed directory: '/' separates directories as '\' does,
// as DOS's own file services allow, so /home/me/work and ../docs name the
// same places as \HOME\ME\WORK and ..\DOCS (the root of drive C: is the
// host's root). Fields upper-case what is typed; the lookup of DOS names
// ignores letter case, so each directory is found by its DOS name.
std::string TypedPathToDos(std::string_view typed);

}  // namespace toolkit
