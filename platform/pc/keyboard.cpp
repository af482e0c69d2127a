#include "platform/pc/keyboard.h"

#include <algorithm>

#include "platform/pc/pic.h"

namespace pc {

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

}  // namespace pc
