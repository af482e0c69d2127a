/*
 * Reads a manual page's source and collects its section names, environment variables, exit codes
 * and diagnostic messages. ReadManualPage goes line by line, remembering the section and whether
 * an item's tag comes next; Pieces splits a tag into bold and other text, and PlainText joins it
 * again.
 */
#include "man/check/manual_page.h"

#include <regex>
#include <sstream>

namespace mancheck {
namespace {

// Text with the escapes that matter in our pages taken as what they print; a
// font escape (\fB, \fI, \fR, \fP) ends a piece and names the next one's font.
std::vector<Piece> EscapedPieces(std::string_view text, bool bold) {
    // Starts with one piece in the caller's font, so text before the first font escape has a place
    // to go. For example, \fBfoo\fR bar gives bold "foo" and plain " bar".
    std::vector<Piece> pieces{{"", bold}};
    for (std::size_t i = 0; i < text.size(); ++i) {
        // A backslash at the very end escapes nothing and is kept as text.
        if (text[i] != '\\' || i + 1 == text.size()) {
            pieces.back().text += text[i];
            continue;
        }
        char next = text[++i];
        if (next == 'f' && i + 1 < text.size()) {
            pieces.push_back({"", text[++i] == 'B'});
        } else if (next == '(' && i + 2 < text.size()) {
            std::string_view name = text.substr(i + 1, 2);
            // Other two-letter names print nothing, but their letters are still skipped.
            pieces.back().text += name == "dq" ? "\"" : name == "aq" ? "'" : "";
            i += 2;
        } else if (next == 'e') {
            pieces.back().text += '\\';
        } else if (next != '&' && next != 'c') {
            pieces.back().text += next;  // \- and the like: the character itself
        }
    }
    // A font escape at the start or directly after another leaves an empty piece, dropped here.
    std::erase_if(pieces, [](const Piece& p) { return p.text.empty(); });
    return pieces;
}

// A macro's arguments: words, or text in double quotes.
std::vector<std::string> Arguments(std::string_view text) {
    std::vector<std::string> arguments;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ') {
            ++i;
        } else if (text[i] == '"') {
            // Without a closing quote the argument runs to the end of the line. An empty pair of
            // quotes still yields an argument, which keeps the font alternation in step.
            std::size_t close = text.find('"', i + 1);
            if (close == std::string_view::npos) close = text.size();
            arguments.emplace_back(text.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            std::size_t end = text.find(' ', i);
            if (end == std::string_view::npos) end = text.size();
            arguments.emplace_back(text.substr(i, end - i));
            i = end;
        }
    }
    return arguments;
}

std::string Joined(const std::vector<std::string>& arguments) {
    std::string joined;
    for (const std::string& argument : arguments) joined += (joined.empty() ? "" : " ") + argument;
    return joined;
}

}  // namespace

std::vector<Piece> Pieces(std::string_view line) {
    static const std::regex fontMacro(R"(^\.(B|I|SM|SB|BR|RB|BI|IB|IR|RI)(?:\s+(.*))?$)");
    // The match results point into this string, so it must live as long as they are used.
    std::string text(line);
    std::smatch m;
    if (!std::regex_match(text, m, fontMacro)) return EscapedPieces(text, false);
    std::string macro = m[1];
    std::vector<std::string> arguments = Arguments(m[2].str());
    std::vector<Piece> pieces;
    // One-font macros put blanks between their arguments. The two-font macros below join them
    // directly, so .BR foo (1) gives bold "foo" and plain "(1)", read together as foo(1).
    if (macro.size() == 1 || macro.starts_with("S"))
        return EscapedPieces(Joined(arguments), macro == "B" || macro == "SB");
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        for (Piece& piece : EscapedPieces(arguments[i], macro[i % 2] == 'B')) pieces.push_back(std::move(piece));
    }
    return pieces;
}

std::string PlainText(std::string_view line) {
    std::string plain;
    for (const Piece& piece : Pieces(line)) plain += piece.text;
    return plain;
}

ManualPage ReadManualPage(std::string_view text) {
    static const std::regex variable(R"(^([A-Z][A-Z0-9_]*)\b)");
    static const std::regex number(R"(^[0-9]+$)");
    static const std::regex signalOffset(R"(^128 ?\+ ?[a-z]+$)");
    ManualPage page;
    std::istringstream lines{std::string(text)};
    std::string section;
    bool tagNext = false;
    for (std::string line; std::getline(lines, line);) {
        if (line.starts_with(".SH ")) {
            section = PlainText(Joined(Arguments(line.substr(4))));
            page.sections.push_back(section);
            continue;
        }
        // The tag is the line after the macro, so only a flag is set here.
        if (line.starts_with(".TP") || line.starts_with(".TQ")) {
            tagNext = true;
            continue;
        }
        // Clearing the flag after one line keeps the item's description from being read as another
        // tag.
        if (!tagNext) continue;
        tagNext = false;
        std::string tag = PlainText(line);
        std::smatch m;
        if (section == "ENVIRONMENT") {
            // The pattern is tied to the start only, so a tag such as PATH=dir counts as PATH.
            if (std::regex_search(tag, m, variable)) {
                page.environment.insert(m[1]);
            } else {
                page.problems.push_back("ENVIRONMENT item " + tag);
            }
        } else if (section == "EXIT STATUS") {
            // The whole tag must be a number; 128+n or 128 + n is taken as ending by a signal
            // instead, and anything else is reported.
            if (std::regex_match(tag, number)) {
                page.exitCodes.insert(std::stoi(tag));
            } else if (std::regex_match(tag, signalOffset)) {
                page.endsBySignal = true;
            } else {
                page.problems.push_back("EXIT STATUS item " + tag);
            }
        } else if (section == "DIAGNOSTICS") {
            // Only the bold pieces are kept, as the fixed words of the message: .BI "cannot open "
            // file leaves just "cannot open ". A tag with no bold text still adds an empty list.
            std::vector<std::string> fixed;
            for (const Piece& piece : Pieces(line)) {
                if (piece.bold) fixed.push_back(piece.text);
            }
            page.messages.push_back(fixed);
        }
    }
    return page;
}

}  // namespace mancheck
