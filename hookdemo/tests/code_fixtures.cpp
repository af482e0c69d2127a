/*
 * Gives the tests views of their code that do not depend on the patch unit: the bytes in memory,
 * the same bytes in the executable file, and the page protection the kernel reports. It also sets
 * up two conditions that are hard to meet otherwise, a replacement too far away for a near jump
 * and a process that cannot set code back to read and execute.
 */
#include "hookdemo/tests/code_fixtures.h"

#include <link.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <fstream>
#include <sstream>

#include "testing/child_process.h"

namespace hookdemo_test {

std::vector<std::uint8_t> CodeAt(std::uintptr_t at, std::size_t count) {
    const auto* code = reinterpret_cast<const std::uint8_t*>(at);
    return {code, code + count};
}

namespace {

// Where the main program's file holds the byte loaded at an address.
struct FileOffsetSearch {
    std::uintptr_t at = 0;
    std::size_t count = 0;
    long offset = -1;
};

int FindFileOffset(dl_phdr_info* info, std::size_t, void* data) {
    auto* search = static_cast<FileOffsetSearch*>(data);
    for (ElfW(Half) i = 0; i < info->dlpi_phnum; ++i) {
        const ElfW(Phdr)& segment = info->dlpi_phdr[i];
        std::uintptr_t start = info->dlpi_addr + segment.p_vaddr;
        // The limit is p_filesz because memory beyond it is zero-filled and has no bytes in the
        // file. With start 0x1000 and p_offset 0x400, address 0x1010 is at file offset 0x410.
        if (segment.p_type == PT_LOAD && search->at >= start &&
            search->at + search->count <= start + segment.p_filesz) {
            search->offset = static_cast<long>(segment.p_offset + (search->at - start));
        }
    }
    return 1;  // the first object is the main program; the others are not looked at
}

}  // namespace

std::vector<std::uint8_t> FileBytesAt(std::uintptr_t at, std::size_t count) {
    FileOffsetSearch search{at, count};
    dl_iterate_phdr(FindFileOffset, &search);
    if (search.offset < 0) return {};
    std::ifstream file("/proc/self/exe", std::ios::binary);
    file.seekg(search.offset);
    std::vector<std::uint8_t> bytes(count);
    if (!file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(count))) return {};
    return bytes;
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

// The code must fit in one page. The caller owns the mapping, which is not released here.
std::uintptr_t FarCodePage(std::uintptr_t near, const std::vector<std::uint8_t>& code) {
    constexpr std::uintptr_t Step = std::uintptr_t{1} << 32;
    auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    // Tries distances from 8 to 256 GiB in steps of 4 GiB, above and below near; a near jump spans
    // only about 2 GiB either way.
    for (std::uintptr_t distance = 2 * Step; distance <= 64 * Step; distance += Step) {
        for (std::uintptr_t hint : {near + distance, near - distance}) {
            void* wanted = reinterpret_cast<void*>(hint & ~(page - 1));
            // MAP_FIXED_NOREPLACE makes mmap fail where something is already mapped, instead of
            // replacing it.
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

bool RefuseSettingCodeBack() {
    constexpr std::uint32_t ReadAndExecute = PROT_READ | PROT_EXEC;
    // Argument 2, counted from 0, is the protection. All its bits are compared, so a request that
    // also has PROT_WRITE still goes through.
    return testing_support::RefuseSystemCalls(SYS_mprotect, 2, ~std::uint32_t{0}, ReadAndExecute, EPERM);
}

}  // namespace hookdemo_test
