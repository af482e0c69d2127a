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

inline constexpr std::uint32_t NoUnit = 0xFFFFFFFFu;

struct RunSettings {
    int outputFd = 2;                        // where the lines go
    std::uint32_t arenaBytes = MaxArenaBytes;  // the arena's capacity
};

struct Librarian {
    Output out;
    std::uint32_t arenaBytes = MaxArenaBytes;
    CommandLine cmd;
    UnitArena arena;
    std::uint32_t FirstUnit = NoUnit;
    // Positions of the units in list order, rebuilt by RelinkUnits. The
    // units lie back to back in the arena, so the list is also arena order.
    std::vector<std::uint32_t> units;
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

void RelinkUnits(Librarian& lib, std::uint32_t first);
// The first unit whose name is the unit name of arg; NoUnit if none.
std::uint32_t FindUnit(const Librarian& lib, std::string_view arg);
void ListLibrary(const Librarian& lib);
void ExtractUnit(Librarian& lib, std::string_view arg);
void DeleteUnit(Librarian& lib, std::string_view arg, bool& changed);
void AddUnit(Librarian& lib, std::string_view arg, bool& changed);
void WriteLibrary(Librarian& lib);

// One whole run on the parameters (without the program name): the banner,
// OpenLibrary, RunOptions. Returns how it ended.
RunStop Run(const std::vector<std::string>& params, const RunSettings& settings = {});

}  // namespace kestral
