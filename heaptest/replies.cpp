#include "heaptest/replies.h"

#include <string>

#include "heaptest/output.h"
#include "platform/rts/ascii.h"
#include "platform/rts/exit.h"

namespace heaptest {
namespace {

bool IsBlank(int c) { return c == ' ' || c == '\t'; }
bool IsLineEnd(int c) { return c == '\n' || c == '\r'; }

// The next byte of the input, or EOF at its end; the LF of a CR LF pair is
// skipped, so that a line end is one CR or LF. Input that cannot be read ends
// the run with the common run-time stop for a read failure.
int NextChar(ReplyInput& in) {
    for (;;) {
        const int c = std::getc(in.stream);
        if (c == EOF && std::ferror(in.stream)) rts::RunError(rts::DiskReadError);
        const bool endOfPair = c == '\n' && in.afterCarriageReturn;
        in.afterCarriageReturn = c == '\r';
        if (!endOfPair) return c;
    }
}

// Puts back c, which came right after a byte that was no CR.
void PutBack(ReplyInput& in, int c) {
    std::ungetc(c, in.stream);
    in.afterCarriageReturn = false;
}

void DiscardRestOfLine(ReplyInput& in) {
    int c;
    while ((c = NextChar(in)) != EOF && !IsLineEnd(c)) {}
}

// A word is read to its end but kept only as far as it can change the
// reply: a number beyond 11 significant digits has left every range asked
// for, and any other word is no number at all.
constexpr std::size_t MaxKeptDigits = 11;

// The next word of the input in the form that decides the reply: a number
// as its sign and significant digits ("0" for zeros only, at most
// MaxKeptDigits), any other word as "x"; nullopt at the end of the input. The
// character after the word stays in the input.
std::optional<std::string> ReadWord(ReplyInput& in) {
    int c;
    while ((c = NextChar(in)) != EOF && (IsBlank(c) || IsLineEnd(c))) {}
    if (c == EOF) return std::nullopt;
    std::string sign;
    std::string digits;
    bool number = true;
    bool anyDigit = false;
    for (bool first = true; c != EOF && !IsBlank(c) && !IsLineEnd(c); first = false, c = NextChar(in)) {
        if (first && (c == '+' || c == '-')) {
            sign = static_cast<char>(c);
        } else if (c < '0' || c > '9') {
            number = false;
        } else {
            anyDigit = true;
            if ((c != '0' || !digits.empty()) && digits.size() < MaxKeptDigits) digits += static_cast<char>(c);
        }
    }
    if (c != EOF) PutBack(in, c);
    if (!number) return "x";
    if (anyDigit && digits.empty()) digits = "0";
    return sign + digits;
}

// A yes-or-no reply is one letter: two characters tell it from every longer
// line.
constexpr std::size_t MaxKeptLine = 2;

// One reply line without its line end, or nullopt when the input has ended.
// Of a longer line only its first characters are kept.
std::optional<std::string> ReadLine(ReplyInput& in) {
    std::string line;
    bool any = false;
    int c;
    while ((c = NextChar(in)) != EOF && !IsLineEnd(c)) {
        any = true;
        if (line.size() < MaxKeptLine) line += static_cast<char>(c);
    }
    if (c == EOF && !any) return std::nullopt;
    return line;
}

}  // namespace

std::optional<std::int64_t> ParseWholeNumber(std::string_view text) {
    constexpr std::int64_t limit = std::int64_t{1} << 32;
    bool negative = false;
    if (!text.empty() && (text[0] == '+' || text[0] == '-')) {
        negative = text[0] == '-';
        text.remove_prefix(1);
    }
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit) value = limit;
    }
    return negative ? -value : value;
}

std::optional<std::uint16_t> AskWord(ReplyInput& in, std::FILE* out, std::string_view prompt, std::uint16_t min,
                                     std::uint16_t max) {
    for (;;) {
        WriteText(out, prompt);
        WriteText(out, " [min:" + std::to_string(min) + ", max:" + std::to_string(max) + "] ");
        Flush(out);
        std::optional<std::string> word = ReadWord(in);
        if (!word) return std::nullopt;
        std::optional<std::int64_t> value = ParseWholeNumber(*word);
        if (!value) {
            WriteLine(out, "illegal Word. try again...");
            continue;
        }
        DiscardRestOfLine(in);
        if (*value < min || *value > max) {
            WriteLine(out, "Word out of range. try again...");
            continue;
        }
        return static_cast<std::uint16_t>(*value);
    }
}

std::optional<bool> AskYesNo(ReplyInput& in, std::FILE* out, std::string_view prompt) {
    for (;;) {
        WriteText(out, prompt);
        Flush(out);
        std::optional<std::string> line = ReadLine(in);
        if (!line) return std::nullopt;
        const std::string_view reply = *line;
        if (reply.size() == 1 && (rts::UpperAscii(reply[0]) == 'Y' || rts::UpperAscii(reply[0]) == 'N')) {
            return rts::UpperAscii(reply[0]) == 'Y';
        }
        WriteLine(out, "Acceptable responses are Y and N. try again...");
    }
}

}  // namespace heaptest
