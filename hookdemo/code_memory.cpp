/*
 * Measures how much of a function lies past an address, and overwrites code of the running process
 * in place, working in whole pages because mprotect does.
 */
#include "hookdemo/code_memory.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace hookdemo {

std::size_t CodeBytesFrom(std::uintptr_t entry) {
    Dl_info info{};
    void* symbolEntry = nullptr;
    if (dladdr1(reinterpret_cast<void*>(entry), &info, &symbolEntry,
                RTLD_DL_SYMENT) == 0 ||
        symbolEntry == nullptr || info.dli_saddr == nullptr) {
        return 0;
    }
    const auto* symbol = static_cast<const ElfW(Sym)*>(symbolEntry);
    if (ELF64_ST_TYPE(symbol->st_info) != STT_FUNC) return 0;
    auto start = reinterpret_cast<std::uintptr_t>(info.dli_saddr);
    // An entry 4 bytes into a 20-byte function leaves 16. A symbol of size 0 gives 0.
    if (entry < start || entry - start >= symbol->st_size) return 0;
    return symbol->st_size - (entry - start);
}

bool WriteCode(std::uintptr_t at, const std::uint8_t* bytes, std::size_t count) {
    if (count == 0) return true;
    auto page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    std::uintptr_t first = at & ~(page - 1);
    // With 4096-byte pages, 8 bytes at 0x1FFD end at 0x2004, so first is 0x1000 and span 0x2000,
    // two pages.
    std::size_t span = ((at + count - 1) & ~(page - 1)) + page - first;
    void* pages = reinterpret_cast<void*>(first);
    // Execute stays on, since the pages may hold code that is running during the write.
    if (mprotect(pages, span, PROT_READ | PROT_WRITE | PROT_EXEC) != 0) return false;
    auto* code = reinterpret_cast<std::uint8_t*>(at);
    std::memcpy(code, bytes, count);
    bool restored = mprotect(pages, span, PROT_READ | PROT_EXEC) == 0;
    __builtin___clear_cache(reinterpret_cast<char*>(code), reinterpret_cast<char*>(code + count));
    return restored;
}

}  // namespace hookdemo
