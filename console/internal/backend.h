#pragma once
// What a mode adds to the shared screen model: where keys come from, what a
// bell, a tone and a pause do, and how the screen reaches the user.
#include <memory>
#include <string>
#include <string_view>

#include "console/console.h"
#include "console/internal/screen_model.h"
#include "console/key_decoder.h"

namespace console {

class Backend {
public:
    virtual ~Backend() = default;
    // Text just written to the model (line mode also writes it out).
    virtual void Written(std::string_view text) { (void)text; }
    virtual void Bell() {}
    // Waits for the next key.
    virtual Key ReadKey() = 0;
    virtual bool KeyWaiting() = 0;
    // Reads a line; the default edits it from the keys with an echo.
    virtual bool ReadLine(std::string& line);
    virtual void StartTone(int hz) { (void)hz; }
    virtual void StopTone() {}
    virtual void Pause(int ms) = 0;
    virtual Display Kind() const { return Display::Colour; }
};

// Sleeps ms milliseconds, through signals.
void SleepMs(int ms);

// The model all modes share.
ScreenModel& Model();
Backend& ActiveBackend();
// Makes backend the active mode, on a fresh model.
void Install(std::unique_ptr<Backend> backend);

}  // namespace console
