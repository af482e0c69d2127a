/*
 * Runs the console without a terminal: keys come from a queue, and sound and time are only
 * recorded. StartHeadless installs a fresh backend on a reset screen model, and the controls reach
 * that backend through Headless(), so they must be called after it. A test queues keys, runs the
 * code under test, then reads back the tones, the clock and the shared model.
 */
#include "console/headless.h"

#include <cstdio>
#include <cstdlib>
#include <deque>

#include "console/cp437.h"
#include "console/internal/backend.h"

namespace console {
namespace {

void DefaultKeysExhausted() {
    std::fputs("console: the scripted keys ran out\n", stderr);
    std::abort();
}

class HeadlessBackend final : public Backend {
public:
    explicit HeadlessBackend(Display kind) : kind_(kind) {}

    std::deque<Key> keys;
    std::vector<headless::Tone> tones;
    int bells = 0;
    std::int64_t now = 0;
    std::function<void()> keysExhausted;

    void Bell() override { ++bells; }

    Key ReadKey() override {
        if (keys.empty()) {
            // A handler has to leave by throwing; one that returns falls through to the abort, so
            // front() is not reached with an empty queue.
            if (keysExhausted) keysExhausted();
            DefaultKeysExhausted();
        }
        Key key = keys.front();
        keys.pop_front();
        return key;
    }

    bool KeyWaiting() override { return !keys.empty(); }

    // Takes keys straight from the queue, so running out does not call keysExhausted. With a, b,
    // Backspace and c queued and no Enter, the line is "ac" and the result is true.
    bool ReadLine(std::string& line) override {
        if (keys.empty()) return false;
        line.clear();
        while (!keys.empty()) {
            Key key = keys.front();
            keys.pop_front();
            if (key.character == KeyCharEnter) break;
            if (key.character == KeyCharBackspace) {
                if (!line.empty()) line.pop_back();
            } else if (key.character >= 0x20) {
                line += static_cast<char>(key.character);
            }
        }
        // The echo comes once, after editing, so erased characters do not reach the screen.
        WriteLine(line);
        return true;
    }

    void StartTone(int hz) override {
        // Ends a tone still sounding: 440 Hz at 0, a pause of 100 and then 880 Hz give the first
        // 100 ms and start the second at 100.
        StopTone();
        tones.push_back(headless::Tone{hz, now, -1});
    }

    void StopTone() override {
        // A negative duration marks a sounding tone, so a second stop leaves the recorded length
        // alone.
        if (!tones.empty() && tones.back().durationMs < 0) {
            tones.back().durationMs = now - tones.back().startMs;
        }
    }

    void Pause(int ms) override { now += ms; }

    Display Kind() const override { return kind_; }

private:
    Display kind_;
};

// The headless backend; using a control outside headless mode is a fault of
// the test.
HeadlessBackend& Headless() {
    auto* headless = dynamic_cast<HeadlessBackend*>(&ActiveBackend());
    if (headless == nullptr) {
        std::fputs("console: headless control used outside headless mode\n", stderr);
        std::abort();
    }
    return *headless;
}

}  // namespace

void StartHeadless(Display kind) {
    Install(std::make_unique<HeadlessBackend>(kind));
}

namespace headless {

void PushKeys(std::string_view characters) {
    for (char c : characters) Headless().keys.push_back(Key{static_cast<std::uint8_t>(c), 0});
}

void PushExtendedKey(std::uint8_t code) { Headless().keys.push_back(Key{0, code}); }

std::size_t KeysLeft() { return Headless().keys.size(); }

void SetKeysExhaustedHandler(std::function<void()> handler) {
    Headless().keysExhausted = std::move(handler);
}

// The reference points into the active backend, so it must not be kept across another Start call.
const std::vector<Tone>& Tones() { return Headless().tones; }
void ClearTones() { Headless().tones.clear(); }
int BellCount() { return Headless().bells; }
std::int64_t NowMs() { return Headless().now; }

std::string RowBytes(int y) {
    std::string row;
    for (int x = 1; x <= ScreenWidth; ++x) row += static_cast<char>(Model().ReadCell(x, y).character);
    return row;
}

std::string ScreenText() {
    std::string text;
    for (int y = 1; y <= ScreenHeight; ++y) {
        text += Cp437ToUtf8(RowBytes(y));
        text += '\n';
    }
    return text;
}

std::string AttributeText() {
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string text;
    for (int y = 1; y <= ScreenHeight; ++y) {
        for (int x = 1; x <= ScreenWidth; ++x) {
            std::uint8_t a = Model().ReadCell(x, y).attribute;
            // The high digit holds background and blink: White on Blue is 0x1F and gives "1F".
            text += Hex[a >> 4];
            text += Hex[a & 0x0F];
        }
        text += '\n';
    }
    return text;
}

int CursorScreenColumn() { return Model().CursorScreenColumn(); }
int CursorScreenRow() { return Model().CursorScreenRow(); }
CursorShape CurrentCursorShape() { return {Model().CursorFirstLine(), Model().CursorLastLine()}; }
bool CursorVisible() { return Model().CursorVisible(); }

}  // namespace headless
}  // namespace console
