#pragma once
// What a manual page (man macros) names: its section headings, the tags of
// the items (.TP, .TQ) under ENVIRONMENT and EXIT STATUS, and the fixed text
// of the messages under DIAGNOSTICS.
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace mancheck {

struct ManualPage {
    std::vector<std::string> sections;  // headings in order, as written after .SH
    std::set<std::string> environment;  // the variable that begins each item's tag
    std::set<int> exitCodes;            // each item's tag, a number
    bool endsBySignal = false;          // an item 128+n: the run stopped by signal n
    // Each message's bold pieces: its fixed text around the italic placeholders.
    std::vector<std::vector<std::string>> messages;
    std::vector<std::string> problems;  // item tags that name neither
};

ManualPage ReadManualPage(std::string_view text);

struct Piece {
    std::string text;
    bool bold = false;
};

// A line of man source as it reads, in pieces of one font each: font macros
// and escapes taken away.
std::vector<Piece> Pieces(std::string_view line);
std::string PlainText(std::string_view line);

}  // namespace mancheck
