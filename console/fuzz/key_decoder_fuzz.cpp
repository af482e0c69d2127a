// Feeds arbitrary terminal input to the key decoder, as the terminal backend
// does: in pieces while more may follow, then to the end.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "console/key_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    for (bool final : {false, true}) {
        std::string_view rest = bytes;
        while (!rest.empty()) {
            console::DecodedKey d = console::DecodeKey(rest, !final);
            if (d.length > rest.size()) std::abort();
            if (d.length == 0) {
                if (final) std::abort();  // at the end every byte must be used
                break;
            }
            rest.remove_prefix(d.length);
        }
    }
    return 0;
}
