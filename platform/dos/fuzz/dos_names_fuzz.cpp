// Arbitrary host names and patterns: every DOS name given is valid 8.3 and
// unique within its directory, and matching never fails on odd patterns.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "platform/dos/dos.h"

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
    return 0;
}
