/*
 * Installs the print spooler as a resident program and switches spooling on and off. KorvandMain
 * refuses a second copy, has SetUpSpooler read the buffer size and hook the pop-ups and the
 * printer interrupt, then reports and goes resident. The routines bound on the way share one
 * SpoolerState, through which the toggle, the background flush and the printer capture work
 * together.
 */
#include "korvand/installation.h"

#include <cctype>
#include <string>

namespace korvand {
namespace {

// Stack bytes between the two pop-ups' stack tops: each has a stack of its
// own, so one may run while the other is running.
constexpr std::uint16_t PopupStackBytes = 2048;

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    const char l = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (l >= 'a' && l <= 'f') return l - 'a' + 10;
    return -1;
}

void KorvandMain(pc::Process& p) {
    tsr::TsrState& t = tsr::StartTsr(p);
    SpoolerState& s = p.Keep<SpoolerState>(t);
    const FarPtr name = p.PlaceString(ModuleName);

    // Checked before SetUpSpooler, so a second copy hooks nothing.
    if (tsr::ModuleInstalled(t, name)) {
        p.WriteLine("KORVAND already installed.");
        p.Halt(0);
    }
    if (!SetUpSpooler(s)) {
        p.WriteLine("Unable to install KORVAND.");
        p.Halt(0);
    }
    p.WriteLine("KORVAND .8 installed, press <Alt><Tab> to toggle spooler on/off");
    p.WriteLine("Spool file name: " + s.SpoolFileName.str());
    p.WriteLine("Using " + std::to_string(s.BufferSize) + " byte spool buffer in RAM");
    tsr::InstallModule(t, name, p.BindRoutine([&s](pc::Machine&) { SpoolerCommand(s); }));
    tsr::EnablePopups(t);
    // Nil makes the first TogglePopup allocate the buffer.
    s.SpoolBuffer = pc::Nil;
    // Counted in 16-byte paragraphs, with one added to cover a remainder: 1000 bytes take 62 + 1 =
    // 63 paragraphs, or 1008 bytes. The byte total is worked out in 32 bits because it can pass
    // 65535.
    const std::uint16_t residentSize = static_cast<std::uint16_t>(tsr::ParagraphsToKeep(t) + s.BufferSize / 16 + 1);
    const std::uint32_t residentBytes = std::uint32_t{residentSize} * 16;
    p.WriteLine("");
    p.WriteLine("Going resident, using " + std::to_string(residentBytes) + " bytes");
    tsr::StayResident(t, residentSize, 0);
    // Reached only if StayResident returns.
    p.WriteLine("Unable to install KORVAND.");
    p.Halt(0);
}

}  // namespace

// On failure number is left as it was, so a caller can keep its default.
bool ParseWord(std::string_view text, std::uint16_t& number) {
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ') ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    const bool hex = i < text.size() && text[i] == '$';
    if (hex) ++i;
    // The limit applies to the digits before the sign, so -2147483648 is refused. Testing it after
    // each digit also keeps the 64-bit value from overflowing.
    const std::uint64_t limit = hex ? 0xFFFFFFFFull : 2147483647ull;
    std::uint64_t value = 0;
    std::size_t digits = 0;
    for (; i < text.size(); ++i, ++digits) {
        const int d = hex ? HexDigit(text[i]) : (std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0' : -1);
        if (d < 0) return false;
        value = value * (hex ? 16 : 10) + static_cast<std::uint64_t>(d);
        if (value > limit) return false;
    }
    // Refuses an empty text and a sign or $ with no digits after it.
    if (digits == 0) return false;
    const std::uint32_t word = static_cast<std::uint32_t>(value);
    // Keeps the low 16 bits: 65537 gives 1, and -1 gives 65535.
    number = static_cast<std::uint16_t>(negative ? 0u - word : word);
    return true;
}

bool SetUpSpooler(SpoolerState& s) {
    const std::vector<std::string> args = s.process.Arguments();
    // An argument that is not a number leaves BufferSize unchanged, while 65537 becomes 1 and is
    // refused below.
    if (std::uint16_t size = 0; !args.empty() && ParseWord(args[0], size)) s.BufferSize = size;
    // Fewer than two bytes leave no room to hold anything before a flush.
    if (s.BufferSize < MinBufferSize) return false;
    s.FlushThreshold = s.BufferSize / 2;
    s.NextSlot = 1;

    const FarPtr here = s.m.StackTop();
    // The flush stack starts 2048 bytes below the toggle's, which leaves the toggle that much room
    // before the two meet.
    const FarPtr flushStack = pc::MakeFar(pc::SegmentOf(here), static_cast<std::uint16_t>(pc::OffsetOf(here) - PopupStackBytes));
    const FarPtr toggle = tsr::BindPopupRoutine(s.tsr, [&s](FarPtr) { TogglePopup(s); });
    const FarPtr flush = tsr::BindPopupRoutine(s.tsr, [&s](FarPtr) { BackgroundFlush(s); });
    const FarPtr capture = s.process.BindRoutine([&s](pc::Machine&) { CapturePrinterCall(s); });
    // Each step runs only if the one before succeeded, so the printer interrupt is hooked last,
    // once both pop-ups are defined.
    return tsr::DefinePopup(s.tsr, ToggleHotKey, toggle, here, 1) &&
           tsr::DefinePopupProc(s.tsr, s.FlushPopup, flush, flushStack) &&
           tsr::InitVector(s.tsr, 0x17, PrinterSlot, capture);
}

void TogglePopup(SpoolerState& s) {
    // Allocated at the first toggle and kept for later ones.
    if (s.SpoolBuffer == pc::Nil) s.SpoolBuffer = s.process.GetMem(s.BufferSize);
    s.SpoolingOn = s.SpoolingOn ? 0 : 1;
    if (s.SpoolingOn) {
        // Character 7 is the bell: switching on beeps, while switching off flushes the buffer
        // instead.
        s.process.WriteText("\x07");
    } else {
        FlushBuffer(s);
    }
}

const pc::ProgramImage& KorvandImage() {
    // Built at the first call; later calls return the same object.
    static const pc::ProgramImage image{
        .name = "KORVAND", .codeBytes = 2048, .dataBytes = 512, .stackBytes = 8192, .main = KorvandMain};
    return image;
}

}  // namespace korvand
