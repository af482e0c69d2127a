/*
 * Runs toolkit code on a headless console and checks the cells it leaves. Key input is scripted:
 * when it runs out, a handler throws, so code waiting for a key is broken off instead of hanging.
 * Screens are compared either with a snapshot taken earlier in the test or with a golden file,
 * which the same code can write anew. The console, the toolkit state and the working directory are
 * shared by the whole process, so SetUp and TearDown set them for each test.
 */
#include "testing/toolkit_fixture.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>

#include "console/cp437.h"

namespace toolkit_test {
namespace {

// Counts over all the tones recorded so far, so a test compares the count before and after an
// action.
int TonesOf(int hz, int ms) {
    int n = 0;
    for (const console::headless::Tone& tone : console::headless::Tones()) {
        if (tone.frequency == hz && tone.durationMs == ms) ++n;
    }
    return n;
}

// The code page 437 bytes of a UTF-8 text; '?' for what the code page lacks.
std::string Utf8ToCp437(std::string_view text) {
    std::string out;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte tells how many bytes follow, and the shifted mask keeps its payload. For
        // C3 A9, extra is 1 and the mask 1F, leaving 3; then 3 << 6 | 29 gives E9, which is é.
        int extra = lead < 0x80 ? 0 : lead < 0xE0 ? 1 : lead < 0xF0 ? 2 : 3;
        char32_t code = extra == 0 ? lead : lead & (0x3F >> extra);
        // A sequence cut off by the end of the text is decoded from the bytes there are.
        for (int k = 1; k <= extra && i + k < text.size(); ++k) {
            code = (code << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        }
        i += static_cast<std::size_t>(extra) + 1;
        out += static_cast<char>(console::UnicodeToCp437(code).value_or('?'));
    }
    return out;
}

// A row of a golden file: the text between the first and the last '|'.
std::string Framed(const std::string& line) {
    std::size_t first = line.find('|');
    std::size_t last = line.rfind('|');
    // Searching from both ends lets a row contain bars itself: "|a|b|" gives "a|b". A line with
    // fewer than two bars gives an empty row.
    if (first == std::string::npos || last == first) return {};
    return line.substr(first + 1, last - first - 1);
}

struct Golden {
    int x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    std::vector<std::string> text;        // code page 437 bytes per row
    std::vector<std::string> attributes;  // legend keys per row
    std::map<char, std::uint8_t> legend;
};

Golden ReadGolden(const std::string& path) {
    Golden g;
    std::ifstream in(path);
    std::string line;
    // The section that rows are added to; rows met before the first "text" or "attributes" line
    // are skipped. Rows start with '|', so screen text is not taken for a keyword.
    std::vector<std::string>* section = nullptr;
    while (std::getline(in, line)) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string word;
        words >> word;
        if (word == "area") {
            words >> g.x1 >> g.y1 >> g.x2 >> g.y2;
        } else if (word == "legend") {
            for (std::string entry; words >> entry;) {
                // An entry looks like "a=1F": the key is its first character, and the hex value
                // starts at the third.
                g.legend[entry[0]] = static_cast<std::uint8_t>(std::stoi(entry.substr(2), nullptr, 16));
            }
        } else if (word == "text") {
            section = &g.text;
        } else if (word == "attributes") {
            section = &g.attributes;
        } else if (section == &g.text) {
            g.text.push_back(Utf8ToCp437(Framed(line)));
        } else if (section != nullptr) {
            g.attributes.push_back(Framed(line));
        }
    }
    return g;
}

void WriteGolden(const std::string& path, int x1, int y1, int x2, int y2) {
    std::map<std::uint8_t, char> keys;
    std::string text, attributes;
    for (int y = y1; y <= y2; ++y) {
        std::string chars, attrs;
        for (int x = x1; x <= x2; ++x) {
            console::Cell cell = console::ReadCell(x, y);
            chars += static_cast<char>(cell.character);
            // Keys are handed out in order of first appearance: 'a' for the first attribute, 'b'
            // for the next. An attribute seen before keeps its key, since try_emplace changes
            // nothing then.
            auto [at, added] = keys.try_emplace(cell.attribute, static_cast<char>('a' + keys.size()));
            attrs += at->second;
        }
        text += "|" + console::Cp437ToUtf8(chars) + "|\n";
        attributes += "|" + attrs + "|\n";
    }
    std::ofstream out(path);
    out << "# Screen cells: text as code page 437 glyphs, attributes by the legend (hex).\n";
    out << "area " << x1 << ' ' << y1 << ' ' << x2 << ' ' << y2 << "\nlegend";
    // Turned round so that the legend is written in key order rather than by attribute value.
    std::map<char, std::uint8_t> byKey;
    for (auto [attribute, key] : keys) byKey[key] = attribute;
    for (auto [key, attribute] : byKey) {
        // Two hex digits and the terminating null.
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", attribute);
        out << ' ' << key << '=' << hex;
    }
    out << "\ntext\n" << text << "attributes\n" << attributes;
}

void ThrowWhenKeysRunOut() {
    // The handler outlives the call that sets it, so it captures nothing.
    console::headless::SetKeysExhaustedHandler([] { throw KeysRanOut{}; });
}

}  // namespace

// Cells go in row by row, so cell (x, y), counted from 1, lies at (y - 1) * ScreenWidth + x - 1.
// RowText on a saved screen relies on this order.
Screen TakeScreen() {
    Screen screen;
    for (int y = 1; y <= console::ScreenHeight; ++y) {
        for (int x = 1; x <= console::ScreenWidth; ++x) screen.push_back(console::ReadCell(x, y));
    }
    return screen;
}

void PaintBackground() {
    for (int y = 1; y <= console::ScreenHeight; ++y) {
        for (int x = 1; x <= console::ScreenWidth; ++x) {
            // Neighbouring cells differ, so a region restored one column or row off shows up in a
            // comparison. Cell (1, 1) gets '!' + 10, which is '+', with attribute 6; characters
            // stay within 33 to 122.
            console::WriteCell(
                x, y,
                {static_cast<std::uint8_t>('!' + (x * 7 + y * 3) % 90), static_cast<std::uint8_t>((x + y * 5) % 256)});
        }
    }
}

int BadBeeps() { return TonesOf(200, 150); }
int GoodBeeps() { return TonesOf(700, 30); }

std::string RowText(int y, int x1, int x2) {
    // Both columns are counted from 1 and included: 3 to 5 takes three bytes from offset 2.
    return console::headless::RowBytes(y).substr(static_cast<std::size_t>(x1 - 1),
                                                 static_cast<std::size_t>(x2 - x1 + 1));
}

std::string RowText(const Screen& screen, int y, int x1, int x2) {
    std::string text;
    for (int x = x1; x <= x2; ++x) {
        text += static_cast<char>(screen[static_cast<std::size_t>((y - 1) * console::ScreenWidth + x - 1)].character);
    }
    return text;
}

Screen ScreenWhenKeysRunOut(const std::function<void()>& body) {
    // The boxes the body leaves open when it is broken off count as closed
    // afterwards, so the test can open them again.
    const std::vector<toolkit::HeldSaveBuffer> held = toolkit::State().HeldSaveBuffers;
    Screen screen;
    // The picture is taken before the throw, because unwinding through the body may run code that
    // changes the screen.
    console::headless::SetKeysExhaustedHandler([&screen] {
        screen = TakeScreen();
        throw KeysRanOut{};
    });
    try {
        body();
        // Recorded as a failure without throwing, so the state and handler below are still
        // restored; the screen returned is then empty.
        ADD_FAILURE() << "the code under test returned before the keys ran out";
    } catch (const KeysRanOut&) {}
    toolkit::State().HeldSaveBuffers = held;
    // The handler above refers to the local screen, so it has to be replaced before this function
    // returns.
    ThrowWhenKeysRunOut();
    return screen;
}

// Expects the first box to be open already. The refused second open must beep once and leave cells
// and window alone, and its matching close must draw nothing. Only closing the first box brings
// back the earlier screen, so the closes run in this order.
void ExpectSecondOpenRefused(const Screen& beforeFirstOpen, const std::function<bool()>& openAgain,
                             const std::function<void()>& closeAgain, const std::function<void()>& closeFirst) {
    const Screen open = TakeScreen();
    const console::Window active = console::GetWindow();
    const int beeps = BadBeeps();
    EXPECT_FALSE(openAgain());
    EXPECT_EQ(BadBeeps(), beeps + 1);
    EXPECT_EQ(TakeScreen(), open);
    EXPECT_EQ(console::GetWindow(), active);
    closeAgain();
    EXPECT_EQ(TakeScreen(), open);
    closeFirst();
    EXPECT_EQ(TakeScreen(), beforeFirstOpen);
}

toolkit::HelpRecord Page(std::uint16_t next, std::string_view line1, std::string_view line2, std::string_view line3,
                         std::string_view line4) {
    toolkit::HelpRecord page;
    page.Next = next;
    page.Lines = {toolkit::HelpLine(line1), toolkit::HelpLine(line2), toolkit::HelpLine(line3),
                  toolkit::HelpLine(line4)};
    return page;
}

void OpenHelpPages(const std::vector<toolkit::HelpRecord>& pages) {
    // One record is put in front, so pages[0] becomes the second record of the file.
    std::vector<toolkit::HelpRecord> records = {Page(0, "70", "4", "5")};
    records.insert(records.end(), pages.begin(), pages.end());
    // A fatal assertion leaves only this function; the calling test goes on unless it checks for
    // the failure itself.
    ASSERT_EQ(toolkit::WriteHelpFile(toolkit::HelpFileName, records), dos::DosError::None);
    toolkit::ToolkitState& s = toolkit::State();
    // A file left open by an earlier call is closed before the same variable is opened again.
    toolkit::CloseHelpFile(s.OpenedHelpFile);
    ASSERT_EQ(toolkit::OpenHelpFileForReading(s.OpenedHelpFile, toolkit::HelpFileName), dos::DosError::None);
    s.HelpFileFound = true;
}

void ExpectGolden(const std::string& goldenDir, const std::string& name, int x1, int y1, int x2, int y2) {
    const std::string path = goldenDir + "/" + name + ".txt";
    // With UPDATE_GOLDEN=1 the present screen becomes the golden file and nothing is compared, so
    // such a run cannot show a difference.
    if (const char* update = std::getenv("UPDATE_GOLDEN"); update != nullptr && std::string(update) == "1") {
        WriteGolden(path, x1, y1, x2, y2);
        return;
    }
    Golden g = ReadGolden(path);
    // The sizes are asserted before any cell is read, since the loops index rows and columns
    // without checks of their own.
    ASSERT_EQ((std::vector<int>{g.x1, g.y1, g.x2, g.y2}), (std::vector<int>{x1, y1, x2, y2})) << path;
    ASSERT_EQ(g.text.size(), static_cast<std::size_t>(y2 - y1 + 1)) << path;
    ASSERT_EQ(g.attributes.size(), g.text.size()) << path;
    int wrong = 0;
    for (int y = y1; y <= y2; ++y) {
        const std::string& chars = g.text[static_cast<std::size_t>(y - y1)];
        const std::string& keys = g.attributes[static_cast<std::size_t>(y - y1)];
        ASSERT_EQ(chars.size(), static_cast<std::size_t>(x2 - x1 + 1)) << path << " row " << y;
        ASSERT_EQ(keys.size(), chars.size()) << path << " row " << y;
        for (int x = x1; x <= x2; ++x) {
            auto i = static_cast<std::size_t>(x - x1);
            // A key that the legend lacks makes at() throw, which fails the test rather than
            // comparing with a made-up attribute.
            console::Cell want{static_cast<std::uint8_t>(chars[i]), g.legend.at(keys[i])};
            console::Cell got = console::ReadCell(x, y);
            // The count rises only for a differing cell. The first ten are printed one by one, and
            // the total is reported at the end.
            if (got != want && ++wrong <= 10) {
                ADD_FAILURE() << name << ": cell (" << x << ", " << y << ") is " << int(got.character) << "/"
                              << int(got.attribute) << ", golden " << int(want.character) << "/" << int(want.attribute);
            }
        }
    }
    EXPECT_EQ(wrong, 0) << name << ": cells differing from the golden screen";
}

void ToolkitTest::SetUp() {
    // The console comes first, as the handler and the windows set below belong to it.
    console::StartHeadless();
    ThrowWhenKeysRunOut();
    toolkit::ResetState();
    // Files that a test names without a directory, such as the help file, land in the scratch
    // directory.
    ASSERT_EQ(chdir(dir_.path().c_str()), 0);

    // The demo's help and error windows.
    toolkit::ToolkitState& s = toolkit::State();
    s.HelpWindow.Left = 5;
    s.HelpWindow.Top = 5;
    s.HelpWindow.Width = 70;
    s.HelpWindow.Height = 6;
    s.HelpWindow.Title = "Help on Current Choices";
    s.HelpWindow.FrameBg = console::Magenta;
    s.HelpWindow.FrameFg = console::Yellow;
    s.HelpWindow.TextFg = console::White;
    s.HelpWindow.TextBg = console::Red;
    // The right and bottom edges are one past position plus size: 5 + 70 + 1 = 76 and 5 + 6 + 1 =
    // 12.
    s.HelpWindow.SaveBuf = Buffer(toolkit::SaveBufferSize(5, 5, 76, 12));
    s.ErrorWindow = s.HelpWindow;
    s.ErrorWindow.Top = 10;
    s.ErrorWindow.Height = 5;
    s.ErrorWindow.Title = "Error!  <esc> to resume";
    s.ErrorWindow.FrameBg = console::Black;
    // The copy above also took over the help window's save buffer; a buffer of its own keeps the
    // two windows from overwriting each other's saved cells. Here the bottom edge is 10 + 5 + 1 =
    // 16.
    s.ErrorWindow.SaveBuf = Buffer(toolkit::SaveBufferSize(5, 10, 76, 16));
    s.ErrorMessages[toolkit::InvalidInputError] = "Invalid Input, Ignored";
    s.ErrorMessages[toolkit::PathNotFoundError] = "Path not Found, Ignored";
    s.ErrorMessages[toolkit::FileNotFoundError] = "File not found";
}

void ToolkitTest::TearDown() {
    // An empty function removes the throwing handler, so it cannot fire outside a test.
    console::headless::SetKeysExhaustedHandler({});
    toolkit::ResetState();
    // Moves the process out of the scratch directory, so that it is no longer the working
    // directory when removed.
    ASSERT_EQ(chdir("/"), 0);
}

std::uint8_t* ToolkitTest::Buffer(std::size_t size) {
    // The fixture owns the storage, so callers keep the plain pointer and free nothing.
    buffers_.emplace_back(size);
    return buffers_.back().data();
}

}  // namespace toolkit_test
