#include "hookdemo/tests/code_fixtures.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <sstream>

namespace hookdemo_test {

std::vector<std::uint8_t> CodeAt(std::uintptr_t at, std::size_t count) {
    const auto* code = reinterpret_cast<const std::uint8_t*>(at);
    return {code, code + count};
}

std::string ProtectionOf(std::uintptr_t at) {
    std::ifstream maps("/proc/self/maps");
    std::string line;
    while (std::getline(maps, line)) {
        std::istringstream fields(line);
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::string protection;
        fields >> std::hex >> start >> dash >> end >> protection;
        if (at >= start && at < end) return protection;
    }
    return {};
}

std::uintptr_t FarCodePage(std::uintptr_t near, const std::vector<std::uint8_t>& code) {
    constexpr std::uintptr_t Step = std::uintptr_t{1} << 32;
    auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    for (std::uintptr_t distance = 2 * Step; distance <= 64 * Step; distance += Step) {
        for (std::uintptr_t hint : {near + distance, near - distance}) {
            void* wanted = reinterpret_cast<void*>(hint & ~(page - 1));
            void* memory = mmap(wanted, page, PROT_READ | PROT_WRITE,
                                MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (memory == MAP_FAILED) continue;
            if (memory != wanted) {  // a kernel that takes the address as a mere hint
                munmap(memory, page);
                continue;
            }
            std::memcpy(memory, code.data(), code.size());
            if (mprotect(memory, page, PROT_READ | PROT_EXEC) != 0) {
                munmap(memory, page);
                continue;
            }
            return reinterpret_cast<std::uintptr_t>(memory);
        }
    }
    return 0;
}

}  // namespace hookdemo_test
