#pragma once
// Keys as a terminal (or a pipe) sends them, turned into what the PC's
// keyboard sends: the console's decoder reads each key from the bytes
// (console/key_decoder.h), and it reaches the PC as its scan code with the
// shift keys it needs.
//
// CR or LF is Enter (an LF right after a CR is the same Enter); ESC
// followed by a key is Alt with that key, so ESC then TAB is Alt+Tab, and
// ESC twice is Esc, the key after it being itself; the usual ESC [ and ESC O
// sequences are the function, arrow and editing keys; a lone ESC at the end
// is Esc; DEL is Backspace; Ctrl+letter comes as its control character. A
// character of code page 437 from 80h on (é, 82h) has no key: it is typed
// as a PC types it, its decimal code on the numeric keypad with Alt held.
// A character that code page 437 lacks, and bytes that are no character of
// the set they come in, are typed as "?": a name holding one then names no
// file, where without it the name could be another file's.
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/keyboard.h"

namespace korvand {

// The character set the bytes come in: UTF-8 (a pipe, a UTF-8 terminal), or
// that of the current locale (LC_CTYPE), for a terminal whose set is not UTF-8.
enum class KeyBytes { Utf8, Locale };

class HostKeyDecoder {
public:
    explicit HostKeyDecoder(KeyBytes charset = KeyBytes::Utf8) : charset_(charset) {}

    // The keys completed by these bytes.
    std::vector<pc::KeyStroke> Feed(std::string_view bytes);
    // No more bytes are coming soon: what is held back (a lone ESC) is a key now.
    std::vector<pc::KeyStroke> Flush();

private:
    // Decodes one key from the front of pending_; false when more bytes are needed.
    bool DecodeOne(std::vector<pc::KeyStroke>& out, bool final);
    KeyBytes charset_;
    std::mbstate_t localeState_{};  // a character of the locale's set not yet complete
    std::string pending_;           // UTF-8 not yet decoded
    bool lastWasCr_ = false;
};

}  // namespace korvand
