// Keys from a terminal or a pipe as the PC's keyboard sends them.
#include "platform/pc/host_keys.h"

#include <gtest/gtest.h>

#include "platform/pc/bios.h"
#include "platform/pc/scan_codes.h"
#include "platform/pc/testing/scenario.h"

namespace pc {
namespace {

// Follows keys from the host's bytes to key strokes, and from a key stroke to the codes the
// keyboard interrupt receives. The table feeds each byte string to a new HostKeyDecoder in one
// piece and then flushes it, so keys held back for more input are compared too. A further test
// splits the input over two calls to show that the decoder keeps its state between them. The last
// one sends a stroke to the machine's keyboard and records it from a hook that passes each byte on
// to the BIOS.
struct DecodeCase {
    const char* name;
    // In a literal, a hex escape runs on over every hex digit after it, so the character that
    // follows one must not be 0-9 or a-f in either case.
    std::string bytes;
    std::vector<KeyStroke> keys;
};

class HostKeyDecoding : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(HostKeyDecoding, GivesTheKeysATerminalMeant) {
    HostKeyDecoder decoder;
    std::vector<KeyStroke> keys = decoder.Feed(GetParam().bytes);
    // An Esc at the end of the input comes out only here, since until then it could still be the
    // start of a longer sequence.
    for (const KeyStroke& k : decoder.Flush()) keys.push_back(k);
    EXPECT_EQ(keys, GetParam().keys);
}

// The case's name becomes part of the test's name, so it must be unique and made of letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, HostKeyDecoding,
    ::testing::Values(DecodeCase{"EscThenTabIsAltTab", "\x1b\t", {{keys::ScanTab, keys::ShiftAlt}}},
                      DecodeCase{"CrAndLfAreEnter", "a\rb\n", {{0x1E}, {keys::ScanEnter}, {0x30}, {keys::ScanEnter}}},
                      DecodeCase{"CrLfIsOneEnter", "\r\n\n", {{keys::ScanEnter}, {keys::ScanEnter}}},
                      DecodeCase{"ShiftedCharacters", "A!", {{0x1E, keys::ShiftLeft}, {0x02, keys::ShiftLeft}}},
                      DecodeCase{"ControlLetter", "\x03", {{0x2E, keys::ShiftCtrl}}},
                      DecodeCase{"DelIsBackspace", "\x7f", {{keys::ScanBackspace}}},
                      DecodeCase{
                          "ArrowSequences", "\x1b[A\x1bOD\x1b[3~", {{keys::ScanUp}, {keys::ScanLeft}, {keys::ScanDel}}},
                      DecodeCase{"LoneEscAtTheEnd", "x\x1b", {{0x2D}, {keys::ScanEsc}}},
                      DecodeCase{"EscEscIsEscThenWhatFollows", "\x1b\x1bq", {{keys::ScanEsc}, {0x10, keys::ShiftAlt}}},
                      DecodeCase{"BytesWithoutAKeyAreDropped", "\xc3\xa4z", {{0x2C}}}),
    [](const auto& test) { return test.param.name; });

TEST(HostKeys, EscapeIsHeldUntilTheNextByteOrAFlush) {
    HostKeyDecoder decoder;
    EXPECT_TRUE(decoder.Feed("\x1b").empty());
    EXPECT_EQ(decoder.Feed("\t"), (std::vector<KeyStroke>{{keys::ScanTab, keys::ShiftAlt}}));
}

TEST(HostKeys, AKeyStrokeReachesTheBiosAsMakeAndBreakCodesWithItsShiftState) {
    testing::Scenario s;
    std::vector<std::uint8_t> seen;
    std::uint8_t flagsDuringTab = 0;
    s.RunProgram("K", [&](Process& p) {
        // A hook on the keyboard interrupt sees each byte on port 60h.
        const FarPtr bios = s.m.Vector(0x09);
        const FarPtr hook = p.BindRoutine([&, bios](Machine& m) {
            seen.push_back(m.In(PortKeyboardData));
            // Masking off the break bit matches both the press and the release of Tab, so the
            // value kept is the one from the release.
            if ((seen.back() & 0x7F) == keys::ScanTab) flagsDuringTab = s.KeyboardFlags();
            m.Enter(bios);
        });
        s.m.SetVector(0x09, hook);
        SendKeyStroke(s.m.keyboard, {keys::ScanTab, keys::ShiftAlt}, s.m.Clock());
        s.Ticks(1);
        s.m.SetVector(0x09, bios);
    });
    EXPECT_EQ(seen, (std::vector<std::uint8_t>{keys::ScanAlt, keys::ScanTab, keys::ScanTab | BreakBit,
                                               keys::ScanAlt | BreakBit}));
    // The low four bits are the shift keys held down: right and left Shift, Ctrl and Alt. The lock
    // states above them are left out.
    EXPECT_EQ(flagsDuringTab & 0x0F, keys::ShiftAlt);
    EXPECT_EQ(s.KeyboardFlags() & 0x0F, 0);
}

}  // namespace
}  // namespace pc
