#include "korvand/host_keys.h"

#include "console/console.h"
#include "console/cp437.h"
#include "console/key_decoder.h"
#include "console/terminal_charset.h"
#include "platform/keys/keys.h"
#include "platform/pc/scan_codes.h"

namespace korvand {
namespace {

// The key of an extended code: the named key that gives it, with the shift
// key that makes it; scan 0 when no key does.
pc::KeyStroke StrokeOfExtended(std::uint8_t code) {
    if (code == keys::ExtendedShiftTab) return {keys::ScanTab, keys::ShiftLeft};
    for (const keys::NamedKey& key : keys::NamedKeys) {
        if (code == key.plain) return {key.scan};
        if (code == key.shift) return {key.scan, keys::ShiftLeft};
        if (code == key.ctrl) return {key.scan, keys::ShiftCtrl};
        if (code == key.alt) return {key.scan, keys::ShiftAlt};
    }
    return {};
}

// The key of a decoded key: a character of code page 437 from 80h on is
// typed as its code on the numeric keypad with Alt held; no key (an empty
// stroke) when the PC's keyboard has none for it.
pc::KeyStroke StrokeOf(const console::Key& key) {
    // A character that code page 437 lacks is typed as "?", the mark of a
    // character that cannot be shown.
    if (key == console::Key{0, console::ExtendedUnknownCharacter}) return *pc::KeyForCharacter('?');
    if (key.character == 0) return StrokeOfExtended(key.extended);
    return pc::KeyForCharacter(key.character).value_or(pc::KeyStroke{});
}

// An ESC that is the Esc key, not the start of a sequence.
bool IsEscKey(const console::DecodedKey& d) {
    return d.hasKey && d.key == console::Key{console::KeyCharEsc, 0} && d.length == 1;
}

// An ESC that the console's decoder gave as Esc on its own although more
// bytes follow it: the first half of an Alt key, or of Esc twice.
bool IsAltPrefix(const console::DecodedKey& d, std::string_view bytes) { return IsEscKey(d) && bytes.size() > 1; }

// Bytes that the console's decoder used up without a key and that are not
// all ASCII: no UTF-8 character (an unknown escape sequence is ASCII throughout).
bool IsNoCharacter(const console::DecodedKey& d, std::string_view bytes) {
    if (d.hasKey) return false;
    for (const char c : bytes.substr(0, d.length)) {
        if (static_cast<unsigned char>(c) >= 0x80) return true;
    }
    return false;
}

}  // namespace

bool HostKeyDecoder::DecodeOne(std::vector<pc::KeyStroke>& out, bool final) {
    const std::string_view bytes = pending_;
    console::DecodedKey d = console::DecodeKey(bytes, !final);
    if (d.length == 0) return false;
    std::uint8_t shifts = d.alt ? keys::ShiftAlt : 0;
    if (IsAltPrefix(d, bytes)) {
        const std::string_view rest = bytes.substr(1);
        // A second ESC with nothing after it yet makes the Esc key at once.
        const bool secondEscAlone = rest == "\x1b";
        const console::DecodedKey next = console::DecodeKey(rest, !final && !secondEscAlone);
        if (next.length == 0) return false;
        if (IsEscKey(next)) {
            d.length = 2;  // Esc twice is the Esc key, and the key after it is itself
        } else {
            d = {next.length + 1, next.hasKey, next.key};
            shifts = keys::ShiftAlt;
        }
    }
    if (IsNoCharacter(d, bytes)) {
        d.hasKey = true;
        d.key = {0, console::ExtendedUnknownCharacter};
    }
    // A character that cannot be read is "?" after Esc too: with Alt it would type nothing.
    if (d.key == console::Key{0, console::ExtendedUnknownCharacter}) shifts = 0;
    const bool lfAfterCr = bytes[0] == '\n' && lastWasCr_;
    lastWasCr_ = bytes[0] == '\r';
    pending_.erase(0, d.length);
    if (!d.hasKey || lfAfterCr) return true;
    pc::KeyStroke stroke = StrokeOf(d.key);
    if (stroke == pc::KeyStroke{}) return true;
    stroke.shifts |= shifts;
    out.push_back(stroke);
    return true;
}

std::vector<pc::KeyStroke> HostKeyDecoder::Feed(std::string_view bytes) {
    if (charset_ == KeyBytes::Locale) {
        console::AppendLocaleBytesAsUtf8(pending_, bytes, localeState_);
    } else {
        pending_ += bytes;
    }
    std::vector<pc::KeyStroke> keys;
    while (!pending_.empty() && DecodeOne(keys, false)) {}
    return keys;
}

std::vector<pc::KeyStroke> HostKeyDecoder::Flush() {
    if (!std::mbsinit(&localeState_)) {  // a character cut off by the end
        localeState_ = std::mbstate_t{};
        console::AppendUtf8(pending_, U'\uFFFD');
    }
    std::vector<pc::KeyStroke> keys;
    while (!pending_.empty() && DecodeOne(keys, true)) {}
    return keys;
}

}  // namespace korvand
