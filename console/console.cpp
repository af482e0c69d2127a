#include "console/console.h"

#include <cerrno>
#include <ctime>
#include <utility>

#include "console/internal/backend.h"
#include "console/internal/line_mode.h"

namespace console {
namespace {

struct ConsoleState {
    ScreenModel model;
    std::unique_ptr<Backend> backend = MakeLineBackend();
    bool extendedPending = false;  // the second half of an extended key is due
    std::uint8_t pendingExtended = 0;
};

ConsoleState& State() {
    static ConsoleState* state = new ConsoleState;  // lives until the last exit action
    return *state;
}

Backend& Active() { return *State().backend; }

}  // namespace

Backend& ActiveBackend() { return Active(); }
ScreenModel& Model() { return State().model; }

void Install(std::unique_ptr<Backend> backend) {
    ConsoleState& s = State();
    s.backend = std::move(backend);
    s.model.Reset();
    if (s.backend->Kind() == Display::Monochrome) s.model.SetCursorShape(11, 12);
    s.extendedPending = false;
}

void SleepMs(int ms) {
    timespec rest{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&rest, &rest) != 0 && errno == EINTR) {
    }
}

bool Backend::ReadLine(std::string& line) {
    line.clear();
    for (;;) {
        std::uint8_t c = ReadKeyCode();
        if (c == 0) {
            ReadKeyCode();  // extended keys do not edit the line
        } else if (c == KeyCharEnter) {
            WriteLine();
            return true;
        } else if (c == KeyCharBackspace) {
            if (!line.empty()) {
                line.pop_back();
                WriteText("\b \b");
            }
        } else if (c >= 0x20) {
            line += static_cast<char>(c);
            WriteText(static_cast<char>(c));
        }
    }
}

void StartLineMode() { Install(MakeLineBackend()); }

void SetWindow(int left, int top, int right, int bottom) { Model().SetWindow(left, top, right, bottom); }
Window GetWindow() { return Model().GetWindow(); }
void ClearWindow() { Model().ClearWindow(); }
void ClearToEndOfLine() { Model().ClearToEndOfLine(); }
void MoveTo(int x, int y) { Model().MoveTo(x, y); }
int CursorColumn() { return Model().CursorColumn(); }
int CursorRow() { return Model().CursorRow(); }

void SetForeground(int c) { Model().SetForeground(c); }
void SetBackground(int c) { Model().SetBackground(c); }
std::uint8_t GetAttribute() { return Model().Attribute(); }
void SetAttribute(std::uint8_t attribute) { Model().SetAttribute(attribute); }

void WriteText(std::string_view text) {
    int bells = Model().Write(text);
    Active().Written(text);
    for (int i = 0; i < bells; ++i) Active().Bell();
}

void WriteText(char character) { WriteText(std::string_view(&character, 1)); }

void WriteLine(std::string_view text) {
    WriteText(text);
    WriteText("\r\n");
}

std::uint8_t ReadKeyCode() {
    ConsoleState& s = State();
    if (s.extendedPending) {
        s.extendedPending = false;
        return s.pendingExtended;
    }
    Key key = Active().ReadKey();
    if (key.character == 0) {
        s.extendedPending = true;
        s.pendingExtended = key.extended;
    }
    return key.character;
}

bool KeyWaiting() { return State().extendedPending || Active().KeyWaiting(); }

bool ReadLine(std::string& line) { return Active().ReadLine(line); }

void StartTone(int hz) {
    if (hz >= 19) Active().StartTone(hz);
}
void StopTone() { Active().StopTone(); }
void Pause(int ms) { Active().Pause(ms < 0 ? 0 : ms); }

void SetCursorShape(std::uint8_t first, std::uint8_t last) { Model().SetCursorShape(first, last); }

Display DisplayKind() { return Active().Kind(); }

Cell ReadCell(int x, int y) { return Model().ReadCell(x, y); }
void WriteCell(int x, int y, Cell cell) { Model().WriteCell(x, y, cell); }

}  // namespace console
