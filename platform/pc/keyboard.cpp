#include "platform/pc/keyboard.h"

#include <algorithm>

#include "platform/keys/keys.h"
#include "platform/pc/pic.h"

namespace pc {
namespace {

struct ShiftKey {
    std::uint8_t bit, scan;
};
constexpr ShiftKey ShiftKeys[] = {{keys::ShiftRight, keys::ScanRightShift},
                                  {keys::ShiftLeft, keys::ScanLeftShift},
                                  {keys::ShiftCtrl, keys::ScanCtrl},
                                  {keys::ShiftAlt, keys::ScanAlt}};

}  // namespace

void KeyboardController::Send(std::uint8_t scanCode, std::uint64_t notBefore) {
    queue_.push_back({scanCode, notBefore});
}

std::uint64_t KeyboardController::NextByteTime() const {
    if (full_ || queue_.empty()) return Never;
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
    keyboard.Send(key.scan, at);
    keyboard.Send(static_cast<std::uint8_t>(key.scan | BreakBit), at);
    for (auto s = std::rbegin(ShiftKeys); s != std::rend(ShiftKeys); ++s) {
        if (key.shifts & s->bit) keyboard.Send(static_cast<std::uint8_t>(s->scan | BreakBit), at);
    }
}

}  // namespace pc
