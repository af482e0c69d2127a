#include "korvand/terminal_glyphs.h"

#include "console/cp437.h"
#include "console/terminal_charset.h"

namespace korvand {
namespace {

// A byte the terminal is sent as it is: a line end, the bell, Backspace, printable ASCII.
bool PassesAsItIs(std::uint8_t byte) {
    return byte == '\r' || byte == '\n' || byte == 7 || byte == 8 || (byte >= 32 && byte < 127);
}

}  // namespace

TerminalGlyphs::TerminalGlyphs(bool utf8) {
    for (int i = 0; i < 256; ++i) {
        const auto byte = static_cast<std::uint8_t>(i);
        std::string& text = texts_[byte];
        const char32_t glyph = console::Cp437ToUnicode(byte);
        if (PassesAsItIs(byte)) {
            text = std::string(1, static_cast<char>(byte));
        } else if (glyph == 0) {
            text = " ";  // a blank on the PC's screen, where a terminal would ignore the byte
        } else if (utf8) {
            console::AppendUtf8(text, glyph);
        } else {
            text = console::LocaleText(glyph);
            if (text.empty()) text = std::string(1, console::NearestAscii(byte));
        }
    }
}

}  // namespace korvand
