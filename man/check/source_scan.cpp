/*
 * Reads C++ text with regular expressions and bracket matching, not a parser, to collect
 * environment names, exit codes and string literals. Blanked first empties comments and literals
 * while keeping offsets, so what a pattern finds in the blanked copy can be read at the same place
 * in the source. The constructor of Scan then gathers functions and constants from all the files
 * before Facts looks at a call, since a file may use a name that a later one defines. Codes from
 * ending calls and from the returns of main both end up in Classify. A value it cannot place sets
 * a flag, which Facts answers at the end with the error codes of the DOS layer.
 */
#include "man/check/source_scan.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <optional>
#include <regex>
#include <utility>

namespace mancheck {
namespace {

// A function defined at the outer level of a file (the layout of our sources:
// definitions start in the first column).
struct Function {
    // The last part only: a definition of rts::Halt is kept as Halt, so a lookup by name takes in
    // functions of that name from different classes and namespaces.
    std::string name;
    std::vector<std::string> parameters;
    // Both ends are offsets into ScannedFile::blanked, not pointers, so they still hold after the
    // file is moved into Scan::files_.
    std::size_t bodyBegin = 0;  // the opening brace
    std::size_t bodyEnd = 0;    // the closing brace
};

struct ScannedFile {
    // Borrowed: the vector handed to ScanSources must outlive the Scan.
    const SourceFile* source;
    // As long as source->text. Patterns run on this copy; whatever stands between quotes is
    // fetched from the source at the same offsets.
    std::string blanked;
    std::vector<Function> functions;
};

using Constants = std::map<std::string, std::set<int>>;
// Enumerators defined as another constant (Name = rts::Other): each name with
// the last part of the name it stands for.
using Aliases = std::vector<std::pair<std::string, std::string>>;

// Text of nothing but blanks gives an empty string. The early return is needed because substr
// throws when it is given npos as its start.
std::string Trimmed(std::string_view text) {
    std::size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string_view::npos) return {};
    std::size_t end = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(begin, end - begin + 1));
}

std::size_t LineNumber(const std::string& text, std::size_t at) {
    return 1 + static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(at), '\n'));
}

// Counting lines in the blanked copy gives the line of the source, as blanking keeps the line
// breaks.
std::string Place(const ScannedFile& file, std::size_t at) {
    return file.source->path + ":" + std::to_string(LineNumber(file.blanked, at));
}

// The position of the bracket that closes the one at `open`, or npos.
std::size_t Closing(const std::string& text, std::size_t open) {
    // Only the kind of bracket found at open is counted, so open must be the offset of an opening
    // bracket; any other character would be treated as an angle bracket. Callers pass blanked
    // text, where a brace inside a string or a comment cannot upset the depth.
    const char opening = text[open];
    const char closing = opening == '(' ? ')' : opening == '{' ? '}' : opening == '[' ? ']' : '>';
    int depth = 0;
    for (std::size_t i = open; i < text.size(); ++i) {
        if (text[i] == opening) ++depth;
        if (text[i] == closing && --depth == 0) return i;
    }
    return std::string::npos;
}

// The pieces of a bracket's contents separated by commas at its own level.
std::vector<std::string> TopLevelPieces(std::string_view inside) {
    std::vector<std::string> pieces;
    int depth = 0;
    std::size_t start = 0;
    for (std::size_t i = 0; i < inside.size(); ++i) {
        char c = inside[i];
        // Angle brackets count too, so that the comma in std::map<int, int> m does not split a
        // parameter in two.
        if (c == '(' || c == '{' || c == '[' || c == '<') ++depth;
        if (c == ')' || c == '}' || c == ']' || c == '>') --depth;
        if (c == ',' && depth == 0) {
            pieces.push_back(Trimmed(inside.substr(start, i - start)));
            start = i + 1;
        }
    }
    // Added even when empty, so the result has at least one piece and a caller may use front()
    // without a check. A trailing comma leaves an empty last piece, which the enumerator pattern
    // turns down.
    pieces.push_back(Trimmed(inside.substr(start)));
    return pieces;
}

std::optional<int> IntegerLiteral(const std::string& text) {
    // The whole text must be one literal; an expression such as 1 + 2 gives nullopt and is left to
    // the caller.
    static const std::regex literal(R"(^([-+]?)(0[xX][0-9A-Fa-f']+|[0-9']+)[uUlL]*$)");
    std::smatch m;
    if (!std::regex_match(text, m, literal)) return std::nullopt;
    std::string digits = m[2];
    std::erase(digits, '\'');
    // Base 0 lets stoll go by the prefix: 0x1F gives 31 and 010 gives 8. The separators must be
    // gone by now, since stoll would stop at the first one and read 1'000 as 1.
    long long value = std::stoll(digits, nullptr, 0);
    return static_cast<int>(m[1] == "-" ? -value : value);
}

void AddEnumerators(std::string_view body, Constants& constants, Aliases& aliases) {
    static const std::regex enumerator(R"(^(\w+)\s*(?:=\s*(.+))?$)");
    static const std::regex name(R"(^(?:\w+::)*(\w+)$)");
    // The value an enumerator without its own gets, or nullopt while that is not known. For Ok,
    // Full = 5, Next it runs 0, 1, 6, so the three names get 0, 5 and 6.
    std::optional<int> next = 0;
    for (const std::string& piece : TopLevelPieces(body)) {
        std::smatch m;
        if (!std::regex_match(piece, m, enumerator)) continue;
        std::string defined = m[2].matched ? Trimmed(m[2].str()) : "";
        std::optional<int> value = m[2].matched ? IntegerLiteral(defined) : next;
        if (value) constants[m[1]].insert(*value);
        // Only a plain name, qualified or not, becomes an alias. Its target may be in a file not
        // read yet, so the value is filled in later by ResolveAliases.
        if (std::smatch other; !value && std::regex_match(defined, other, name)) aliases.emplace_back(m[1], other[1]);
        // After a value that is not a literal the count is unknown, and the enumerators that
        // follow get no value until a literal sets it again.
        next = value ? std::optional<int>(*value + 1) : std::nullopt;
    }
}

// Gives each alias the values of the constant it stands for, wherever in the
// sources that is defined, through chains of aliases too.
void ResolveAliases(const Aliases& aliases, Constants& constants) {
    // Repeats until a pass adds nothing. With A = B, B = C and C = 3, listed in that order, the
    // first pass gives 3 to B, the second to A, and the third ends the loop. Sets only grow and no
    // new values are made up, so a ring of aliases ends too.
    for (bool grown = true; grown;) {
        grown = false;
        for (const auto& [alias, target] : aliases) {
            auto found = constants.find(target);
            if (found == constants.end()) continue;
            // This may add a map entry, which leaves found valid: inserting into a std::map does
            // not disturb its iterators.
            std::set<int>& values = constants[alias];
            std::size_t before = values.size();
            values.insert(found->second.begin(), found->second.end());
            grown = grown || values.size() != before;
        }
    }
}

void AddConstants(const std::string& code, Constants& constants, Aliases& aliases) {
    // The excluded characters keep a match within one enum head, so a forward declaration ending
    // in a semicolon does not run on to some later brace. The match ends at the brace, which is
    // why open is its last character.
    static const std::regex enumeration(R"(\benum\b[^{};()]*\{)");
    for (std::sregex_iterator it(code.begin(), code.end(), enumeration), end; it != end; ++it) {
        std::size_t open = static_cast<std::size_t>(it->position() + it->length() - 1);
        std::size_t close = Closing(code, open);
        if (close != std::string::npos) {
            AddEnumerators(std::string_view(code).substr(open + 1, close - open - 1), constants, aliases);
        }
    }
    // Takes one or more words of type before the name, as in constexpr unsigned int Limit = 10;,
    // and only a literal as the value. A name defined several times collects all its values.
    static const std::regex constant(
        R"(\b(?:constexpr|const)\s+(?:[\w:]+\s+)+(\w+)\s*=\s*([-+]?(?:0[xX][0-9A-Fa-f']+|[0-9']+)[uUlL]*)\s*;)");
    for (std::sregex_iterator it(code.begin(), code.end(), constant), end; it != end; ++it) {
        if (auto value = IntegerLiteral((*it)[2])) constants[(*it)[1]].insert(*value);
    }
}

std::vector<std::string> ParameterNames(std::string_view list) {
    // The name is the last word of a parameter, before any array brackets: int argc, char* argv[]
    // gives argc and argv.
    static const std::regex lastName(R"((\w+)\s*(?:\[[^\]]*\])?$)");
    std::vector<std::string> names;
    for (std::string piece : TopLevelPieces(list)) {
        // The default goes first, or the last word of int code = Limit would be Limit instead of
        // code.
        if (std::size_t equals = piece.find('='); equals != std::string::npos) piece = Trimmed(piece.substr(0, equals));
        std::smatch m;
        if (std::regex_search(piece, m, lastName)) names.push_back(m[1]);
    }
    return names;
}

// Definitions that begin in the first column: a line with a parenthesis whose
// text up to the first brace or semicolon ends in a parameter list and a brace.
std::vector<Function> OuterFunctions(const std::string& code) {
    static const std::regex nameBeforeParen(R"((?:(\w+(?:::\w+)*)::)?(\w+)\s*$)");
    std::vector<Function> functions;
    for (std::size_t line = 0; line < code.size();) {
        std::size_t lineEnd = code.find('\n', line);
        if (lineEnd == std::string::npos) lineEnd = code.size();
        char first = code[line];
        // The opening bracket lets in definitions that start with an attribute, such as
        // [[nodiscard]].
        bool candidate = std::isalpha(static_cast<unsigned char>(first)) || first == '_' || first == '[';
        std::size_t stop = code.find_first_of("{;", line);
        if (candidate && code.compare(line, 9, "namespace") != 0 && stop != std::string::npos && code[stop] == '{') {
            // Searching back from the brace passes over words such as const after the parameter
            // list. The search can also run back past the start of this line, to a parenthesis of
            // earlier code, which the next check turns down.
            std::size_t close = code.find_last_of(')', stop);
            if (close != std::string::npos && close >= line) {
                // Walks back to the parenthesis that opens the list. In int Run(void (*f)(int))
                // the inner pairs cancel out and open lands right after Run. If none is found,
                // open stops at the start of the line, which is no parenthesis, and the line is
                // dropped.
                std::size_t depth = 0, open = close;
                for (; open > line; --open) {
                    if (code[open] == ')') ++depth;
                    if (code[open] == '(' && --depth == 0) break;
                }
                std::size_t bodyEnd = Closing(code, stop);
                std::smatch m;
                std::string before = code.substr(line, open - line);
                if (code[open] == '(' && bodyEnd != std::string::npos &&
                    std::regex_search(before, m, nameBeforeParen)) {
                    functions.push_back(
                        Function{m[2], ParameterNames(std::string_view(code).substr(open + 1, close - open - 1)), stop,
                                 bodyEnd});
                    // Going on from the closing brace keeps everything inside the body from being
                    // taken for a definition. The brace itself is no candidate, so the next round
                    // moves on to the following line.
                    line = bodyEnd;
                    continue;
                }
            }
        }
        line = lineEnd + 1;
    }
    return functions;
}

// Holds what is known of all the files and the facts gathered so far. The constructor only
// collects definitions; Facts does the reading that depends on them.
class Scan {
public:
    explicit Scan(const std::vector<SourceFile>& sources) {
        Aliases aliases;
        for (const SourceFile& source : sources) {
            ScannedFile file{&source, Blanked(source.text), {}};
            file.functions = OuterFunctions(file.blanked);
            AddConstants(file.blanked, constants_, aliases);
            AddTextConstants(file);
            files_.push_back(std::move(file));
        }
        // Must wait for the last file, because an alias and the constant it stands for may be in
        // different files.
        ResolveAliases(aliases, constants_);
    }

    // Meant to be called once: it adds to facts_, so a second call would append the literals and
    // problems again.
    SourceFacts Facts() {
        facts_.exitCodes.insert(0);
        for (const ScannedFile& file : files_) {
            ReadLiterals(file);
            ReadEnvironment(file);
            ReadEndingCalls(file);
            ReadReturnsOfMain(file);
        }
        // Left to the end so that the DOS layer is searched once at most, however many values set
        // the flag.
        if (passesOnDosErrors_) AddDosErrors();
        return facts_;
    }

private:
    // constexpr char Name[] = "text"; and the like.
    void AddTextConstants(const ScannedFile& file) {
        // Stops at the opening quote, the last character of the match. The brackets are optional,
        // so both constexpr char Name[] and constexpr std::string_view Name fit.
        static const std::regex definition(R"(\bconstexpr\b[^;{}=]*?\b(\w+)\s*(?:\[\s*\])?\s*=\s*")");
        const std::string& code = file.blanked;
        for (std::sregex_iterator it(code.begin(), code.end(), definition), end; it != end; ++it) {
            std::size_t open = static_cast<std::size_t>(it->position() + it->length() - 1);
            std::size_t close = code.find('"', open + 1);
            if (close != std::string::npos) {
                textConstants_[(*it)[1]].insert(
                    Unescaped(std::string_view(file.source->text).substr(open + 1, close - open - 1)));
            }
        }
    }

    // Blanking keeps the quotes of a literal and nothing between them.
    void ReadLiterals(const ScannedFile& file) {
        const std::string& code = file.blanked;
        const std::string& text = file.source->text;
        // In the blanked copy a double quote can only be the end of a string: those in comments,
        // character literals and escapes are gone. Quotes therefore come in pairs, and the names
        // in quoted includes are collected as well. Neighbouring literals that the compiler would
        // join stay separate entries.
        for (std::size_t open = code.find('"'); open != std::string::npos; open = code.find('"', open + 1)) {
            std::size_t close = code.find('"', open + 1);
            if (close == std::string::npos) break;
            std::string_view inside = std::string_view(text).substr(open + 1, close - open - 1);
            if (open > 0 && text[open - 1] == 'R') {
                std::size_t paren = inside.find('(');
                // Drops the delimiter and parenthesis at both ends. With the delimiter re, paren
                // is 2, so 3 characters go at the front and 3 at the back. Escapes mean nothing in
                // a raw string, so the rest is kept as it is.
                inside = inside.substr(paren + 1, inside.size() - 2 * (paren + 1));
                facts_.literals.emplace_back(inside);
            } else {
                facts_.literals.push_back(Unescaped(inside));
            }
            // Together with the step in the loop head this starts the next search after the
            // closing quote, which would otherwise be taken for an opening one.
            open = close;
        }
    }

    static std::string Unescaped(std::string_view inside) {
        std::string literal;
        for (std::size_t i = 0; i < inside.size(); ++i) {
            // A backslash at the very end has nothing to escape and is kept.
            if (inside[i] != '\\' || i + 1 == inside.size()) {
                literal += inside[i];
                continue;
            }
            char next = inside[++i];
            // Beyond the four named here the escaped character stands for itself, which is right
            // for a quote and a backslash.
            literal += next == 'n' ? '\n' : next == 'r' ? '\r' : next == 't' ? '\t' : next == 'a' ? '\a' : next;
        }
        return literal;
    }

    void ReadEnvironment(const ScannedFile& file) {
        static const std::regex call(R"(\b(?:secure_)?getenv\s*\()");
        const std::string& text = file.source->text;
        for (std::sregex_iterator it(file.blanked.begin(), file.blanked.end(), call), end; it != end; ++it) {
            std::size_t open = static_cast<std::size_t>(it->position() + it->length() - 1);
            std::size_t close = Closing(file.blanked, open);
            // Taken from the source, because the name between the quotes is blank in the other
            // copy.
            std::string argument = Trimmed(text.substr(open + 1, close - open - 1));
            // Needs a delimiter of its own: the pattern contains a parenthesis followed by a
            // quote, which would end a plain raw string.
            static const std::regex literal(R"re(^"(\w+)"$)re");
            static const std::regex name(R"(^(?:\w+::)*(\w+)$)");
            std::smatch m;
            if (std::regex_match(argument, m, literal)) {
                facts_.environment.insert(m[1]);
            } else if (std::regex_match(argument, m, name) && textConstants_.count(m[1])) {
                // A name defined in several places may hold different texts; all of them count, as
                // the scan does not tell scopes apart.
                facts_.environment.insert(textConstants_[m[1]].begin(), textConstants_[m[1]].end());
            } else {
                facts_.problems.push_back(Place(file, open) +
                                          ": getenv of something other than a name in quotes or a constant");
            }
        }
    }

    void ReadEndingCalls(const ScannedFile& file) {
        // The routine's own name, as a member of the run-time support, the
        // standard library or the librarian, or of an object: a simulated
        // program's end (p.Halt(1)) counts too, as the session hands on the
        // code its command interpreter ends with.
        static const std::regex call(
            R"(\b((?:\w+::)*)(Halt|RunError|RunErrorAt|exit|_exit|_Exit|EndRun|StopOnIoError)\s*\()");
        // Fits a parameter such as int code or const Name& name = x, so that the declaration of an
        // ending routine is not read as a call of it.
        static const std::regex declaration(R"(^(?:const\s+)?[\w:]+(?:<[^>]*>)?[\s*&]+\w+(?:\s*=.*)?$)");
        const std::string& code = file.blanked;
        for (std::sregex_iterator it(code.begin(), code.end(), call), end; it != end; ++it) {
            std::size_t at = static_cast<std::size_t>(it->position());
            std::string qualifier = (*it)[1];
            // The qualifier is compared whole, so Program::Halt( is passed over. After a dot or an
            // arrow it is empty, which is how calls on an object get in.
            bool ours = qualifier.empty() || qualifier == "rts::" || qualifier == "std::" || qualifier == "kestral::";
            if (!ours) continue;
            std::size_t open = at + static_cast<std::size_t>(it->length()) - 1;
            std::size_t close = Closing(code, open);
            if (close == std::string::npos) continue;
            // Only the first argument is looked at as the code.
            std::string argument = TopLevelPieces(std::string_view(code).substr(open + 1, close - open - 1)).front();
            if (argument.empty() || std::regex_match(argument, declaration)) continue;
            Classify(file, at, argument, false);
        }
    }

    void ReadReturnsOfMain(const ScannedFile& file) {
        for (const Function& function : file.functions) {
            if (function.name == "main") ClassifyReturns(file, function);
        }
    }

    // The exit codes a function returns for the program: each returned value
    // classified, and for a local variable, each value assigned to it.
    void ClassifyReturns(const ScannedFile& file, const Function& function) {
        static const std::regex name(R"(^[A-Za-z_]\w*$)");
        for (const std::string& value : ReturnedValues(file, function)) {
            if (value == "true" || value == "false" || value == "nullptr") continue;
            // What is left after constants and parameters is taken for a local variable. The start
            // of the body serves as the position, as it lies within the function that
            // IsParameterAt has to find.
            if (std::regex_match(value, name) && !constants_.count(value) &&
                !IsParameterAt(file, function.bodyBegin, value)) {
                // Assigned values go straight to Classify, so a variable set from another local
                // variable is not followed further.
                for (const std::string& assigned : AssignedValues(file, function, value)) {
                    Classify(file, function.bodyBegin, assigned, true);
                }
            } else {
                Classify(file, function.bodyBegin, value, true);
            }
        }
    }

    // The first group of each match of a pattern in a function's body, trimmed.
    static std::vector<std::string> InBody(const ScannedFile& file, const Function& function,
                                           const std::regex& pattern) {
        std::vector<std::string> found;
        auto begin = file.blanked.begin() + static_cast<std::ptrdiff_t>(function.bodyBegin);
        auto end = file.blanked.begin() + static_cast<std::ptrdiff_t>(function.bodyEnd);
        for (std::sregex_iterator it(begin, end, pattern), last; it != last; ++it) {
            std::string text = Trimmed((*it)[1].str());
            // Drops a bare return, which has no value to classify.
            if (!text.empty()) found.push_back(text);
        }
        return found;
    }

    static std::vector<std::string> AssignedValues(const ScannedFile& file, const Function& function,
                                                   const std::string& variable) {
        // The first character of the value may not be an equals sign, which keeps out comparisons
        // such as code == 1. The variable consists of word characters only, so it needs no
        // escaping in the pattern. The temporary regex lives until InBody returns, as long as its
        // iterators need it.
        return InBody(file, function, std::regex("\\b" + variable + R"(\s*=\s*([^=;][^;]*);)"));
    }

    static std::vector<std::string> ReturnedValues(const ScannedFile& file, const Function& function) {
        static const std::regex statement(R"(\breturn\b([^;]*);)");
        return InBody(file, function, statement);
    }

    // Sorts one expression into a kind and records what it adds. The kinds are tried in order and
    // the first that fits ends the call; at tells which function's parameters apply. An example:
    // static_cast<int>(failed ? 2 : 0) loses its cast, splits at the choice, and adds 2 and 0 as
    // literals.
    void Classify(const ScannedFile& file, std::size_t at, std::string argument, bool returned) {
        static const std::regex cast(R"(^static_cast<[^>]*>\((.*)\)$)");
        static const std::regex name(R"(^(?:\w+::)*(\w+)$)");
        static const std::regex callOf(R"(^(?:\w+::)*(\w+)\s*\((.*)\)$)");
        static const std::regex signalOffset(R"(^128\s*\+\s*(?:\w+::)*\w+$)");
        static const std::regex choice(R"(^[^?:]+\?([^?:]+):([^?:]+)$)");
        static const std::regex field(R"(^.*[\w)]\.\w+$)");
        // Its groups point into argument, so text must be copied out with str() before argument is
        // assigned again. Casts are peeled in a loop because one may sit inside another.
        std::smatch m;
        while (std::regex_match(argument, m, cast)) argument = Trimmed(m[1].str());
        if (auto literal = IntegerLiteral(argument)) {
            facts_.exitCodes.insert(*literal);
            return;
        }
        if (std::regex_match(argument, signalOffset)) {
            facts_.endsBySignal = true;
            return;
        }
        if (std::regex_match(argument, m, choice)) {
            std::string first = Trimmed(m[1].str()), second = Trimmed(m[2].str());
            Classify(file, at, first, returned);
            Classify(file, at, second, returned);
            return;
        }
        if (std::regex_match(argument, field)) return;  // a code carried from an ending call elsewhere
        if (std::regex_match(argument, m, name)) {
            // Unlike Constant, this takes all the values when a name has several, so no possible
            // code is missed.
            if (auto found = constants_.find(m[1]); found != constants_.end()) {
                facts_.exitCodes.insert(found->second.begin(), found->second.end());
                return;
            }
            // The code was given by a caller, so there is nothing to add here.
            if (IsParameterAt(file, at, m[1])) return;
        } else if (returned && std::regex_match(argument, m, callOf) && ClassifyReturnsOf(m[1])) {
            return;
        }
        // Reached by what fits no kind above, including a call given to an ending routine and a
        // returned call of a function the sources do not define.
        passesOnDosErrors_ = true;
    }

    bool IsParameterAt(const ScannedFile& file, std::size_t at, const std::string& name) const {
        for (const Function& function : file.functions) {
            // Both braces count as inside. Outer functions do not overlap, so the first one that
            // holds the position decides.
            if (at < function.bodyBegin || at > function.bodyEnd) continue;
            return std::find(function.parameters.begin(), function.parameters.end(), name) != function.parameters.end();
        }
        return false;
    }

    // The codes the definitions of a function return; false when the sources
    // define no function of that name.
    bool ClassifyReturnsOf(const std::string& functionName) {
        // Names are never taken out again, so each is read once in a scan. A second question about
        // an undefined name gets true as well, which loses nothing: the first has already made
        // Classify set passesOnDosErrors_.
        if (!classifying_.insert(functionName).second) return true;  // a recursion adds nothing
        bool defined = false;
        for (const ScannedFile& file : files_) {
            for (const Function& function : file.functions) {
                if (function.name != functionName) continue;
                defined = true;
                ClassifyReturns(file, function);
            }
        }
        return defined;
    }

    std::optional<int> Constant(const std::string& text) const {
        if (auto literal = IntegerLiteral(text)) return literal;
        static const std::regex name(R"(^(?:\w+::)*(\w+)$)");
        std::smatch m;
        if (!std::regex_match(text, m, name)) return std::nullopt;
        auto found = constants_.find(m[1]);
        // A name with several values is ambiguous and gives nothing.
        if (found == constants_.end() || found->second.size() != 1) return std::nullopt;
        return *found->second.begin();
    }

    // Every non-zero constant the DOS layer returns, hands on as the fallback
    // of its errno translation, or stores as an error.
    void AddDosErrors() {
        // Three shapes, each with its own group: a returned value, the second argument of ErrorOf,
        // and an assignment to a name ending in error. One match fills one group, so the loop
        // below tries all three.
        static const std::regex returned(
            R"(\breturn\s+((?:\w+::)*\w+)\s*;|\bErrorOf\s*\([^,()]*,\s*((?:\w+::)*\w+)\s*\)|\b\w*[Ee]rror\s*=\s*((?:\w+::)*\w+)\s*;)");
        bool found = false;
        for (const ScannedFile& file : files_) {
            if (file.source->path.find("platform/dos/") == std::string::npos) continue;
            const std::string& code = file.blanked;
            for (std::sregex_iterator it(code.begin(), code.end(), returned), end; it != end; ++it) {
                for (int group = 1; group <= 3; ++group) {
                    if (!(*it)[group].matched) continue;
                    // A literal counts as well as a name. Zero is left out, as it is no error
                    // here.
                    if (auto value = Constant((*it)[group].str()); value && *value != 0) {
                        facts_.exitCodes.insert(*value);
                        found = true;
                    }
                }
            }
        }
        // Without this the page would be compared with a set of codes known to be incomplete.
        if (!found) facts_.problems.push_back("an exit code is passed on, but no DOS error code is among the sources");
    }

    std::vector<ScannedFile> files_;
    Constants constants_;
    std::map<std::string, std::set<std::string>> textConstants_;
    // Function names already looked into by ClassifyReturnsOf; this is what ends a recursion.
    std::set<std::string> classifying_;
    SourceFacts facts_;
    bool passesOnDosErrors_ = false;
};

}  // namespace

// Walks the text once with a state for what it is inside of. It reads from code and writes only to
// out, so blanks already written cannot mislead it, and it replaces characters one for one.
std::string Blanked(std::string_view code) {
    std::string out(code);
    enum class In { Code, LineComment, BlockComment, String, Character, RawString } state = In::Code;
    std::string rawEnd;
    for (std::size_t i = 0; i < out.size(); ++i) {
        char c = code[i];
        char next = i + 1 < code.size() ? code[i + 1] : '\0';
        switch (state) {
            case In::Code:
                if (c == '/' && next == '/') {
                    state = In::LineComment;
                    out[i] = ' ';
                } else if (c == '/' && next == '*') {
                    state = In::BlockComment;
                    out[i] = out[i + 1] = ' ';
                    ++i;
                } else if (c == 'R' && next == '"' &&
                           (i == 0 || !std::isalnum(static_cast<unsigned char>(code[i - 1])))) {
                    std::size_t paren = code.find('(', i + 2);
                    if (paren == std::string_view::npos) break;
                    // What must follow to end the string: for an opening R"re( this is a
                    // parenthesis, re and a quote.
                    rawEnd = ")" + std::string(code.substr(i + 2, paren - i - 2)) + "\"";
                    for (std::size_t j = i + 2; j <= paren; ++j) out[j] = ' ';
                    i = paren;
                    state = In::RawString;
                } else if (c == '"') {
                    state = In::String;
                } else if (c == '\'' && !(i > 0 && std::isxdigit(static_cast<unsigned char>(code[i - 1])))) {
                    state = In::Character;  // a quote after a digit separates digits
                }
                break;
            case In::LineComment:
                if (c == '\n') {
                    state = In::Code;
                } else {
                    out[i] = ' ';
                }
                break;
            case In::BlockComment:
                if (c == '*' && next == '/') {
                    out[i] = out[i + 1] = ' ';
                    ++i;
                    state = In::Code;
                } else if (c != '\n') {
                    out[i] = ' ';
                }
                break;
            case In::String:
            case In::Character:
                if (c == '\\') {
                    out[i] = ' ';
                    // The escaped character goes together with its backslash, so an escaped quote
                    // does not end the literal. An escaped line break is kept for the line count.
                    if (i + 1 < out.size() && next != '\n') out[++i] = ' ';
                } else if ((state == In::String && c == '"') || (state == In::Character && c == '\'')) {
                    state = In::Code;
                } else if (c != '\n') {
                    out[i] = ' ';
                }
                break;
            case In::RawString:
                if (code.compare(i, rawEnd.size(), rawEnd) == 0) {
                    // Blanks the end mark except for its quote, which stays as the partner of the
                    // opening one.
                    for (std::size_t j = i; j + 1 < i + rawEnd.size(); ++j) out[j] = ' ';
                    i += rawEnd.size() - 1;
                    state = In::Code;
                } else if (c != '\n') {
                    out[i] = ' ';
                }
                break;
        }
    }
    return out;
}

// The temporary Scan lasts until Facts has returned its copy, and files outlives both.
SourceFacts ScanSources(const std::vector<SourceFile>& files) { return Scan(files).Facts(); }

}  // namespace mancheck
