#pragma once
// The banner, the command line turned into a library name and a table of
// options, and the usage text.
#include <array>
#include <cstddef>
#include <string>
#include <vector>

#include "kestral/output.h"
#include "platform/rts/short_string.h"

namespace kestral {

inline constexpr std::size_t MaxOptions = 25;

struct OptionEntry {
    char Op = 0;                   // '*' extract, '-' delete, '+' add
    rts::ShortString<40> Arg;      // upper case, as a DOS name
    bool DosTyped = true;          // typed the DOS way (see NameTypedOnHost)
    std::string UnitName;          // the unit it designates (see AddOption)
};

struct CommandLine {
    rts::ShortString<64> LibName;  // as typed
    std::string LibDosName;        // the DOS name it designates
    bool LibDosTyped = true;       // typed the DOS way (see NameTypedOnHost)
    std::string LibTypedName;      // typed the Linux way: its last component as typed, else empty
    std::array<OptionEntry, MaxOptions> options{};
    std::size_t optionCount = 0;
};

void WriteBanner(const Output& out);
// Fills the command line from the parameters, or ends the run: the usage
// text (exit code 0) or a message (exit code 1).
void ParseCommandLine(const Output& out, const std::vector<std::string>& params, CommandLine& cmd);
// Records the option c whose parameter is at i; i moves to its argument.
void AddOption(const Output& out, const std::vector<std::string>& params, std::size_t& i, char c,
               CommandLine& cmd);
[[noreturn]] void ShowUsage(const Output& out);
// Whether the options delete or add units, so the library is rewritten.
bool ChangesLibrary(const CommandLine& cmd);

}  // namespace kestral
