// The terminal backend: shows the screen model through the sequences of the
// terminal's description and decodes the bytes the terminal sends into PC
// keys. The backend keeps what the terminal shows itself, so each update
// sends only the cells that changed, all in one write.
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <optional>
#include <string>

#include "console/cp437.h"
#include "console/internal/backend.h"
#include "console/internal/terminal_restore.h"
#include "console/internal/terminfo.h"
#include "console/terminal_charset.h"
#include "platform/dos/dos.h"
#include "platform/rts/exit.h"
#include "platform/rts/write_all.h"

namespace console {
namespace {

using Clock = std::chrono::steady_clock;

// How attributes become terminal attributes.
enum class ColourDepth {
    None,     // monochrome: bold, underline, reverse, blink
    Eight,    // 8 colours; bright foregrounds are bold
    Sixteen,  // 16 foregrounds on 8 backgrounds
};

// PC colour number to the number of the terminal's colour sequences (setaf,
// setab), whose order differs in red and blue.
constexpr std::array<int, 8> TerminalColour = {0, 4, 2, 6, 1, 5, 3, 7};

bool NoColorRequested() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

// The user's value of LINES or COLUMNS as a whole number, else fallback.
int OwnSize(const char* own, int fallback) {
    if (own == nullptr) return fallback;
    char* end = nullptr;
    long n = std::strtol(own, &end, 10);
    return *end == '\0' && n > 0 && n < 10000 ? static_cast<int>(n) : fallback;
}

// The terminal's size: the kernel's, else LINES and COLUMNS, else the
// terminal's description's.
void TerminalSize(int& columns, int& rows) {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 && size.ws_row > 0) {
        columns = size.ws_col;
        rows = size.ws_row;
    } else {
        columns =
            OwnSize(std::getenv("COLUMNS"), terminfo::Number("cols") > 0 ? terminfo::Number("cols") : ScreenWidth);
        rows = OwnSize(std::getenv("LINES"), terminfo::Number("lines") > 0 ? terminfo::Number("lines") : ScreenHeight);
    }
}

// The sequences of the terminal's description that showing the screen takes.
struct TerminalSequences {
    std::string normal = terminfo::String("sgr0");
    std::string bold = terminfo::String("bold");
    std::string blink = terminfo::String("blink");
    std::string reverse = terminfo::String("rev");
    std::string underline = terminfo::String("smul");
    std::string clear = terminfo::String("clear");
    std::string hideCursor = terminfo::String("civis");
    std::string showCursor = terminfo::String("cnorm");
    std::string bell = terminfo::String("bel").empty() ? terminfo::String("flash") : terminfo::String("bel");
    std::string enterLineDrawing = terminfo::String("smacs");
    std::string leaveLineDrawing = terminfo::String("rmacs");
    std::string marginsOff = terminfo::String("rmam");
    std::string marginsOn = terminfo::String("smam");
    // The colour sequences: setaf and setab, else setf and setb, which
    // number the colours as the PC does.
    bool pcColourOrder = terminfo::String("setaf").empty() || terminfo::String("setab").empty();
    const char* foreground = pcColourOrder ? "setf" : "setaf";
    const char* background = pcColourOrder ? "setb" : "setab";
    bool hasColours = !terminfo::String(foreground).empty() && !terminfo::String(background).empty();
    // Writing the last cell of the screen scrolls it: automatic margins
    // without the delayed wrap of a VT100.
    bool lastCellScrolls = terminfo::Flag("am") && !terminfo::Flag("xenl");

    std::string CursorTo(int x, int y) const { return terminfo::Filled("cup", y, x); }
    std::string Colours(int fg, int bg) const {
        auto number = [&](int pc) { return pcColourOrder ? pc : TerminalColour[pc & 7] + (pc & 8); };
        return terminfo::Filled(foreground, number(fg)) + terminfo::Filled(background, number(bg));
    }
};

// The terminal's own character for each letter of the VT100 line-drawing set
// (terminfo's acsc pairs), 0 where it has none.
std::array<char, 128> LineDrawingCharacters() {
    std::array<char, 128> characters{};
    const std::string pairs = terminfo::String("acsc");
    for (std::size_t i = 0; i + 1 < pairs.size(); i += 2) {
        const auto letter = static_cast<unsigned char>(pairs[i]);
        if (letter < characters.size()) characters[letter] = pairs[i + 1];
    }
    return characters;
}

// What the terminal is sent for a byte of the screen: its text, and whether
// that is a letter of the terminal's line-drawing set.
struct ShownGlyph {
    std::string text = " ";
    bool lineDrawing = false;
    bool oneColumn = true;  // the cursor moves on by one column
};

// A glyph as the terminal's character set shows it: the set's own character
// where it has one; on a terminal whose set is not UTF-8 else the letter of
// its line-drawing set, else the nearest ASCII character.
ShownGlyph GlyphOf(std::uint8_t byte, bool utf8, const std::array<char, 128>& lineDrawing) {
    const char32_t glyph = Cp437ToUnicode(byte);
    if (glyph == 0) return {};
    if (utf8 || LocaleCharsetHas(glyph)) {
        return {LocaleText(glyph), false, wcwidth(static_cast<wchar_t>(glyph)) == 1};
    }
    const char letter = AlternateCharacterOf(byte);
    if (letter != 0 && lineDrawing[static_cast<unsigned char>(letter)] != 0) {
        return {std::string(1, lineDrawing[static_cast<unsigned char>(letter)]), true};
    }
    return {std::string(1, NearestAscii(byte)), false};
}

// How a cell looks on the terminal apart from its character.
struct Look {
    bool bold = false, blink = false, reverse = false, underline = false;
    int fg = -1, bg = -1;  // PC colour numbers; -1: the terminal's own colours

    bool operator==(const Look&) const = default;
};

ColourDepth DepthOfTerminal(const TerminalSequences& sequences) {
    if (NoColorRequested() || !sequences.hasColours) return ColourDepth::None;
    const int colours = terminfo::Number("colors"), pairs = terminfo::Number("pairs");
    if (colours >= 16 && pairs >= 128) return ColourDepth::Sixteen;
    if (colours >= 8 && pairs >= 64) return ColourDepth::Eight;
    return ColourDepth::None;
}

// The sequences that put the terminal's display back: attributes off, the
// cursor shown at the start of the last of the terminal's rows, which is
// cleared in the terminal's own colours for what comes after the program
// (where the terminal has no alternate screen), then the normal screen
// instead of the alternate one.
std::string ResetSequence(int rows) {
    return terminfo::String("sgr0") + terminfo::Filled("cup", rows - 1, 0) + terminfo::String("el") +
           terminfo::String("cnorm") + terminfo::String("rmcup");
}

class TerminalBackend final : public Backend {
public:
    explicit TerminalBackend(bool utf8)
        : depth_(DepthOfTerminal(sequences_)), utf8_(utf8), escapeDelayMs_(EscapeDelayMs(std::getenv("ESCDELAY"))) {
        const std::array<char, 128> lineDrawing = LineDrawingCharacters();
        for (int byte = 0; byte < 256; ++byte)
            glyphs_[byte] = GlyphOf(static_cast<std::uint8_t>(byte), utf8_, lineDrawing);
        TerminalSize(columns_, rows_);
    }

    void Bell() override { Render(sequences_.bell); }  // after the text before it

    Key ReadKey() override {
        Render();
        for (;;) {
            DecodePending(false);
            if (!keys_.empty()) return PopKey();
            if (!pending_.empty()) {
                if (!WaitForInput(escapeDelayMs_)) DecodePending(true);
            } else {
                WaitForInput(-1);
            }
        }
    }

    bool KeyWaiting() override {
        Render();
        WaitForInput(0);
        DecodePending(false);
        if (keys_.empty() && !pending_.empty() &&
            Clock::now() - lastByte_ >= std::chrono::milliseconds(escapeDelayMs_)) {
            DecodePending(true);
        }
        return !keys_.empty();
    }

    // A tone (a refused key's bad beep) means the program has fallen behind
    // the keys typed ahead: as in the PC's keyboard buffer, only the first 15
    // of them wait and the later ones are dropped, so that a long paste into
    // a short field, or a refused key held down, stops beeping soon after the
    // keys stop coming. A paste that the program takes without a tone is
    // kept whole.
    void StartTone(int) override {
        while (WaitForInput(0)) {}
        DecodePending(false);
        if (keys_.size() > KeyBufferSize) keys_.erase(keys_.begin() + KeyBufferSize, keys_.end());
        Bell();
    }

    void Pause(int ms) override {
        Render();
        SleepMs(ms);
    }

    Display Kind() const override { return depth_ == ColourDepth::None ? Display::Monochrome : Display::Colour; }

private:
    Key PopKey() {
        Key key = keys_.front();
        keys_.pop_front();
        return key;
    }

    void DecodePending(bool final) {
        std::string_view bytes = pending_;
        while (!bytes.empty()) {
            DecodedKey d = DecodeKey(bytes, !final);
            if (d.length == 0) break;
            // The PC's console has no key for Alt with a control key: a dialogue refuses it.
            if (d.hasKey) keys_.push_back(d.alt ? Key{0, ExtendedUnknownCharacter} : d.key);
            bytes.remove_prefix(d.length);
        }
        pending_.erase(0, pending_.size() - bytes.size());
    }

    // Waits up to timeoutMs (-1: without end) for bytes from the terminal
    // and takes them; handles a resize on the way. True when bytes came.
    bool WaitForInput(int timeoutMs) {
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {ResizeNotifier(), POLLIN, 0}};
        int n = poll(fds, 2, timeoutMs);
        if (n <= 0) return false;
        if (fds[1].revents & POLLIN) {
            DrainResizeNotifier();
            contentsKnown_ = false;
            Render();
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[256];
            ssize_t got = read(STDIN_FILENO, buffer, sizeof buffer);
            if (got == 0 || (got < 0 && errno != EINTR && errno != EAGAIN)) rts::RunError(rts::DiskReadError);
            if (got > 0) {
                const std::string_view bytes(buffer, static_cast<std::size_t>(got));
                if (utf8_) {
                    pending_.append(bytes);
                } else {
                    AppendLocaleBytesAsUtf8(pending_, bytes, inputState_);
                }
                lastByte_ = Clock::now();
                return true;
            }
        }
        return false;
    }

    // While the terminal is smaller than the screen: a message, and a wait
    // for a resize (checked every second besides, in case one goes unseen).
    void WaitUntilLargeEnough() {
        for (;;) {
            const int rowsBefore = rows_;
            TerminalSize(columns_, rows_);
            if (rows_ != rowsBefore) SetResetSequence(ResetSequence(rows_).c_str());
            if (columns_ >= ScreenWidth && rows_ >= ScreenHeight) break;
            ShowTooSmall();
            pollfd resize{ResizeNotifier(), POLLIN, 0};
            if (poll(&resize, 1, 1000) > 0) DrainResizeNotifier();
        }
    }

    void ShowTooSmall() {
        char now[64];
        std::snprintf(now, sizeof now, "(now %d by %d).", columns_, rows_);
        const char* words[] = {"Please", "make", "the", "terminal", "at", "least", "80", "columns",
                               "by", "25", "rows", now};
        ClearScreen();
        output_ += sequences_.hideCursor;
        int x = 0, y = 0;
        for (const char* word : words) {
            int length = static_cast<int>(std::strlen(word));
            if (x > 0 && x + 1 + length > columns_) {
                x = 0;
                ++y;
            }
            if (y >= rows_) break;
            if (x > 0) ++x;
            output_ += sequences_.CursorTo(x, y);
            output_.append(word, static_cast<std::size_t>(std::min(length, columns_ - x)));
            x += length;
        }
        cursorShown_ = false;
        contentsKnown_ = false;  // the screen is drawn anew when the terminal is large enough
        Flush();
    }

    // Clears the terminal with its attributes off.
    void ClearScreen() {
        output_ += sequences_.normal + sequences_.clear;
        look_.reset();
        lineDrawingOn_ = false;
        atX_ = -1;
    }

    // Sends what changed in the model since the last time, the cursor, then
    // the sequence then (a bell).
    void Render(const std::string& then = "") {
        WaitUntilLargeEnough();
        if (!contentsKnown_) {
            ClearScreen();
            drawn_.fill(Unknown);
            cursorShown_.reset();
            contentsKnown_ = true;
        }
        const ScreenModel& model = Model();
        for (int y = 1; y <= ScreenHeight; ++y) {
            for (int x = 1; x <= ScreenWidth; ++x) {
                Cell cell = model.ReadCell(x, y);
                auto& drawn = drawn_[static_cast<std::size_t>((y - 1) * ScreenWidth + (x - 1))];
                std::uint32_t packed = cell.character | (cell.attribute << 8);
                if (drawn == packed) continue;
                drawn = packed;
                DrawCell(x - 1, y - 1, cell);
            }
        }
        const bool visible = model.CursorVisible();
        if (visible) MoveTo(model.CursorScreenColumn() - 1, model.CursorScreenRow() - 1);
        if (visible != cursorShown_) {
            output_ += visible ? sequences_.showCursor : sequences_.hideCursor;
            cursorShown_ = visible;
        }
        output_ += then;
        Flush();
    }

    Look LookOf(std::uint8_t attribute) const {
        Look look;
        const int fg = attribute & 0x0F;
        const int bg = (attribute >> 4) & 0x07;
        look.blink = (attribute & 0x80) != 0;
        switch (depth_) {
            case ColourDepth::Sixteen:
                look.fg = fg;
                look.bg = bg;
                break;
            case ColourDepth::Eight:
                look.fg = fg & 7;
                look.bg = bg;
                look.bold = (fg & 8) != 0;
                break;
            case ColourDepth::None:
                look.reverse = bg != 0;
                look.underline = (fg & 7) == 1 && bg == 0;
                look.bold = (fg & 8) != 0;
                break;
        }
        return look;
    }

    // The sequences that change the terminal's attributes to look.
    void SetLook(const Look& look) {
        if (look_ == look) return;
        LineDrawing(false);  // some terminals keep the set through sgr0
        output_ += sequences_.normal;
        if (look.bold) output_ += sequences_.bold;
        if (look.blink) output_ += sequences_.blink;
        if (look.reverse) output_ += sequences_.reverse;
        if (look.underline) output_ += sequences_.underline;
        if (look.fg >= 0) output_ += sequences_.Colours(look.fg, look.bg);
        look_ = look;
    }

    void LineDrawing(bool on) {
        if (on == lineDrawingOn_) return;
        output_ += on ? sequences_.enterLineDrawing : sequences_.leaveLineDrawing;
        lineDrawingOn_ = on;
    }

    // Draws a cell at (x, y), counted from 0.
    void DrawCell(int x, int y, Cell cell) {
        const bool lastCell = x == columns_ - 1 && y == rows_ - 1;
        if (lastCell && sequences_.lastCellScrolls && sequences_.marginsOff.empty()) return;  // it would scroll
        const Look look = LookOf(cell.attribute);
        const ShownGlyph& glyph = depth_ == ColourDepth::None && (cell.attribute & 0x77) == 0
                                      ? blank_  // black on black: not shown
                                      : glyphs_[cell.character];
        MoveTo(x, y);
        SetLook(look);
        LineDrawing(glyph.lineDrawing);
        if (lastCell && sequences_.lastCellScrolls) output_ += sequences_.marginsOff;
        output_ += glyph.text;
        if (lastCell && sequences_.lastCellScrolls) output_ += sequences_.marginsOn;
        // At the right edge the cursor waits or wraps, as the terminal does.
        atX_ = glyph.oneColumn && x + 1 < columns_ ? x + 1 : -1;
        atY_ = y;
    }

    // Puts the terminal's cursor at (x, y), counted from 0, unless it is there.
    void MoveTo(int x, int y) {
        if (atX_ == x && atY_ == y) return;
        output_ += sequences_.CursorTo(x, y);
        atX_ = x;
        atY_ = y;
    }

    void Flush() {
        if (output_.empty()) return;
        (void)rts::WriteAll(STDOUT_FILENO, output_);
        output_.clear();
    }

    static constexpr std::uint32_t Unknown = 0xFFFFFFFF;
    static constexpr std::size_t KeyBufferSize = 15;  // the keys the PC's keyboard buffer holds

    const TerminalSequences sequences_;
    ColourDepth depth_;
    bool utf8_;                           // the terminal's character set is UTF-8
    std::array<ShownGlyph, 256> glyphs_;  // what each byte is shown as
    const ShownGlyph blank_;
    std::mbstate_t inputState_{};  // a character of the terminal's set not yet complete
    int escapeDelayMs_;            // how long a lone ESC waits for the rest of a sequence
    int columns_ = 0, rows_ = 0;   // the terminal's size
    // What the terminal shows: whether it is known (else the next render
    // clears the terminal and draws every cell), each cell, the attributes
    // and character set in force, where its cursor is (atX_ -1: not known)
    // and whether it is shown.
    bool contentsKnown_ = false;
    std::array<std::uint32_t, ScreenWidth * ScreenHeight> drawn_{};
    std::optional<Look> look_;
    bool lineDrawingOn_ = false;
    int atX_ = -1, atY_ = -1;
    std::optional<bool> cursorShown_;
    std::string output_;   // the update being gathered, sent in one write
    std::string pending_;  // bytes not yet decoded
    std::deque<Key> keys_;
    Clock::time_point lastByte_{};
};

// The sequences that take the display over: the line-drawing set enabled
// where the terminal needs that, the alternate screen.
std::string EnterSequence() { return terminfo::String("enacs") + terminfo::String("smcup"); }

[[noreturn]] void CannotStart(const std::string& why) {
    std::fprintf(stderr, "%s\n", why.c_str());
    rts::Halt(1);
}

// Whether no file can be opened now for want of descriptors, the process's
// or the system's.
bool OutOfDescriptors() {
    int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
    if (fd >= 0) close(fd);
    return fd < 0 && (errno == EMFILE || errno == ENFILE);
}

// Whether the terminal can put the cursor on any cell, which showing the
// screen needs: a dumb or a printing terminal cannot.
bool CursorCanBePlaced() { return !terminfo::String("cup").empty() && !terminfo::Flag("hc"); }

}  // namespace

void StartTerminal() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        CannotStart("This program needs a terminal: standard input and output must not be redirected.");
    }
    const bool utf8 = UseTerminalLocale();
    PrepareTerminalRestore();
    if (!terminfo::Load()) {
        // A description that could not be read for want of descriptors says
        // nothing of the terminal's type.
        if (OutOfDescriptors()) rts::RunError(dos::RunErrorOf(dos::DosError::TooManyOpenFiles));
        CannotStart("This terminal type is not known; set TERM to the terminal's type.");
    }
    if (!CursorCanBePlaced()) {
        const char* type = std::getenv("TERM");
        CannotStart(std::string("This terminal (TERM=") + (type == nullptr ? "" : type) +
                    ") cannot place the cursor; set TERM to the terminal's type.");
    }
    int columns, rows;
    TerminalSize(columns, rows);
    TakeOverScreen(EnterSequence().c_str(), ResetSequence(rows).c_str());
    Install(std::make_unique<TerminalBackend>(utf8));
}

}  // namespace console
