// Arbitrary host names and patterns: every DOS name given is valid 8.3 and
// unique within its directory, also when the directory is fitted again after
// entries came and went, where every entry still there keeps its name; and
// matching never fails on odd patterns.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/dos/internal/host.h"
#include "platform/rts/ascii.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<std::string> names;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find('/', start);
        if (end == std::string::npos) end = text.size();
        std::string name = text.substr(start, end - start);
        if (!name.empty() && name.find('\0') == std::string::npos && name != "." && name != "..") {
            names.push_back(name);
        }
        start = end + 1;
    }
    std::set<std::string> distinct(names.begin(), names.end());
    names.assign(distinct.begin(), distinct.end());
    std::vector<std::string> dosNames = dos::DosNamesOf(names);
    std::set<std::string> seen;
    for (const std::string& dosName : dosNames) {
        if (!dos::IsValidDosName(dosName) || !seen.insert(dosName).second) std::abort();
        if (!dos::MatchesWildcard("*.*", dosName)) std::abort();
        dos::MatchesWildcard(text, dosName);
    }

    // The even entries fitted first; then the odd ones come and the first
    // entry goes: its name goes to none but an entry whose own name it is.
    dos::host::GivenNames given;
    std::vector<std::string> before, after;
    for (std::size_t i = 0; i < names.size(); i += 2) before.push_back(names[i]);
    for (std::size_t i = 1; i < names.size(); ++i) after.push_back(names[i]);
    std::vector<std::string> first = dos::host::FitDosNames(before, given);
    std::vector<std::string> second = dos::host::FitDosNames(after, given);
    seen.clear();
    for (std::size_t k = 0; k < after.size(); ++k) {
        if (!dos::IsValidDosName(second[k]) || !seen.insert(second[k]).second) std::abort();
        if ((k + 1) % 2 == 0 && second[k] != first[(k + 1) / 2]) std::abort();
        if (!first.empty() && second[k] == first[0] && rts::UpperAscii(after[k]) != first[0]) std::abort();
    }
    return 0;
}
