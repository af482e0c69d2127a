#pragma once
// A simulated PC whose drive C: is a scratch directory, with the ways a
// test of the spooler prints, toggles and looks at the spool file there.
#include <functional>
#include <string>

#include "korvand/installation.h"
#include "platform/pc/testing/scenario.h"

namespace korvand_test {

// A fresh host directory made the current one for the object's life.
class ScratchDirectory {
public:
    ScratchDirectory();
    ~ScratchDirectory();
    ScratchDirectory(const ScratchDirectory&) = delete;
    ScratchDirectory& operator=(const ScratchDirectory&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
    std::string previous_;
};

bool HostFileExists(const std::string& path);
// The file's bytes; empty when it does not exist.
std::string ReadHostFile(const std::string& path);
void WriteHostFile(const std::string& path, const std::string& bytes);
// Bytes that no pattern of a test repeats by chance.
std::string RandomBytes(std::size_t count, unsigned seed);

struct KorvandPc {
    ScratchDirectory dir;  // first: the PC's drive C: is the directory current when it boots
    pc::testing::Scenario s;

    pc::ProgramExit Install(const std::string& tail = "") { return s.Run(korvand::KorvandImage(), tail); }
    // The resident copy's spooler, looked at from outside; throws when none is resident.
    korvand::SpoolerState& Spooler();
    // Runs the body as the foreground program.
    void Foreground(const std::function<void(pc::Process&)>& body) { s.RunProgram("FG", body); }
    // Alt+Tab pressed, and the ticks the toggle needs to run.
    void AltTab();
    // One BIOS printer call per byte, with no time passing between them.
    void PrintThroughBios(const std::string& bytes);
    // The bytes sent to the PRN device in one DOS write; gives the count
    // DOS reports written, 0 when PRN cannot be opened.
    std::uint16_t WriteToPrn(pc::Process& p, const std::string& bytes);
    std::string SpoolFile() const { return ReadHostFile("SPOOL01.TMP"); }
};

}  // namespace korvand_test
