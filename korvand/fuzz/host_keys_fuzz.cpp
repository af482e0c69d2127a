// Feeds arbitrary terminal or pipe input to the session's host-key decoder in
// pieces, then flushes it: every key it gives is a key of the PC's keyboard,
// or a character from 80h on typed as its code on the keypad with Alt held.
#include <cstdint>
#include <cstdlib>
#include <string_view>
#include <vector>

#include "korvand/host_keys.h"
#include "platform/keys/keys.h"

namespace {

void Check(const std::vector<pc::KeyStroke>& strokes) {
    constexpr std::uint8_t ShiftKeys = keys::ShiftRight | keys::ShiftLeft | keys::ShiftCtrl | keys::ShiftAlt;
    for (const pc::KeyStroke& k : strokes) {
        if ((k.shifts & ~ShiftKeys) != 0) std::abort();
        const bool key = k.keypadCode == 0 && k.scan != 0 && k.scan <= keys::ScanF12;
        const bool keypadCode = k.keypadCode >= 0x80 && k.scan == 0 && (k.shifts & keys::ShiftAlt) != 0;
        if (!key && !keypadCode) std::abort();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    // The first byte sets the size of the pieces the rest comes in.
    const std::size_t piece = data[0] % 8 + 1;
    std::string_view bytes(reinterpret_cast<const char*>(data + 1), size - 1);
    korvand::HostKeyDecoder decoder;
    while (!bytes.empty()) {
        const std::size_t n = bytes.size() < piece ? bytes.size() : piece;
        Check(decoder.Feed(bytes.substr(0, n)));
        bytes.remove_prefix(n);
    }
    Check(decoder.Flush());
    if (!decoder.Flush().empty()) std::abort();  // nothing is held back after a flush
    return 0;
}
