#include <algorithm>
#include <numeric>
#include <unordered_map>
#include <unordered_set>

#include "platform/dos/dos.h"
#include "platform/dos/internal/host.h"
#include "platform/rts/ascii.h"

namespace dos {
namespace {

// Characters a DOS name may hold besides letters and digits.
bool IsNameChar(char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    return std::string_view("!#$%&'()-@^_`{}~").find(c) != std::string_view::npos;
}

bool AllNameChars(std::string_view s) { return std::all_of(s.begin(), s.end(), IsNameChar); }

// The fitted 8.3 form of a host name that is not valid 8.3.
std::pair<std::string, std::string> FittedParts(std::string_view host) {
    while (!host.empty() && host.front() == '.') host.remove_prefix(1);
    std::string_view base = host;
    std::string_view ext;
    if (auto dot = host.rfind('.'); dot != std::string_view::npos) {
        base = host.substr(0, dot);
        ext = host.substr(dot + 1);
    }
    auto clean = [](std::string_view part, std::size_t width) {
        std::string out;
        for (char c : part) {
            if (out.size() == width) break;
            if (c == ' ' || c == '.') continue;
            out += IsNameChar(c) ? rts::UpperAscii(c) : '_';
        }
        return out;
    };
    std::string b = clean(base, 8);
    if (b.empty()) b = "_";
    return {b, clean(ext, 3)};
}

std::string Joined(const std::string& base, const std::string& ext) {
    return ext.empty() ? base : base + "." + ext;
}

// Splits a name into its 8-character name field and 3-character extension field.
void Fields(std::string_view name, std::string_view& base, std::string_view& ext) {
    auto dot = name.rfind('.');
    if (dot == std::string_view::npos || name == "." || name == "..") {
        base = name;
        ext = {};
    } else {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
    }
}

// Matches one field: "*" turns the rest of the pattern field into "?", and
// "?" also matches the blanks past the end of the name's field.
bool FieldMatches(std::string_view pattern, std::string_view name, std::size_t width) {
    for (std::size_t i = 0; i < width; ++i) {
        char p = i < pattern.size() ? rts::UpperAscii(pattern[i]) : ' ';
        char n = i < name.size() ? rts::UpperAscii(name[i]) : ' ';
        if (p == '*') return true;
        if (p == '?') continue;
        if (p != n) return false;
    }
    return true;
}

}  // namespace

namespace host {

std::string DosExtensionOf(std::string_view hostName) { return FittedParts(hostName).second; }

}  // namespace host

bool IsValidDosName(std::string_view name) {
    if (name == "." || name == "..") return true;
    std::string_view base = name;
    std::string_view ext;
    if (auto dot = name.find('.'); dot != std::string_view::npos) {
        base = name.substr(0, dot);
        ext = name.substr(dot + 1);
        if (ext.empty()) return false;
    }
    return !base.empty() && base.size() <= 8 && ext.size() <= 3 && AllNameChars(base) &&
           AllNameChars(ext);
}

namespace host {

std::vector<std::string> FitDosNames(const std::vector<std::string>& hostNames, GivenNames& given) {
    std::vector<std::size_t> order(hostNames.size());
    std::iota(order.begin(), order.end(), 0);
    if (!std::is_sorted(hostNames.begin(), hostNames.end())) {
        std::sort(order.begin(), order.end(),
                  [&](std::size_t a, std::size_t b) { return hostNames[a] < hostNames[b]; });
    }

    std::vector<std::string> result(hostNames.size());
    std::unordered_set<std::string> taken(2 * hostNames.size());
    std::vector<std::size_t> unnamed;
    for (std::size_t i : order) {
        auto earlier = given.byHostName.find(hostNames[i]);
        if (earlier == given.byHostName.end()) {
            unnamed.push_back(i);
        } else {
            result[i] = earlier->second;
            taken.insert(earlier->second);
        }
    }
    auto give = [&](std::size_t i, const std::string& dosName) {
        auto [owner, first] = given.byDosName.try_emplace(dosName, hostNames[i]);
        if (!first) {
            // A name left by an entry that is gone goes to the entry whose own name it is.
            given.byHostName.erase(owner->second);
            owner->second = hostNames[i];
        }
        given.byHostName.insert_or_assign(hostNames[i], dosName);
        result[i] = dosName;
    };
    std::vector<std::size_t> toFit;
    for (std::size_t i : unnamed) {
        const std::string& host = hostNames[i];
        std::string upper = rts::UpperAscii(host);
        if (IsValidDosName(host) && taken.insert(upper).second) {
            give(i, upper);
        } else {
            toFit.push_back(i);
        }
    }
    // A fitted form is free when no entry here has it and none that is gone had it.
    auto claim = [&](const std::string& candidate) {
        return !given.byDosName.contains(candidate) && taken.insert(candidate).second;
    };
    // The tail each fitted form tries next. Names only ever become taken, so
    // the tails a form tried before stay taken and its next search starts
    // where the last one ended: each directory is fitted in time that grows
    // with its entries, not with their square.
    std::unordered_map<std::string, int> nextTail;
    for (std::size_t i : toFit) {
        auto [base, ext] = FittedParts(hostNames[i]);
        std::string candidate = Joined(base, ext);
        if (!claim(candidate)) {
            int& n = nextTail.try_emplace(candidate, 2).first->second;
            do {
                std::string tail = "~" + std::to_string(n++);
                candidate = Joined(base.substr(0, 8 - std::min<std::size_t>(8, tail.size())) + tail, ext);
            } while (!claim(candidate));
        }
        give(i, candidate);
    }
    return result;
}

}  // namespace host

std::vector<std::string> DosNamesOf(const std::vector<std::string>& hostNames) {
    host::GivenNames none;
    return host::FitDosNames(hostNames, none);
}

bool MatchesWildcard(std::string_view pattern, std::string_view dosName) {
    if (dosName == "." || dosName == "..") {
        // The directory entries have no extension field of their own.
        std::string_view pb, pe;
        Fields(pattern, pb, pe);
        return FieldMatches(pb, dosName, 8) && FieldMatches(pe, "", 3);
    }
    std::string_view pb, pe, nb, ne;
    Fields(pattern, pb, pe);
    Fields(dosName, nb, ne);
    return FieldMatches(pb, nb, 8) && FieldMatches(pe, ne, 3);
}

}  // namespace dos
