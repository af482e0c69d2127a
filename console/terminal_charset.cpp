#include "console/terminal_charset.h"

#include <langinfo.h>

#include <array>
#include <cctype>
#include <climits>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "console/cp437.h"

namespace console {
namespace {

// The locale the environment names for the character type, or "" for none.
std::string NamedCtypeLocale() {
    for (const char* value : {std::getenv("LC_ALL"), std::getenv("LC_CTYPE"), std::getenv("LANG")}) {
        if (value != nullptr && value[0] != '\0') return value;
    }
    return "";
}

// The alternate-set letters of the glyphs it can draw, by byte: box drawing
// by the shape of the line, blocks and shades, and the symbols it has.
constexpr std::pair<std::uint8_t, char> AlternateCharacters[] = {
    // Lines: single, double and mixed alike.
    {0xC4, 'q'},
    {0xCD, 'q'},  // ─ ═
    {0xB3, 'x'},
    {0xBA, 'x'},  // │ ║
    {0xDA, 'l'},
    {0xC9, 'l'},
    {0xD5, 'l'},
    {0xD6, 'l'},  // ┌ ╔ ╒ ╓
    {0xBF, 'k'},
    {0xBB, 'k'},
    {0xB8, 'k'},
    {0xB7, 'k'},  // ┐ ╗ ╕ ╖
    {0xC0, 'm'},
    {0xC8, 'm'},
    {0xD4, 'm'},
    {0xD3, 'm'},  // └ ╚ ╘ ╙
    {0xD9, 'j'},
    {0xBC, 'j'},
    {0xBE, 'j'},
    {0xBD, 'j'},  // ┘ ╝ ╛ ╜
    {0xC3, 't'},
    {0xCC, 't'},
    {0xC6, 't'},
    {0xC7, 't'},  // ├ ╠ ╞ ╟
    {0xB4, 'u'},
    {0xB9, 'u'},
    {0xB5, 'u'},
    {0xB6, 'u'},  // ┤ ╣ ╡ ╢
    {0xC2, 'w'},
    {0xCB, 'w'},
    {0xD1, 'w'},
    {0xD2, 'w'},  // ┬ ╦ ╤ ╥
    {0xC1, 'v'},
    {0xCA, 'v'},
    {0xCF, 'v'},
    {0xD0, 'v'},  // ┴ ╩ ╧ ╨
    {0xC5, 'n'},
    {0xCE, 'n'},
    {0xD8, 'n'},
    {0xD7, 'n'},  // ┼ ╬ ╪ ╫
    // Blocks and shades.
    {0xDB, '0'},
    {0xDC, '0'},
    {0xDD, '0'},
    {0xDE, '0'},
    {0xDF, '0'},  // █ ▄ ▌ ▐ ▀
    {0xB0, 'h'},
    {0xB1, 'a'},
    {0xB2, 'a'},  // ░ ▒ ▓
    // Symbols.
    {0xF8, 'f'},
    {0xF1, 'g'},
    {0xF3, 'y'},
    {0xF2, 'z'},
    {0xE3, '{'},
    {0x9C, '}'},  // ° ± ≤ ≥ π £
    {0xF9, '~'},
    {0xFA, '~'},
    {0x07, '~'},
    {0x04, '`'},  // ∙ · • ♦
    {0x1B, ','},
    {0x11, ','},
    {0x1A, '+'},
    {0x10, '+'},  // ← ◄ → ►
    {0x18, '-'},
    {0x1E, '-'},
    {0x19, '.'},
    {0x1F, '.'},  // ↑ ▲ ↓ ▼
};

// The nearest ASCII characters of bytes 0x00..0x1F, then of 0x7F..0xFF.
constexpr std::string_view LowNearest = " oo*****ooooodd*><|!PS-|^v><L-^v";  // ☺☻♥♦♣♠•◘○◙♂♀♪♫☼ ►◄↕‼¶§▬↨↑↓→←∟↔▲▼
constexpr std::string_view HighNearest =
    "^"                  // ⌂
    "CueaaaaceeeiiiAA"   // Ç ü é â ä à å ç ê ë è ï î ì Ä Å
    "EaAooouuyOUcLYPf"   // É æ Æ ô ö ò û ù ÿ Ö Ü ¢ £ ¥ ₧ ƒ
    "aiounNao?--%%!<>"   // á í ó ú ñ Ñ ª º ¿ ⌐ ¬ ½ ¼ ¡ « »
    "###|++++++|+++++"   // ░ ▒ ▓ │ ┤ ╡ ╢ ╖ ╕ ╣ ║ ╗ ╝ ╜ ╛ ┐
    "++++-++++++++=++"   // └ ┴ ┬ ├ ─ ┼ ╞ ╟ ╚ ╔ ╩ ╦ ╠ ═ ╬ ╧
    "+++++++++++#####"   // ╨ ╤ ╥ ╙ ╘ ╒ ╓ ╫ ╪ ┘ ┌ █ ▄ ▌ ▐ ▀
    "asGpSsutFOOd8fen"   // α ß Γ π Σ σ µ τ Φ Θ Ω δ ∞ φ ε ∩
    "=+><||/~o..vn2# ";  // ≡ ± ≥ ≤ ⌠ ⌡ ÷ ≈ ° ∙ · √ ⁿ ² ■ (no-break space)
static_assert(LowNearest.size() == 32 && HighNearest.size() == 129);

}  // namespace

bool UseTerminalLocale() {
    std::string named = NamedCtypeLocale();
    for (char& c : named) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const bool namesUtf8 = named.find("utf-8") != std::string::npos || named.find("utf8") != std::string::npos;
    const bool installed = std::setlocale(LC_CTYPE, "") != nullptr;
    if (named.empty() || (!installed && namesUtf8)) std::setlocale(LC_CTYPE, "C.UTF-8");
    return std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
}

char AlternateCharacterOf(std::uint8_t byte) {
    for (const auto& [glyphByte, letter] : AlternateCharacters) {
        if (glyphByte == byte) return letter;
    }
    return 0;
}

char NearestAscii(std::uint8_t byte) {
    if (byte < 0x20) return LowNearest[byte];
    if (byte < 0x7F) return static_cast<char>(byte);
    return HighNearest[byte - 0x7F];
}

std::string LocaleText(char32_t codePoint) {
    char bytes[MB_LEN_MAX];
    std::mbstate_t state{};
    const std::size_t length = std::wcrtomb(bytes, static_cast<wchar_t>(codePoint), &state);
    return length == static_cast<std::size_t>(-1) ? "" : std::string(bytes, length);
}

bool LocaleCharsetHas(char32_t codePoint) { return !LocaleText(codePoint).empty(); }

void AppendLocaleBytesAsUtf8(std::string& out, std::string_view bytes, std::mbstate_t& state) {
    while (!bytes.empty()) {
        wchar_t character = 0;
        const std::size_t used = std::mbrtowc(&character, bytes.data(), bytes.size(), &state);
        if (used == static_cast<std::size_t>(-2)) return;  // the rest of the character comes later
        if (used == static_cast<std::size_t>(-1)) {
            state = std::mbstate_t{};
            const auto byte = static_cast<unsigned char>(bytes[0]);
            const bool metaControl = MB_CUR_MAX == 1 && byte >= 0x80 && byte <= 0x9F;
            AppendUtf8(out, metaControl ? char32_t{byte} : U'\uFFFD');
            bytes.remove_prefix(1);
            continue;
        }
        AppendUtf8(out, static_cast<char32_t>(character));
        bytes.remove_prefix(used == 0 ? 1 : used);  // 0: the character was NUL
    }
}

}  // namespace console
