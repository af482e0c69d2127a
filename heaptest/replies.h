#pragma once
// Replies read from a stream at the test's prompts. A reply line ends at CR,
// LF or the pair CR LF, as a DOS program takes text. Input that cannot be
// read (not its end) is the run-time stop for a read failure.
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string_view>

namespace heaptest {

// The stream the replies come from, read by every question in turn.
struct ReplyInput {
    std::FILE* stream = nullptr;
    // The last byte read was a CR, so an LF next belongs to its line end. It
    // is dropped when it comes, never waited for, so a reply ended by CR
    // alone is taken at once.
    bool afterCarriageReturn = false;
};

// A whole decimal number with an optional sign; nullopt when the text is not
// one. Values beyond the 32-bit range come back as the nearest of them, so
// they fail any 16-bit range test.
std::optional<std::int64_t> ParseWholeNumber(std::string_view text);

// Asks for a number in min..max until one is given. A reply is read a word at
// a time: blanks and line ends before it are skipped; a number ends the reply
// line, while each further word after a word that is no number is read as the
// next attempt. nullopt when the input ends first.
std::optional<std::uint16_t> AskWord(ReplyInput& in, std::FILE* out, std::string_view prompt, std::uint16_t min,
                                     std::uint16_t max);

// Asks until the reply line is exactly "Y" or "N" in either case. nullopt when
// the input ends before a reply.
std::optional<bool> AskYesNo(ReplyInput& in, std::FILE* out, std::string_view prompt);

}  // namespace heaptest
