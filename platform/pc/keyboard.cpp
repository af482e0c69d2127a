/*
 * Turns typed keys into scan codes and hands them to the PC one byte at a time. Bytes wait in a
 * queue until Update moves the front one into the data register and requests the keyboard
 * interrupt. The next stays queued until WriteControl sees an acknowledgement, which also starts
 * the gap before it.
 */
#include "platform/pc/keyboard.h"

#include <algorithm>

#include "platform/keys/keys.h"
#include "platform/pc/pic.h"

namespace pc {
namespace {

struct ShiftKey {
    std::uint8_t bit, scan;
};
// Makes go out in this order and breaks in reverse, so the shift keys nest around the key.
constexpr ShiftKey ShiftKeys[] = {{keys::ShiftRight, keys::ScanRightShift},
                                  {keys::ShiftLeft, keys::ScanLeftShift},
                                  {keys::ShiftCtrl, keys::ScanCtrl},
                                  {keys::ShiftAlt, keys::ScanAlt}};

void SendKey(KeyboardController& keyboard, std::uint8_t scan, std::uint64_t at) {
    keyboard.Send(scan, at);
    keyboard.Send(static_cast<std::uint8_t>(scan | BreakBit), at);
}

// The decimal digits of a code on the numeric keypad, the first digit first.
void SendKeypadDigits(KeyboardController& keyboard, std::uint8_t code, std::uint64_t at) {
    // Recursing before sending puts the high digit first: 65 sends 6, then 5.
    if (code >= 10) SendKeypadDigits(keyboard, code / 10, at);
    SendKey(keyboard, keys::ScanKeypadDigits[code % 10], at);
}

}  // namespace

void KeyboardController::Send(std::uint8_t scanCode, std::uint64_t notBefore) {
    queue_.push_back({scanCode, notBefore});
}

std::uint64_t KeyboardController::NextByteTime() const {
    if (full_ || queue_.empty()) return Never;
    // Only the front entry's time counts, so a later entry with an earlier time still waits behind
    // it.
    return std::max(queue_.front().notBefore, readyAt_);
}

void KeyboardController::Update(std::uint64_t now, InterruptController& pic) {
    if (NextByteTime() > now) return;
    data_ = queue_.front().scanCode;
    queue_.pop_front();
    full_ = true;
    pic.Request(IrqKeyboard);
}

void KeyboardController::WriteControl(std::uint8_t value, std::uint64_t now) {
    const std::uint8_t bit7 = value & KeyboardAcknowledgeBit;
    // Only a change of bit 7 from 0 to 1 acknowledges, so it must be cleared again before the next
    // byte.
    if (bit7 && !controlBit7_ && full_) {
        full_ = false;
        readyAt_ = now + KeyByteGap;
    }
    controlBit7_ = bit7;
}

void SendKeyStroke(KeyboardController& keyboard, const KeyStroke& key, std::uint64_t at) {
    for (const ShiftKey& s : ShiftKeys) {
        if (key.shifts & s.bit) keyboard.Send(s.scan, at);
    }
    if (key.keypadCode != 0) {
        SendKeypadDigits(keyboard, key.keypadCode, at);
    } else {
        SendKey(keyboard, key.scan, at);
    }
    for (auto s = std::rbegin(ShiftKeys); s != std::rend(ShiftKeys); ++s) {
        if (key.shifts & s->bit) keyboard.Send(static_cast<std::uint8_t>(s->scan | BreakBit), at);
    }
}

}  // namespace pc
