// The terminal backend: shows the screen model through ncursesw and decodes
// the bytes the terminal sends into PC keys.
#define NCURSES_WIDECHAR 1
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <array>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <deque>
#include <optional>
#include <string>

#include "console/cp437.h"
#include "console/internal/backend.h"
#include "console/internal/narrow_charset.h"
#include "console/internal/terminal_restore.h"
#include "platform/dos/dos.h"
#include "platform/rts/exit.h"

namespace console {
namespace {

using Clock = std::chrono::steady_clock;

// How attributes become terminal attributes.
enum class ColourDepth {
    None,     // monochrome: bold, underline, reverse, blink
    Eight,    // 8 colours; bright foregrounds are bold
    Sixteen,  // 16 foregrounds on 8 backgrounds
};

// PC colour number to terminal colour number (the orders differ in red and blue).
constexpr std::array<short, 8> TerminalColour = {COLOR_BLACK, COLOR_BLUE, COLOR_GREEN, COLOR_CYAN,
                                                 COLOR_RED, COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

// The colour pair of a foreground and a background: LightGray on Black, the
// screen's usual colours, is pair 0 (white on black), so 8 colours need only
// the 64 pairs that terminals such as xterm, screen and the Linux console
// have, and 16 colours 128.
constexpr short PairOf(int fg, int bg) { return static_cast<short>(((fg ^ LightGray) << 3) | bg); }

bool NoColorRequested() {
    const char* value = std::getenv("NO_COLOR");
    return value != nullptr && value[0] != '\0';
}

// The locale the environment names for the character type, or "" for none.
std::string NamedCtypeLocale() {
    for (const char* value : {std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")}) {
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "";
}

// Only the character type follows the user's locale: the program's number
// texts and parsing stay those of the C locale. A terminal whose locale names
// another character set (LANG=C, a Latin-1 locale) is written in that set;
// UTF-8 is taken when no locale is named, or when one that names UTF-8 is not
// installed. True when the terminal's character set is UTF-8.
bool UseTerminalLocale() {
    std::string named = NamedCtypeLocale();
    for (char& c : named) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool namesUtf8 = named.find("utf-8") != std::string::npos || named.find("utf8") != std::string::npos;
    const bool installed = std::setlocale(LC_CTYPE, "") != nullptr;
    if (named.empty() || (!installed && namesUtf8)) std::setlocale(LC_CTYPE, "C.UTF-8");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

// What the terminal shows for a byte: a character, and A_ALTCHARSET when it
// is a letter of the terminal's line-drawing set.
struct ShownGlyph {
    wchar_t character = L' ';
    attr_t attributes = A_NORMAL;
};

// A terminal whose character set is not UTF-8 shows a glyph as the
// character set's own character where it has one, else from the terminal's
// line-drawing set where the terminal has the letter, else as the nearest
// ASCII character.
ShownGlyph NarrowGlyph(std::uint8_t byte) {
    const char32_t glyph = Cp437ToUnicode(byte);
    if (glyph != 0 && LocaleCharsetHas(glyph)) return {static_cast<wchar_t>(glyph), A_NORMAL};
    const char letter = AlternateCharacterOf(byte);
    if (letter != 0 && (acs_map[static_cast<unsigned char>(letter)] & A_ALTCHARSET) != 0) {
        return {static_cast<wchar_t>(letter), A_ALTCHARSET};
    }
    return {static_cast<wchar_t>(NearestAscii(byte)), A_NORMAL};
}

// A variable of the terminal's size: its value as the user set it, and the
// value it has while ncurses starts (see NewScreen).
struct SizeVariable {
    const char* name;
    const char* started;
    std::optional<std::string> own;
};

// LINES and COLUMNS, as they were when the program started.
std::array<SizeVariable, 2>& SizeVariables() {
    static std::array<SizeVariable, 2> variables = [] {
        std::array<SizeVariable, 2> v{{{"LINES", "8190", {}}, {"COLUMNS", "2", {}}}};
        if (const char* lines = std::getenv("LINES")) v[0].own = lines;
        if (const char* columns = std::getenv("COLUMNS")) v[1].own = columns;
        return v;
    }();
    return variables;
}

// The user's value of a size variable as a whole number, else fallback.
int OwnSize(const SizeVariable& variable, int fallback) {
    if (!variable.own) return fallback;
    char* end = nullptr;
    long n = std::strtol(variable.own->c_str(), &end, 10);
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
        columns = OwnSize(SizeVariables()[1], tigetnum("cols") > 0 ? tigetnum("cols") : ScreenWidth);
        rows = OwnSize(SizeVariables()[0], tigetnum("lines") > 0 ? tigetnum("lines") : ScreenHeight);
    }
}

class TerminalBackend final : public Backend {
public:
    TerminalBackend(Display kind, ColourDepth depth, bool utf8)
        : kind_(kind), depth_(depth), utf8_(utf8), escapeDelayMs_(EscapeDelayMs(std::getenv("ESCDELAY"))) {
        if (depth_ != ColourDepth::None) InitPairs();
        for (int byte = 0; byte < 256; ++byte) {
            const char32_t glyph = Cp437ToUnicode(static_cast<std::uint8_t>(byte));
            glyphs_[byte] = utf8_ ? ShownGlyph{static_cast<wchar_t>(glyph == 0 ? U' ' : glyph), A_NORMAL}
                                  : NarrowGlyph(static_cast<std::uint8_t>(byte));
        }
    }

    void Bell() override {
        Render();  // the text before the bell is shown when it rings
        beep();
    }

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

    void StartTone(int) override {
        Render();
        beep();
    }

    void Pause(int ms) override {
        Render();
        SleepMs(ms);
    }

    Display Kind() const override { return kind_; }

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
            Resized();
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

    void Resized() {
        int columns, rows;
        TerminalSize(columns, rows);
        resizeterm(rows, columns);
        drawn_.fill(Unknown);
        clear();
        Render();
    }

    // While the terminal is smaller than the screen: a message, and a wait
    // for a resize (checked every second besides, in case one goes unseen).
    void WaitUntilLargeEnough() {
        for (;;) {
            int columns, rows;
            TerminalSize(columns, rows);
            if (columns != COLS || rows != LINES) resizeterm(rows, columns);
            if (columns >= ScreenWidth && rows >= ScreenHeight) break;
            curs_set(0);
            cursorShown_ = false;  // shown again by the next full render
            ShowTooSmall(columns, rows);
            pollfd resize{ResizeNotifier(), POLLIN, 0};
            if (poll(&resize, 1, 1000) > 0) DrainResizeNotifier();
            drawn_.fill(Unknown);
        }
    }

    static void ShowTooSmall(int columns, int rows) {
        char now[64];
        std::snprintf(now, sizeof now, "(now %d by %d).", columns, rows);
        const char* words[] = {"Please", "make", "the", "terminal", "at", "least", "80", "columns",
                               "by", "25", "rows", now};
        attrset(A_NORMAL);
        erase();
        int x = 0, y = 0;
        for (const char* word : words) {
            int length = static_cast<int>(std::strlen(word));
            if (x > 0 && x + 1 + length > columns) {
                x = 0;
                ++y;
            }
            if (y >= rows) break;
            if (x > 0) ++x;
            mvaddnstr(y, x, word, columns - x);
            x += length;
        }
        refresh();
    }

    // Sends what changed in the model since the last time, and the cursor.
    void Render() {
        WaitUntilLargeEnough();
        const ScreenModel& model = Model();
        for (int y = 1; y <= ScreenHeight; ++y) {
            for (int x = 1; x <= ScreenWidth; ++x) {
                Cell cell = model.ReadCell(x, y);
                auto& drawn = drawn_[static_cast<std::size_t>((y - 1) * ScreenWidth + (x - 1))];
                std::uint32_t packed = cell.character | (cell.attribute << 8);
                if (drawn == packed) continue;
                drawn = packed;
                DrawCell(x, y, cell);
            }
        }
        bool visible = model.CursorVisible();
        if (visible) move(model.CursorScreenRow() - 1, model.CursorScreenColumn() - 1);
        if (visible != cursorShown_) {
            curs_set(visible ? 1 : 0);
            cursorShown_ = visible;
        }
        refresh();
    }

    void DrawCell(int x, int y, Cell cell) {
        attr_t attributes = A_NORMAL;
        short pair = 0;
        ShownGlyph glyph = glyphs_[cell.character];
        std::uint8_t fg = cell.attribute & 0x0F;
        std::uint8_t bg = (cell.attribute >> 4) & 0x07;
        if (cell.attribute & 0x80) attributes |= A_BLINK;
        switch (depth_) {
            case ColourDepth::Sixteen:
                pair = PairOf(fg, bg);
                break;
            case ColourDepth::Eight:
                pair = PairOf(fg & 7, bg);
                if (fg & 8) attributes |= A_BOLD;
                break;
            case ColourDepth::None:
                if ((fg & 7) == 0 && bg == 0) glyph = ShownGlyph{};  // not shown
                if (bg != 0) attributes |= A_REVERSE;
                if ((fg & 7) == 1 && bg == 0) attributes |= A_UNDERLINE;
                if (fg & 8) attributes |= A_BOLD;
                break;
        }
        wchar_t text[2] = {glyph.character, L'\0'};
        cchar_t shown;
        setcchar(&shown, text, attributes | glyph.attributes, pair, nullptr);
        mvadd_wch(y - 1, x - 1, &shown);
    }

    void InitPairs() {
        start_color();
        assume_default_colors(COLOR_WHITE, COLOR_BLACK);  // pair 0
        int foregrounds = depth_ == ColourDepth::Sixteen ? 16 : 8;
        for (int fg = 0; fg < foregrounds; ++fg) {
            for (int bg = 0; bg < 8; ++bg) {
                short pair = PairOf(fg, bg);
                if (pair == 0) continue;
                int terminalFg = TerminalColour[fg & 7] + (fg & 8);
                init_pair(pair, static_cast<short>(terminalFg), TerminalColour[bg]);
            }
        }
    }

    static constexpr std::uint32_t Unknown = 0xFFFFFFFF;

    Display kind_;
    ColourDepth depth_;
    bool utf8_;                           // the terminal's character set is UTF-8
    std::array<ShownGlyph, 256> glyphs_;  // what each byte is shown as
    std::mbstate_t inputState_{};         // a character of the terminal's set not yet complete
    int escapeDelayMs_;  // how long a lone ESC waits for the rest of a sequence
    std::array<std::uint32_t, ScreenWidth * ScreenHeight> drawn_ = [] {
        std::array<std::uint32_t, ScreenWidth * ScreenHeight> all{};
        all.fill(Unknown);
        return all;
    }();
    bool cursorShown_ = true;
    std::string pending_;  // bytes not yet decoded
    std::deque<Key> keys_;
    Clock::time_point lastByte_{};
};

void EndScreen() {
    endwin();
    std::fflush(stdout);
}

// The sequences that put the terminal's display back: attributes off, the
// cursor shown, the normal screen instead of the alternate one.
std::string ResetSequence() {
    std::string sequence;
    for (const char* name : {"sgr0", "cnorm", "rmcup"}) {
        const char* value = tigetstr(name);
        if (value != nullptr && value != reinterpret_cast<const char*>(-1)) sequence += value;
    }
    return sequence;
}

ColourDepth DepthOfTerminal() {
    if (NoColorRequested() || !has_colors()) return ColourDepth::None;
    start_color();
    if (COLORS >= 16 && COLOR_PAIRS >= 128) return ColourDepth::Sixteen;
    if (COLORS >= 8 && COLOR_PAIRS >= 64) return ColourDepth::Eight;
    return ColourDepth::None;
}

// A screen whose updates ncurses can send whole. It gathers its output in
// a buffer of (2 + lines) x (6 + columns) bytes for the screen size it
// starts with and sends the buffer whenever it fills: 2,322 bytes for 80 by
// 25, less than a repaint of the whole screen in colour. So it is started as
// a screen of 8,190 lines of 2 columns, a buffer of 64 KiB for few cells,
// and given the terminal's size at once (SendEachUpdateInOneWrite).
SCREEN* NewScreen() {
    for (const SizeVariable& size : SizeVariables()) setenv(size.name, size.started, 1);
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    for (const SizeVariable& size : SizeVariables()) {
        if (size.own) {
            setenv(size.name, size.own->c_str(), 1);
        } else {
            unsetenv(size.name);
        }
    }
    return screen;
}

// Until a screen has once been ended and resumed, ncurses sends its output
// at every move of the cursor (as for programs that use only the terminal's
// descriptions), and while input is waiting it stops an update to look for
// more: the screen is ended and resumed at once, and updates never look for
// input, so that each goes out in one write.
void SendEachUpdateInOneWrite() {
    int columns, rows;
    TerminalSize(columns, rows);
    resizeterm(rows, columns);
    typeahead(-1);
    endwin();
    refresh();
}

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

// Whether the terminal set up can put the cursor on any cell, which showing
// the screen needs: a dumb or a printing terminal cannot.
bool CursorCanBePlaced() {
    const char* place = tigetstr("cup");
    return place != nullptr && place != reinterpret_cast<const char*>(-1) && tigetflag("hc") <= 0;
}

}  // namespace

void StartTerminal() {
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO)) {
        CannotStart("This program needs a terminal: standard input and output must not be redirected.");
    }
    const bool utf8 = UseTerminalLocale();
    PrepareTerminalRestore();
    SCREEN* screen = NewScreen();
    // A description that could not be read for want of descriptors says
    // nothing of the terminal's type.
    if (screen == nullptr && OutOfDescriptors()) rts::RunError(dos::RunErrorOf(dos::DosError::TooManyOpenFiles));
    if (screen == nullptr) CannotStart("This terminal type is not known; set TERM to the terminal's type.");
    if (!CursorCanBePlaced()) {
        endwin();
        delscreen(screen);
        const char* type = std::getenv("TERM");
        CannotStart(std::string("This terminal (TERM=") + (type == nullptr ? "" : type) +
                    ") cannot place the cursor; set TERM to the terminal's type.");
    }
    cbreak();
    noecho();
    nonl();
    intrflush(stdscr, FALSE);
    keypad(stdscr, FALSE);  // the bytes of keys are decoded here
    ArmTerminalRestore(EndScreen, ResetSequence().c_str());
    SendEachUpdateInOneWrite();
    ColourDepth depth = DepthOfTerminal();
    Display kind = depth == ColourDepth::None ? Display::Monochrome : Display::Colour;
    Install(std::make_unique<TerminalBackend>(kind, depth, utf8));
}

}  // namespace console
