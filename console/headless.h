#pragma once
// Controls of the headless console, for tests. Start it with
// console::StartHeadless(); every start clears the script, the recorded
// tones and bells, sets the virtual clock to 0 and puts back the default
// handler for running out of keys. Using a control in another mode aborts.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "console/console.h"

namespace console::headless {

// ---- Scripted keys --------------------------------------------------------

// Appends ordinary keys, one per byte (a byte 0 is not allowed: use
// PushExtendedKey).
void PushKeys(std::string_view characters);
// Appends one extended key: ReadKeyCode gives 0, then the extended code.
void PushExtendedKey(std::uint8_t code);
// Keys left in the script (an extended key counts once).
std::size_t KeysLeft();

// Called when ReadKeyCode needs a key and the script has none left. It must
// not return: a test may throw from it to leave the code under test. The
// default handler writes "console: the scripted keys ran out" on standard
// error and aborts, which fails the test run. An empty function restores the
// default.
void SetKeysExhaustedHandler(std::function<void()> handler);

// ---- Sound and time -------------------------------------------------------

struct Tone {
    int frequency = 0;         // Hz
    std::int64_t startMs = 0;  // virtual time of StartTone
    std::int64_t durationMs = -1;  // until StopTone or the next StartTone; -1 while sounding
    bool operator==(const Tone&) const = default;
};

// Tones in the order they started. A tone below 19 Hz is not recorded.
const std::vector<Tone>& Tones();
void ClearTones();
// Times character 7 was written.
int BellCount();
// The virtual clock in milliseconds; only Pause advances it.
std::int64_t NowMs();

// ---- Screen ---------------------------------------------------------------

// The whole screen as text: 25 lines of 80 characters shown in UTF-8 (code
// page 437 glyphs; character 0 shows as a blank), each ended by '\n'.
std::string ScreenText();
// Row y (1..25) as its 80 code page 437 bytes.
std::string RowBytes(int y);
// The attributes: 25 lines of 80 cells, each two upper-case hex digits,
// each line ended by '\n'.
std::string AttributeText();

// Cursor in screen coordinates.
int CursorScreenColumn();
int CursorScreenRow();
struct CursorShape {
    std::uint8_t first = 0;
    std::uint8_t last = 0;
    bool operator==(const CursorShape&) const = default;
};
CursorShape CurrentCursorShape();
bool CursorVisible();

}  // namespace console::headless
