#pragma once
// What a program's C++ sources tell about the environment variables it reads
// and the exit codes it can end with, read from the sources themselves, so a
// manual page can be checked against them.
//
// Environment: every getenv("NAME") or secure_getenv("NAME"), the name also
// given as a constexpr text constant; any other argument is a problem the scan
// reports.
//
// Exit codes:
// - 0, the normal end;
// - the code at each call of a routine that ends a run (Halt, RunError,
//   RunErrorAt, exit, _exit, _Exit, and the librarian's EndRun and
//   StopOnIoError, unqualified, as members of rts, std or kestral, or of an
//   object: a simulated program's end counts, as korvand's session hands on
//   the code its command interpreter ends with) and each value main returns.
//   The code there is
//   - an integer literal or a name defined as an integer constant in the
//     sources (an enumerator, also one defined as another such constant, or a
//     constexpr), which gives that code;
//   - 128 + something: the number of the signal that stopped the run;
//   - a choice (c ? a : b): the codes of both;
//   - a parameter of the function around the call, or a field of something
//     (Run(...).exitCode), which passes on a code given at an ending call
//     elsewhere (scanned itself): nothing new;
//   - returned by main: a call of a function of the sources, whose returned
//     values count in the same way, and a local variable, whose assigned
//     values count;
//   - anything else: an error code of the DOS file services passed on, which
//     stands for every constant error code that the sources of the DOS layer
//     (files under platform/dos/) return.
//
// Messages: the text of every string literal, for a page's messages to be
// looked up in.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mancheck {

struct SourceFile {
    std::string path;  // as given; only its folder matters (platform/dos/)
    std::string text;
};

struct SourceFacts {
    std::set<std::string> environment;
    std::set<int> exitCodes;
    bool endsBySignal = false;          // 128 + the number of a signal that stopped it
    std::vector<std::string> literals;  // every string literal, its escapes resolved
    std::vector<std::string> problems;  // places the scan could not read
};

SourceFacts ScanSources(const std::vector<SourceFile>& files);

// The code with comments and the contents of string and character literals
// replaced by blanks, so offsets and line breaks stay where they were.
std::string Blanked(std::string_view code);

}  // namespace mancheck
