#pragma once
// The librarian's run: the library loaded whole into the arena, the unit list,
// and the list, extract, delete, add and write operations on it.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "kestral/arena.h"
#include "kestral/command_line.h"
#include "kestral/layout.h"
#include "kestral/library_lock.h"
#include "kestral/output.h"

namespace kestral {

inline constexpr std::size_t NoUnit = static_cast<std::size_t>(-1);

struct RunSettings {
    int outputFd = 2;                        // where the lines go
    std::uint32_t arenaBytes = MaxArenaBytes;  // the arena's capacity
};

// A unit of the list: where its image lies, and what the listing and the
// search by name read of it, taken from the image when it was loaded.
struct UnitEntry {
    LoadedFile* file = nullptr;
    std::uint32_t offset = 0;  // of the image in its file
    std::uint32_t span = 0;    // the image's stored length
    std::string name;
    std::uint16_t codeSize = 0;
    std::uint16_t dataSize = 0;  // initialized and uninitialized data, modulo 65,536
    std::uint16_t symSize = 0;
    std::string uses;  // the names of the units it uses, separated by ","
};

struct Librarian {
    Output out;
    std::uint32_t arenaBytes = MaxArenaBytes;
    CommandLine cmd;
    UnitArena arena;
    // The units in list order: the library's, then those of each added file.
    std::vector<UnitEntry> units;
    UnitFileKind LibKind = KindInvalid;
    rts::ShortString<64> LibName;
    LibraryLock lock;  // held from the load on when the options change the library
};

// Sets up the arena, parses the command line, finds, loads, checks and links
// the library.
void OpenLibrary(Librarian& lib, const std::vector<std::string>& params);
// Lists the library, or runs the extract, delete and add passes and writes
// the library when it changed.
void RunOptions(Librarian& lib);

// An option's argument and what it designates, worked out once per option.
struct UnitOption {
    std::string_view arg;  // as given
    std::string unitName;  // UnitNameOf(arg), or of the last component of a Linux path as typed
    std::string fileName;  // UnitFileName(arg), or NameTypedOnHost for one not typed the DOS way
};
UnitOption UnitOptionOf(const OptionEntry& option);

// The place in the list of the first unit of that name; NoUnit if none.
std::size_t FindUnit(const Librarian& lib, std::string_view unitName);
void ListLibrary(const Librarian& lib);
void ExtractUnit(Librarian& lib, const UnitOption& option);
void DeleteUnit(Librarian& lib, const UnitOption& option, bool& changed);
void AddUnit(Librarian& lib, const UnitOption& option, bool& changed);
void WriteLibrary(Librarian& lib);

// One whole run on the parameters (without the program name): the banner,
// OpenLibrary, RunOptions. Returns how it ended.
RunStop Run(const std::vector<std::string>& params, const RunSettings& settings = {});

}  // namespace kestral
