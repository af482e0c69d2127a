#pragma once
// Host-side helpers shared by the parts of the DOS layer.
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/dos/dos.h"

namespace dos::host {

// Finds the host entry of a directory that a DOS component names: an exact
// host name first, then the entry whose DOS name equals it in any letter case.
// Returns DosError::None when found, DosError::FileNotFound when there is
// none, and DosError::TooManyOpenFiles when the directory could not be read
// for want of descriptors, which tells nothing of the entry.
[[nodiscard]] DosError FindEntry(const std::string& hostDir, std::string_view component, std::string& hostName);

// The DOS name of one entry of a host directory.
std::string DosNameOf(const std::string& hostDir, const std::string& hostName);

// The DOS names given to the entries of one host directory during this run
// of the program, both ways. An entry is known by its host name, so a file
// replaced by another of the same name (a rewrite through a temporary file)
// keeps its DOS name.
struct GivenNames {
    std::unordered_map<std::string, std::string> byHostName;
    std::unordered_map<std::string, std::string> byDosName;
};

// The DOS names of entries of one directory, as DosNamesOf gives them, but
// around the names given before: an entry given a DOS name keeps it, and a
// name given to an entry that is gone is given to no other long name, only
// to a host entry whose own 8.3 name it is. The names given now are added
// to given.
std::vector<std::string> FitDosNames(const std::vector<std::string>& hostNames, GivenNames& given);

// The extension of the DOS name a host name gets, whatever tail its base
// takes. Names of different extensions never compete for a DOS name, so the
// DOS names of the entries with one extension are DosNamesOf those entries.
std::string DosExtensionOf(std::string_view hostName);

std::string Join(const std::string& dir, std::string_view name);
bool IsDirectory(const std::string& hostPath);
// Whether DOS sees the host entry as hidden: its name begins with a dot.
bool IsHidden(const std::string& hostPath);

// The DOS error of an errno value, for the operation that failed: ioError
// for any errno that no DOS error names.
DosError ErrorOf(int errnoValue, DosError ioError);

}  // namespace dos::host
