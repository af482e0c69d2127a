#pragma once
// Finding the help file at start-up: in the current directory, in the
// caller's directory, or in directories the user types, and opening it for
// the help viewer.
#include <cstddef>
#include <string>
#include <string_view>

#include "platform/rts/short_string.h"

namespace toolkit {

inline constexpr std::size_t MaxHelpFullName = 42;
inline constexpr std::size_t MaxTypedHelpDirectory = 30;

// True when a directory search for the name, with every attribute admitted,
// finds an entry.
bool FileExists(std::string_view name);

// Looks for the file name in the current directory (path then becomes empty),
// then behind path, then asks in HelpWindow for directories until the file is
// found there or the user gives up with Esc. On success fullName is the name
// to open. path ends as the directory tried last, empty after Esc.
bool FindHelpFile(std::string& path, std::string_view name, std::string& fullName);

// FindHelpFile, then opens what it found as the toolkit's help file; a file
// found but not opened is the common run-time stop.
bool OpenHelpFile(std::string& path, std::string_view name);

// The same on the caller's string variable, which holds what path ends as
// (at most 31 characters when the user typed it).
template <std::size_t N>
bool OpenHelpFile(rts::ShortString<N>& path, std::string_view name) {
    static_assert(N > MaxTypedHelpDirectory, "the path must hold a typed directory and its final '\\'");
    std::string text = path.str();
    const bool found = OpenHelpFile(text, name);
    path = text;
    return found;
}

}  // namespace toolkit
