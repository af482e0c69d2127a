#pragma once
// Keys as a terminal (or a pipe) sends them, turned into what the PC's
// keyboard sends: make and break codes, with the shift keys around them.
//
// CR or LF is Enter (an LF right after a CR is the same Enter); ESC
// followed by a key is Alt with that key, so ESC then TAB is Alt+Tab; the
// usual ESC [ sequences are the arrow and editing keys; a lone ESC is Esc;
// DEL is Backspace; Ctrl+letter comes as its control character.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/keyboard.h"

namespace pc {

struct KeyStroke {
    std::uint8_t scan = 0;
    std::uint8_t shifts = 0;  // bits of the keyboard flag byte: keys::ShiftLeft, keys::ShiftCtrl, keys::ShiftAlt
    bool operator==(const KeyStroke&) const = default;
};

class HostKeyDecoder {
public:
    // The keys completed by these bytes.
    std::vector<KeyStroke> Feed(std::string_view bytes);
    // No more bytes are coming soon: what is held back (a lone ESC) is a key now.
    std::vector<KeyStroke> Flush();

private:
    // Decodes one key from the front of pending_; false when more bytes are needed.
    bool DecodeOne(std::vector<KeyStroke>& out, bool final);
    std::string pending_;
    bool lastWasCr_ = false;
};

// Queues a key at the keyboard controller: shift makes, the key's make and
// break, the shift breaks.
void SendKeyStroke(KeyboardController& keyboard, const KeyStroke& key, std::uint64_t at);

}  // namespace pc
