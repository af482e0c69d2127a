#pragma once
// Name and string functions on DOS file names: extensions, the 8.3 fit, the
// name part of a path, code page 437 upper case, padding, and the two ways an
// option argument becomes a unit name and a unit file name.
//
// Delimiters of a path are ":" and "\"; "/" is an ordinary character here.
// The extension dot of a name is its rightmost "." when no "\" follows it.
#include <cstddef>
#include <string>
#include <string_view>

namespace kestral {

struct ExtDot {
    std::size_t pos = 0;  // position of the rightmost dot, from 1; 0 if none
    bool hasExt = false;  // a dot exists and no backslash follows it
};

ExtDot FindExtDot(std::string_view name);
// name unchanged if it has an extension, else name + "." + ext.
std::string WithDefaultExt(std::string_view name, std::string_view ext);
// name with its extension replaced by ext, or given ext when it has none.
std::string WithExt(std::string_view name, std::string_view ext);
// At most 3 characters after the extension dot; empty without an extension.
std::string ExtOf(std::string_view name);
// The characters after the last ":" or "\", at most 64.
std::string NamePart(std::string_view path);
// One component cut to 8 characters, and its extension to 3; a component in
// UTF-8 with non-ASCII characters (a host name typed on the host) is kept whole.
std::string FitDosName(std::string_view component);
// Every component between delimiters fitted, the delimiters kept.
std::string FitDosPath(std::string_view path);

// Upper case in code page 437: rts::UpperAscii, and the accented letters
// 0x81..0xA7 to their capitals (or unaccented capitals) by UpCaseTable. A
// text in UTF-8 with non-ASCII characters (as typed on the host) gets only
// its ASCII letters upper-cased.
char UpChar(char c);
std::string UpStr(std::string_view s);
// s followed by copies of ch up to width characters; never cut.
std::string PadToWidth(std::string_view s, char ch, std::size_t width);

// The unit name an option argument designates: name part, upper case, cut
// before its first dot.
std::string UnitNameOf(std::string_view arg);
// The unit file an option argument designates: default extension TPU, upper
// case, each component fitted to 8.3.
std::string UnitFileName(std::string_view arg);

}  // namespace kestral
