#pragma once
// The keyboard controller: scan codes (make codes, and break codes with bit
// 7 set) presented one at a time on port 60h with the keyboard line raised;
// the next one comes after the byte is acknowledged through bit 7 of port 61h.
#include <cstdint>
#include <deque>
#include <limits>

namespace pc {

class InterruptController;

inline constexpr std::uint16_t PortKeyboardData = 0x60;
inline constexpr std::uint16_t PortSystemControl = 0x61;
inline constexpr std::uint8_t KeyboardAcknowledgeBit = 0x80;
inline constexpr std::uint8_t BreakBit = 0x80;
// Time between two bytes from the keyboard, in timer input clocks (about 1 ms).
inline constexpr std::uint64_t KeyByteGap = 1193;
inline constexpr std::uint64_t Never = std::numeric_limits<std::uint64_t>::max();

// A key as typed: its scan code with the shift keys held for it. A
// character without a key of its own is typed instead as its decimal code
// on the numeric keypad, with Alt held.
struct KeyStroke {
    std::uint8_t scan = 0;
    std::uint8_t shifts = 0;      // keys::Shift... bits of the keys held with it
    std::uint8_t keypadCode = 0;  // when not 0, typed on the keypad instead of the key scan
    bool operator==(const KeyStroke&) const = default;
};

class KeyboardController {
public:
    // Queues a byte from the keyboard, sent no earlier than the given time.
    void Send(std::uint8_t scanCode, std::uint64_t notBefore);
    bool Pending() const { return !queue_.empty() || full_; }
    // When the next byte will be presented, or Never.
    std::uint64_t NextByteTime() const;
    void Update(std::uint64_t now, InterruptController& pic);

    std::uint8_t Data() const { return data_; }
    // A write to port 61h: bit 7 set acknowledges the byte on port 60h.
    void WriteControl(std::uint8_t value, std::uint64_t now);
    std::uint8_t ControlBit() const { return controlBit7_; }

private:
    struct QueuedByte {
        std::uint8_t scanCode;
        std::uint64_t notBefore;
    };
    std::deque<QueuedByte> queue_;
    std::uint8_t data_ = 0;
    bool full_ = false;
    std::uint64_t readyAt_ = 0;  // the earliest time for the next byte
    std::uint8_t controlBit7_ = 0;
};

// Queues a key at the keyboard controller, no earlier than the given time:
// the makes of its shift keys, the key's make and break (or those of each
// digit of its keypad code), the shift breaks.
void SendKeyStroke(KeyboardController& keyboard, const KeyStroke& key, std::uint64_t at);

}  // namespace pc
