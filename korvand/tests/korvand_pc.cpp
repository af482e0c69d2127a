/*
 * Gives the spooler's tests a disposable host directory, plain file helpers, and a simulated PC to
 * drive. The PC's files land in the scratch directory because it is the process's current
 * directory, so two such objects must be nested, not interleaved. Bytes can be printed through the
 * BIOS or through DOS, and the results are read back from the host files or from the resident
 * copy's state.
 */
#include "korvand/tests/korvand_pc.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "platform/keys/keys.h"

namespace korvand_test {

ScratchDirectory::ScratchDirectory() {
    // mkdtemp writes the chosen name over the X's, so this must be a writable array.
    char pattern[] = "/tmp/kXXXXXX";  // a valid 8.3 name, stable under parallel runs
    if (mkdtemp(pattern) == nullptr) throw std::runtime_error("no scratch directory");
    path_ = pattern;
    previous_ = std::filesystem::current_path().string();
    std::filesystem::current_path(path_);
}

// Steps out of the directory before deleting it. The error_code overloads keep a failed cleanup
// from throwing out of a destructor.
ScratchDirectory::~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::current_path(previous_, ignored);
    std::filesystem::remove_all(path_, ignored);
}

bool HostFileExists(const std::string& path) { return std::filesystem::exists(path); }

std::string ReadHostFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteHostFile(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

std::string RandomBytes(std::size_t count, unsigned seed) {
    std::mt19937 random(seed);
    std::string bytes(count, '\0');
    // Keeps the low 8 bits of each draw; the same seed gives the same bytes on every run.
    for (char& b : bytes) b = static_cast<char>(random());
    return bytes;
}

// Goes from the module's record to its segment, to the process owning that segment, to the state
// that process kept. A miss at any step ends in the one throw.
korvand::SpoolerState& KorvandPc::Spooler() {
    const pc::FarPtr rec = tsr::FindModule(s.m, korvand::ModuleName);
    pc::Process* owner = rec == pc::Nil ? nullptr : s.dos->ProcessOwning(pc::SegmentOf(rec));
    korvand::SpoolerState* spooler = owner != nullptr ? owner->Kept<korvand::SpoolerState>() : nullptr;
    if (spooler == nullptr) throw std::runtime_error("no resident spooler");
    return *spooler;
}

void KorvandPc::AltTab() {
    s.Press(keys::ScanTab, keys::ShiftAlt);
    s.Ticks(4);
}

void KorvandPc::PrintThroughBios(const std::string& bytes) {
    // Going through uint8_t keeps a byte such as 0x82 from being sign-extended where char is
    // signed.
    for (const char c : bytes) pc::CallService(s.m, 0x17, {.ax = pc::WithAh(0x00, static_cast<std::uint8_t>(c))});
}

std::uint16_t KorvandPc::WriteToPrn(pc::Process& p, const std::string& bytes) {
    // DOS takes a 16-bit count, so bytes may hold at most 65535.
    const auto count = static_cast<std::uint16_t>(bytes.size());
    const pc::FarPtr data = p.GetMem(count);
    for (std::uint16_t i = 0; i < count; ++i)
        s.m.memory.SetByte(pc::FarAdd(data, i), static_cast<std::uint8_t>(bytes[i]));
    std::uint16_t handle = 0;
    std::uint16_t written = 0;
    if (p.OpenFile("PRN", handle)) {
        written = p.WriteFile(handle, data, count);
        p.CloseFile(handle);
    }
    p.FreeMem(data, count);
    return written;
}

}  // namespace korvand_test
