/*
 * Turns terminal bytes into key strokes and queues these as scan codes at the keyboard controller.
 * Feed appends to a buffer and decodes from its front until the buffer is empty or ends in an
 * unfinished ESC sequence, which waits for the next call. Flush settles such a remainder, so a
 * caller must use it after a pause for a lone ESC to come out. The buffer and the memory of a last
 * CR carry over between calls, so input may be split anywhere.
 */
#include "platform/pc/host_keys.h"

#include "platform/pc/bios.h"
#include "platform/pc/scan_codes.h"

namespace pc {
namespace {

constexpr char Esc = 0x1B;
constexpr std::uint8_t ScanHome = 0x47, ScanPageUp = 0x49, ScanEnd = 0x4F, ScanPageDown = 0x51;

struct ShiftKey {
    std::uint8_t bit, scan;
};
constexpr ShiftKey ShiftKeys[] = {
    {keys::ShiftLeft, keys::ScanLeftShift}, {keys::ShiftCtrl, keys::ScanCtrl}, {keys::ShiftAlt, keys::ScanAlt}};

// The key of one plain byte, without ESC; scan 0 when there is none.
KeyStroke KeyOfByte(std::uint8_t b) {
    // Tested before the character table because CR, LF and 08h are also Ctrl+M, Ctrl+J and Ctrl+H.
    if (b == '\r' || b == '\n') return {keys::ScanEnter};
    if (b == 0x7F || b == 0x08) return {keys::ScanBackspace};
    const auto typed = KeyForCharacter(b);
    if (!typed) return {};
    std::uint8_t shifts = 0;
    if (typed->shift) shifts |= keys::ShiftLeft;
    if (typed->ctrl) shifts |= keys::ShiftCtrl;
    return {typed->scan, shifts};
}

// The key of the final byte (and parameter) of an ESC [ or ESC O sequence.
std::uint8_t KeyOfSequence(std::string_view parameter, char final) {
    // The parameter counts only before '~': "1;5" with 'A' is plain Up, while "3;5" with '~'
    // matches nothing and gives no key.
    switch (final) {
        case 'A':
            return keys::ScanUp;
        case 'B':
            return keys::ScanDown;
        case 'C':
            return keys::ScanRight;
        case 'D':
            return keys::ScanLeft;
        case 'H': return ScanHome;
        case 'F': return ScanEnd;
        case '~':
            if (parameter == "2") return keys::ScanIns;
            if (parameter == "3") return keys::ScanDel;
            if (parameter == "5") return ScanPageUp;
            if (parameter == "6") return ScanPageDown;
            if (parameter == "1" || parameter == "7") return ScanHome;
            if (parameter == "4" || parameter == "8") return ScanEnd;
            return 0;
        default: return 0;
    }
}

}  // namespace

// Needs a non-empty pending_. True means bytes were consumed, even if they gave no key, so the
// callers' loops always advance.
bool HostKeyDecoder::DecodeOne(std::vector<KeyStroke>& out, bool final) {
    const std::uint8_t first = static_cast<std::uint8_t>(pending_[0]);
    if (first != Esc) {
        pending_.erase(0, 1);
        // Read before the flag is replaced: CR LF LF gives two Enters, the first LF being dropped.
        const bool lfAfterCr = first == '\n' && lastWasCr_;
        lastWasCr_ = first == '\r';
        if (lfAfterCr) return true;
        if (const KeyStroke key = KeyOfByte(first); key.scan != 0) out.push_back(key);
        return true;
    }
    lastWasCr_ = false;
    if (pending_.size() < 2) {
        if (!final) return false;
        pending_.erase(0, 1);
        out.push_back({keys::ScanEsc});
        return true;
    }
    const char second = pending_[1];
    if (second == '[' || second == 'O') {
        // Parameter bytes run up to a final byte in 40h to 7Eh. For ESC [ 5 ~ the end is index 3,
        // the parameter "5".
        std::size_t end = 2;
        while (end < pending_.size() && !(pending_[end] >= 0x40 && pending_[end] <= 0x7E)) ++end;
        if (end == pending_.size()) {
            if (!final) return false;
            pending_.clear();  // a cut-off sequence gives no key
            return true;
        }
        if (const std::uint8_t scan = KeyOfSequence(std::string_view(pending_).substr(2, end - 2), pending_[end])) {
            out.push_back({scan});
        }
        // An unknown sequence is removed whole as well, or its tail would be typed as characters.
        pending_.erase(0, end + 1);
        return true;
    }
    // Only the first ESC is used up; the second may begin a sequence, so ESC ESC [ A gives Esc,
    // then Up.
    if (second == Esc) {
        pending_.erase(0, 1);
        out.push_back({keys::ScanEsc});
        return true;
    }
    pending_.erase(0, 2);
    KeyStroke key = KeyOfByte(static_cast<std::uint8_t>(second));
    if (key.scan != 0) {
        key.shifts |= keys::ShiftAlt;
        out.push_back(key);
    }
    return true;
}

std::vector<KeyStroke> HostKeyDecoder::Feed(std::string_view bytes) {
    pending_ += bytes;
    std::vector<KeyStroke> keys;
    while (!pending_.empty() && DecodeOne(keys, false)) {
    }
    return keys;
}

std::vector<KeyStroke> HostKeyDecoder::Flush() {
    std::vector<KeyStroke> keys;
    // With final set DecodeOne never asks for more, so this leaves the buffer empty.
    while (!pending_.empty() && DecodeOne(keys, true)) {
    }
    return keys;
}

void SendKeyStroke(KeyboardController& keyboard, const KeyStroke& key, std::uint64_t at) {
    for (const ShiftKey& s : ShiftKeys) {
        if (key.shifts & s.bit) keyboard.Send(s.scan, at);
    }
    keyboard.Send(key.scan, at);
    keyboard.Send(static_cast<std::uint8_t>(key.scan | BreakBit), at);
    // Released in reverse order, so the shift keys enclose the key like nested brackets.
    for (auto s = std::rbegin(ShiftKeys); s != std::rend(ShiftKeys); ++s) {
        if (key.shifts & s->bit) keyboard.Send(static_cast<std::uint8_t>(s->scan | BreakBit), at);
    }
}

}  // namespace pc
