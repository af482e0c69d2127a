// The real korvand program with its keys from a pipe: what reaches the
// printer and the spool file in each state, large files, the transcript,
// the end of input, and a printer command of the user's.
#include <gtest/gtest.h>

#include <filesystem>

#include "korvand/tests/korvand_pc.h"
#include "testing/program_run.h"

namespace {

using korvand_test::HostFileExists;
using korvand_test::RandomBytes;
using korvand_test::ReadHostFile;
using korvand_test::ScratchDirectory;
using korvand_test::WriteHostFile;

constexpr char AltTab[] = "\033\t";

class KorvandSession : public ::testing::Test {
protected:
    testing_support::ProgramResult Run(const std::string& input, std::vector<std::string> args = {},
                                       std::vector<std::string> environment = {"KORVAND_PRINTER"},
                                       long fileSizeLimit = 0) {
        return testing_support::RunProgram({.program = "korvand",
                                            .args = std::move(args),
                                            .directory = dir_.path(),
                                            .input = input,
                                            .fileSizeLimit = fileSizeLimit,
                                            .environment = std::move(environment)});
    }
    std::string File(const std::string& name) const { return ReadHostFile(dir_.path() + "/" + name); }
    bool Exists(const std::string& name) const { return HostFileExists(dir_.path() + "/" + name); }
    void Put(const std::string& name, const std::string& bytes) const {
        WriteHostFile(dir_.path() + "/" + name, bytes);
    }

    ScratchDirectory dir_;
};

TEST_F(KorvandSession, PrinterAndSpoolFileHoldWhatWasPrintedInEachState) {
    const std::string a = "printed with spooling off\r\n", b = RandomBytes(5000, 10), c = "off again\r\n";
    Put("A.TXT", a);
    Put("B.BIN", b);
    Put("C.TXT", c);
    const std::string input =
        std::string("COPY A.TXT PRN\n") + AltTab + "COPY B.BIN PRN\n" + AltTab + "COPY C.TXT PRN\nEXIT\n";
    for (int run = 1; run <= 2; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        const auto result = Run(input, {"4096"});
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.errors, "");
    }
    // The second run appended to both files of the first.
    EXPECT_EQ(File("PRINTER.OUT"), a + c + a + c);
    EXPECT_EQ(File("SPOOL01.TMP"), b + b);
}

struct LargeCase {
    const char* name;
    std::size_t bytes;
    std::vector<std::string> args;
};

TEST_F(KorvandSession, AFileMuchLargerThanTheBufferIsSpooledWholeAndOnce) {
    const LargeCase cases[] = {
        {"300 KB with a 4096-byte buffer", 300 * 1024, {"4096"}},
        {"2 MiB with the default buffer", 2u << 20, {}},
    };
    for (const LargeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string big = RandomBytes(c.bytes, 11);
        Put("BIG.BIN", big);
        std::filesystem::remove(dir_.path() + "/SPOOL01.TMP");
        const auto result = Run(std::string(AltTab) + "COPY BIG.BIN PRN\n" + AltTab + "EXIT\n", c.args);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.errors, "");
        const std::string spooled = File("SPOOL01.TMP");
        EXPECT_EQ(spooled.size(), big.size());
        EXPECT_TRUE(spooled == big) << "the spool file differs from what was printed";
        EXPECT_FALSE(Exists("PRINTER.OUT"));
    }
}

TEST_F(KorvandSession, ASpoolFileThatStopsGrowingKeepsTheRestInTheBufferAndThePrinterGetsWhatFollows) {
    const std::string big = RandomBytes(150 * 1024, 13);
    Put("BIG.BIN", big);
    constexpr long Limit = 100000;  // bytes a file may grow to, as on a disk that fills up
    const auto result =
        Run(std::string(AltTab) + "COPY BIG.BIN PRN\n" + AltTab + "EXIT\n", {"4096"}, {"KORVAND_PRINTER"}, Limit);
    EXPECT_EQ(result.exitCode, 1) << "bytes were lost";
    EXPECT_TRUE(File("SPOOL01.TMP") == big.substr(0, Limit));
    // The buffer still holds the 4096 bytes after them; the session says so at its end.
    EXPECT_TRUE(File("PRINTER.OUT") == big.substr(Limit + 4096));
    EXPECT_EQ(result.errors, "korvand: 4096 spooled bytes could not be written to the spool file\n");
}

TEST_F(KorvandSession, TranscriptOfAShortSession) {
    Put("A.TXT", "hello\r\n");
    const auto result = Run(std::string("copy a.txt prn\n") + AltTab +
                                "COPY A.TXT PRN\nKORVAND\nTYPE A.TXT\nTYPE NONE.TXT\n" + AltTab + "EXIT\n",
                            {"4096"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output,
              "KORVAND .8 installed, press <Alt><Tab> to toggle spooler on/off\r\n"
              "Spool file name: SPOOL01.TMP\r\n"
              "Using 4096 byte spool buffer in RAM\r\n"
              "\r\n"
              "Going resident, using 15392 bytes\r\n"
              "\r\nC:\\>copy a.txt prn\r\n"
              "        1 File(s) copied\r\n"
              "\r\nC:\\>\aCOPY A.TXT PRN\r\n"
              "        1 File(s) copied\r\n"
              "\r\nC:\\>KORVAND\r\n"
              "KORVAND already installed.\r\n"
              "\r\nC:\\>TYPE A.TXT\r\n"
              "hello\r\n"
              "\r\nC:\\>TYPE NONE.TXT\r\n"
              "File not found - NONE.TXT\r\n"
              "\r\nC:\\>EXIT\r\n");
    EXPECT_EQ(File("PRINTER.OUT"), "hello\r\n");
    EXPECT_EQ(File("SPOOL01.TMP"), "hello\r\n");
}

TEST_F(KorvandSession, TheEndOfInputWritesOutWhatTheBufferHolds) {
    const std::string text = "still in the buffer\r\n";
    Put("A.TXT", text);
    const auto result = Run(std::string(AltTab) + "COPY A.TXT PRN\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(File("SPOOL01.TMP"), text);
    // The end of input reaches the prompt as Ctrl+Z, shown as DOS shows it.
    const std::string end = "\r\nC:\\>^Z\r\n";
    EXPECT_EQ(result.output.substr(result.output.size() - end.size()), end);
}

TEST_F(KorvandSession, AControlCharacterTypedIsShownWithACaretAndRubbedOutWhole) {
    Put("A.TXT", "hello\r\n");
    const auto result = Run("TYPE A.TXT\x01\x7f\nEXIT\n");
    EXPECT_NE(result.output.find("C:\\>TYPE A.TXT^A\b \b\b \b\r\nhello\r\n"), std::string::npos) << result.output;
}

TEST_F(KorvandSession, APrinterCommandReceivesThePrintedBytes) {
    const std::string text = RandomBytes(3000, 12);
    Put("A.BIN", text);
    const auto result = Run("COPY A.BIN PRN\nEXIT\n", {}, {"KORVAND_PRINTER=cat > JOB.OUT"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_TRUE(File("JOB.OUT") == text);
    EXPECT_FALSE(Exists("PRINTER.OUT"));
}

TEST_F(KorvandSession, WithoutASpoolerThePrinterGetsEverything) {
    Put("A.TXT", "straight to paper\r\n");
    const auto result = Run(std::string(AltTab) + "COPY A.TXT PRN\nEXIT\n", {"1"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output.substr(0, 28), "Unable to install KORVAND.\r\n");
    EXPECT_EQ(File("PRINTER.OUT"), "straight to paper\r\n");
    EXPECT_FALSE(Exists("SPOOL01.TMP"));
}

}  // namespace
