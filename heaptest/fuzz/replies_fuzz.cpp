// Feeds arbitrary bytes to the prompts as the replies of standard input.
#include <cstddef>
#include <cstdint>
#include <cstdio>

#include "heaptest/driver.h"

// One run on one input: the bytes are the replies, and the prompts are discarded. Getting no
// parameters back is an accepted outcome.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::FILE* in = std::tmpfile();
    std::FILE* out = std::fopen("/dev/null", "w");
    if (in == nullptr || out == nullptr) return 0;
    std::fwrite(data, 1, size, in);
    std::rewind(in);
    auto params = heaptest::GetTestParameters({}, in, out);
    // Parameters that are returned must lie within both limits; the trap turns a breach into a
    // crash the fuzzer reports.
    if (params && (params->NumPointers < 1 || params->NumPointers > heaptest::MaxItems || params->MaxBytes < 1 ||
                   params->MaxBytes > heaptest::MaxBlockBytes)) {
        __builtin_trap();
    }
    std::fclose(out);
    std::fclose(in);
    return 0;
}
