#include "console/internal/terminfo.h"

#include <term.h>
#include <unistd.h>

#include <string_view>

namespace console::terminfo {
namespace {

// tigetstr's answer for a name that is no string capability.
const char* const NotAString = reinterpret_cast<const char*>(-1);

const char* Raw(const char* name) {
    const char* value = tigetstr(name);
    return value == NotAString ? nullptr : value;
}

// The length of a padding mark at text ("$<5>", "$<2.5*/>"), 0 where none is.
std::size_t PaddingAt(std::string_view text) {
    if (!text.starts_with("$<")) return 0;
    std::size_t i = 2;
    const std::size_t digits = i;
    while (i < text.size() && ((text[i] >= '0' && text[i] <= '9') || text[i] == '.')) ++i;
    if (i == digits) return 0;
    while (i < text.size() && (text[i] == '*' || text[i] == '/')) ++i;
    return i < text.size() && text[i] == '>' ? i + 1 : 0;
}

// A capability without its padding marks: the delays they ask of slow
// terminals are no concern of a terminal that keeps up, and written out they
// would show.
std::string WithoutPadding(const char* value) {
    std::string text;
    for (std::string_view rest = value; !rest.empty();) {
        if (const std::size_t padding = PaddingAt(rest)) {
            rest.remove_prefix(padding);
        } else {
            text += rest.front();
            rest.remove_prefix(1);
        }
    }
    return text;
}

}  // namespace

bool Load() {
    int found = 0;  // 1 once the description is read
    setupterm(nullptr, STDOUT_FILENO, &found);
    return found == 1;
}

std::string String(const char* name) {
    const char* value = Raw(name);
    return value == nullptr ? "" : WithoutPadding(value);
}

int Number(const char* name) {
    const int value = tigetnum(name);
    return value < 0 ? -1 : value;
}

bool Flag(const char* name) { return tigetflag(name) > 0; }

std::string Filled(const char* name, int first, int second) {
    const char* value = Raw(name);
    if (value == nullptr) return "";
    const char* filled = tiparm(value, first, second);
    return filled == nullptr ? "" : WithoutPadding(filled);
}

}  // namespace console::terminfo
