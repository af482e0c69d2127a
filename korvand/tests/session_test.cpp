// The real korvand program with its keys from a pipe: what reaches the
// printer and the spool file in each state, large files, the transcript,
// the end of input, and a printer command of the user's.
#include <fcntl.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <sys/fanotify.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <thread>

#include "korvand/tests/korvand_pc.h"
#include "testing/ctype_locale.h"
#include "testing/program_run.h"
#include "testing/scratch_dir.h"

namespace {

using korvand_test::HostFileExists;
using korvand_test::RandomBytes;
using korvand_test::ReadHostFile;
using korvand_test::ScratchDirectory;
using korvand_test::WriteHostFile;

constexpr char AltTab[] = "\033\t";

// Lets the first reads of a host file through and denies every later one, as
// a disk that fails part-way through would: a fanotify permission mark,
// which needs the right to administer the system.
class ReadsDeniedAfter {
public:
    ReadsDeniedAfter(const std::string& path, int allowed) {
        fd_ = fanotify_init(FAN_CLASS_CONTENT | FAN_CLOEXEC | FAN_NONBLOCK, O_RDONLY);
        if (fd_ >= 0 && fanotify_mark(fd_, FAN_MARK_ADD, FAN_ACCESS_PERM, AT_FDCWD, path.c_str()) != 0) {
            close(fd_);
            fd_ = -1;
        }
        if (fd_ >= 0) answerer_ = std::thread([this, allowed] { Answer(allowed); });
    }
    ~ReadsDeniedAfter() {
        stop_ = true;
        if (answerer_.joinable()) answerer_.join();
        if (fd_ >= 0) close(fd_);
    }
    ReadsDeniedAfter(const ReadsDeniedAfter&) = delete;
    ReadsDeniedAfter& operator=(const ReadsDeniedAfter&) = delete;
    bool Marked() const { return fd_ >= 0; }

private:
    void Answer(int allowed) {
        while (!stop_) {
            pollfd ready{.fd = fd_, .events = POLLIN, .revents = 0};
            if (poll(&ready, 1, 50) <= 0) continue;
            alignas(fanotify_event_metadata) char events[4096];
            ssize_t length = read(fd_, events, sizeof events);
            for (auto* event = reinterpret_cast<fanotify_event_metadata*>(events);
                 length > 0 && FAN_EVENT_OK(event, length); event = FAN_EVENT_NEXT(event, length)) {
                const fanotify_response answer{
                    .fd = event->fd, .response = allowed-- > 0 ? std::uint32_t{FAN_ALLOW} : std::uint32_t{FAN_DENY}};
                (void)!write(fd_, &answer, sizeof answer);
                close(event->fd);
            }
        }
    }

    int fd_ = -1;
    std::atomic<bool> stop_ = false;
    std::thread answerer_;
};

class KorvandSession : public ::testing::Test {
protected:
    // A run of korvand in the scratch directory, the printer's variables
    // removed before those given are set; a run that hangs is killed.
    testing_support::ProgramRun Session(const std::string& input,
                                        const std::vector<std::string>& environment = {}) const {
        std::vector<std::string> variables{"KORVAND_PRINTER", "KORVAND_PRINTER_IDLE"};
        variables.insert(variables.end(), environment.begin(), environment.end());
        return {.program = "korvand",
                .args = {},
                .directory = dir_.path(),
                .input = input,
                .fileSizeLimit = 0,
                .environment = variables,
                .timeLimit = 60};
    }
    testing_support::ProgramResult Run(const std::string& input, std::vector<std::string> args = {},
                                       const std::vector<std::string>& environment = {}, long fileSizeLimit = 0) {
        testing_support::ProgramRun run = Session(input, environment);
        run.args = std::move(args);
        run.fileSizeLimit = fileSizeLimit;
        return testing_support::RunProgram(run);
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
    // The limit comes with SIGXFSZ at its default, as a shell's ulimit -f leaves it, which would end the session.
    testing_support::ProgramRun run = Session(std::string(AltTab) + "COPY BIG.BIN PRN\n" + AltTab + "EXIT\n");
    run.args = {"4096"};
    run.fileSizeLimit = Limit;
    const auto result = testing_support::RunProgram(run);
    EXPECT_EQ(result.exitCode, 1) << "bytes were lost";
    EXPECT_TRUE(File("SPOOL01.TMP") == big.substr(0, Limit));
    // The buffer still holds the 4096 bytes after them; the session says so at its end.
    EXPECT_TRUE(File("PRINTER.OUT") == big.substr(Limit + 4096));
    EXPECT_EQ(result.errors, "korvand: 4096 spooled bytes could not be written to the spool file\n");
}

TEST_F(KorvandSession, ASpoolFileLargerThanADosFileCanBeKeepsItsBytesAndTheBufferKeepsOurs) {
    Put("A.TXT", "ten bytes!");
    const std::string spool = dir_.path() + "/SPOOL01.TMP";
    constexpr off_t Size = (off_t{1} << 32) + 100;  // sparse: 4 GiB and 100 bytes, all zero
    Put("SPOOL01.TMP", "");
    ASSERT_EQ(truncate(spool.c_str(), Size), 0);
    const auto result = Run(std::string(AltTab) + "COPY A.TXT PRN\n" + AltTab + "EXIT\n");
    EXPECT_EQ(result.exitCode, 1);
    EXPECT_EQ(result.errors, "korvand: 10 spooled bytes could not be written to the spool file\n");
    EXPECT_EQ(std::filesystem::file_size(spool), static_cast<std::uintmax_t>(Size));
    // Not at the file's size modulo 2^32 either.
    const int fd = open(spool.c_str(), O_RDONLY);
    ASSERT_GE(fd, 0);
    char at100[10] = {1};
    EXPECT_EQ(pread(fd, at100, sizeof at100, 100), 10);
    close(fd);
    EXPECT_EQ(std::string(at100, sizeof at100), std::string(10, '\0'));
}

// Under limits of the address space from too small for the simulated PC to
// ample, a session spools its bytes, or says there is not enough memory:
// never another end, and
// the spool file holds the bytes from the start, as many as were spooled.
TEST_F(KorvandSession, AnAddressSpaceTooSmallEndsTheSessionWithAReasonAndItsOwnCode) {
    if (testing_support::AddressSanitizerBuild) GTEST_SKIP() << "its shadow memory needs more address space";
    const std::string text = RandomBytes(3000, 15);
    Put("A.BIN", text);
    int refused = 0;
    // Fine steps, to meet limits that the host reaches only within the session.
    int runs = 0;
    for (long kibibytes = 6 << 10; kibibytes <= 32 << 10; kibibytes += 128, ++runs) {
        SCOPED_TRACE(std::to_string(kibibytes) + " KiB of address space");
        std::filesystem::remove(dir_.path() + "/SPOOL01.TMP");
        testing_support::ProgramRun run = Session(std::string(AltTab) + "COPY A.BIN PRN\nEXIT\n");
        run.addressSpaceLimit = kibibytes << 10;
        const auto result = testing_support::RunProgram(run);
        const std::string spooled = Exists("SPOOL01.TMP") ? File("SPOOL01.TMP") : "";
        if (result.exitCode == 0) {
            EXPECT_TRUE(spooled == text);
            continue;
        }
        ++refused;
        // Before the session or within it: never the simulated programs' stop for a full heap.
        EXPECT_EQ(result.exitCode, 71) << result.output;
        EXPECT_EQ(result.errors, "korvand: the host has not enough memory for the simulated PC\n");
        EXPECT_TRUE(text.starts_with(spooled));
    }
    EXPECT_GT(refused, 0) << "no limit was too small";
    EXPECT_LT(refused, runs) << "no limit was enough";
}

// A command that finds no memory after a print was spooled: the spooled bytes
// reach the spool file before the session ends, or the session counts them.
TEST_F(KorvandSession, MemoryThatRunsOutAfterAPrintWasSpooledLosesNoneOfItsBytesUnsaid) {
    if (testing_support::AddressSanitizerBuild) GTEST_SKIP() << "its shadow memory needs more address space";
    const std::string text = RandomBytes(3000, 24);
    Put("A.BIN", text);
    // Long names, which DIR lists with their 8.3 forms: much more memory than the copy needs.
    for (int i = 0; i < 3000; ++i) Put("a rather long file name, number " + std::to_string(i) + ".text", "");
    Put("SPOOL01.TMP", "");
    // The listing of a directory is kept for the spool file's lookups once the directory is not new.
    std::this_thread::sleep_for(std::chrono::milliseconds(2100));
    const std::string noMemory = "korvand: the host has not enough memory for the simulated PC\n";
    int writtenOut = 0;
    for (long kibibytes = 6 << 10; kibibytes <= 32 << 10; kibibytes += 128) {
        SCOPED_TRACE(std::to_string(kibibytes) + " KiB of address space");
        std::filesystem::resize_file(dir_.path() + "/SPOOL01.TMP", 0);
        testing_support::ProgramRun run = Session(std::string(AltTab) + "COPY A.BIN PRN\nDIR\nEXIT\n");
        run.addressSpaceLimit = kibibytes << 10;
        const auto result = testing_support::RunProgram(run);
        const std::string spooled = File("SPOOL01.TMP");
        if (result.exitCode == 0) {
            EXPECT_TRUE(spooled == text);
            continue;
        }
        EXPECT_EQ(result.exitCode, 71);
        if (result.output.find("COPY A.BIN PRN\r\n        1 File(s) copied\r\n") == std::string::npos) {
            EXPECT_EQ(result.errors, noMemory);
        } else if (spooled.empty()) {
            EXPECT_EQ(result.errors, "korvand: 3000 spooled bytes could not be written to the spool file\n" + noMemory);
        } else {
            EXPECT_TRUE(spooled == text);
            EXPECT_EQ(result.errors, noMemory);
            ++writtenOut;
        }
    }
    EXPECT_GT(writtenOut, 0) << "no limit fell between what the copy needs and what DIR needs";
}

// Under limits of descriptors from too few to open PRINTER.OUT to enough, a
// print larger than the session holds reaches the file, or the job fails at
// once and counts what it did not deliver: the printer is never busy for good.
TEST_F(KorvandSession, APrintWithTooFewDescriptorsIsDeliveredOrCountedNeverWaitedForForever) {
    const std::string text = RandomBytes(40000, 25);
    Put("A.BIN", text);
    const std::regex failed(
        "korvand: cannot (open|write to) PRINTER.OUT: Too many open files: ([0-9]+) printed "
        "bytes not delivered\n");
    int delivered = 0, refused = 0;
    // The sanitizers' run-time needs a descriptor of its own to check memory.
    const long fewest = testing_support::AddressSanitizerBuild ? 5 : 4;
    for (long descriptors = fewest; descriptors <= 12; ++descriptors) {
        SCOPED_TRACE(std::to_string(descriptors) + " descriptors");
        std::filesystem::remove(dir_.path() + "/PRINTER.OUT");
        testing_support::ProgramRun run = Session("COPY A.BIN PRN\nEXIT\n");
        run.openFileLimit = descriptors;
        run.timeLimit = 15;
        const auto result = testing_support::RunProgram(run);
        const std::string printed = Exists("PRINTER.OUT") ? File("PRINTER.OUT") : "";
        if (result.exitCode == 0) {
            EXPECT_TRUE(printed == text);
            ++delivered;
            continue;
        }
        ASSERT_EQ(result.exitCode, 1) << result.errors;
        std::smatch said;
        ASSERT_TRUE(std::regex_match(result.errors, said, failed)) << result.errors;
        EXPECT_TRUE(text.starts_with(printed));
        EXPECT_EQ(printed.size() + std::stoul(said[2]), text.size());
        ++refused;
    }
    EXPECT_GT(refused, 0) << "no limit was too small";
    EXPECT_GT(delivered, 0) << "no limit was enough";
}

TEST_F(KorvandSession, AStandardOutputWhoseReaderWentAwayEndsNothing) {
    const std::string text = RandomBytes(100 * 1024, 14);
    Put("A.BIN", text);
    // More than a pipe holds is typed to the closed output before the spooled copy.
    testing_support::ProgramRun run =
        Session("TYPE A.BIN\nCOPY A.BIN PRN\n" + std::string(AltTab) + "COPY A.BIN PRN\n");
    run.args = {"4096"};
    run.outputClosed = true;
    const auto result = testing_support::RunProgram(run);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errors, "");
    EXPECT_TRUE(File("PRINTER.OUT") == text);
    EXPECT_TRUE(File("SPOOL01.TMP") == text) << "the buffer was not written out at the end";
}

// Bytes drawn from the letters first..last only, so each session's bytes can be told apart.
std::string RandomLetters(std::size_t count, char first, char last, unsigned seed) {
    std::string letters = RandomBytes(count, seed);
    for (char& c : letters) c = static_cast<char>(first + static_cast<unsigned char>(c) % (last - first + 1));
    return letters;
}

std::string OnlyLetters(const std::string& bytes, char first, char last) {
    std::string kept;
    for (const char c : bytes) {
        if (c >= first && c <= last) kept += c;
    }
    return kept;
}

TEST_F(KorvandSession, TwoSessionsInOneDirectoryAppendWholeFlushesToBothFiles) {
    struct Writer {
        const char* file;
        char first, last;
        std::string bytes;
        testing_support::ProgramResult result;
    };
    Writer sessions[] = {{"A.TXT", 'a', 'm', {}, {}}, {"B.TXT", 'n', 'z', {}, {}}};
    for (Writer& session : sessions) {
        session.bytes = RandomLetters(2u << 20, session.first, session.last, session.first);
        Put(session.file, session.bytes);
    }
    // Each prints its file with spooling off, then spools it through a small buffer: many flushes each.
    std::vector<std::thread> running;
    for (Writer& session : sessions) {
        const std::string copy = std::string("COPY ") + session.file + " PRN\n";
        running.emplace_back(
            [this, &session, copy] { session.result = Run(copy + AltTab + copy + AltTab + "EXIT\n", {"2048"}); });
    }
    for (std::thread& t : running) t.join();
    for (const char* name : {"SPOOL01.TMP", "PRINTER.OUT"}) {
        SCOPED_TRACE(name);
        const std::string written = File(name);
        EXPECT_EQ(written.size(), 4u << 20) << "bytes were lost or written over";
        for (const Writer& session : sessions) {
            EXPECT_EQ(session.result.exitCode, 0);
            EXPECT_TRUE(OnlyLetters(written, session.first, session.last) == session.bytes)
                << session.file << "'s bytes are not all there in order";
        }
    }
}

TEST_F(KorvandSession, DeviceNamesInAnyCaseWithOrWithoutAColonAreDevicesNeverHostFiles) {
    Put("A.TXT", "to the printer\r\n");
    struct Case {
        const char* target;
        bool printed;
        const char* said;  // after the command's line
    };
    const Case cases[] = {
        {"PRN:", true, "        1 File(s) copied\r\n"},
        {"prn", true, "        1 File(s) copied\r\n"},
        {"Lpt1:", true, "        1 File(s) copied\r\n"},
        {"NUL:", false, "        1 File(s) copied\r\n"},
        {"AUX", false, "Write fault error writing AUX\r\n        0 File(s) copied\r\n"},
        {"com1:", false, "Write fault error writing COM1:\r\n        0 File(s) copied\r\n"},
        {"LPT2", false, "Write fault error writing LPT2\r\n        0 File(s) copied\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        std::filesystem::remove(dir_.path() + "/PRINTER.OUT");
        const std::string command = std::string("COPY A.TXT ") + c.target;
        const auto result = Run(command + "\nEXIT\n");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_NE(result.output.find(command + "\r\n" + c.said + "\r\nC:\\>"), std::string::npos) << result.output;
        EXPECT_EQ(File("PRINTER.OUT"), c.printed ? "to the printer\r\n" : "");
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            const std::string name = entry.path().filename();
            EXPECT_TRUE(name == "A.TXT" || name == "PRINTER.OUT") << "a host file " << name;
        }
    }
}

TEST_F(KorvandSession, ACopyThatCannotWriteEveryByteLeavesNoPartOfItsTarget) {
    Put("BIG.BIN", RandomBytes(300 * 1024, 16));
    Put("B.BIN", "the old contents");
    Put("A.TXT", "a line\r\n");
    const auto result = Run("COPY BIG.BIN B.BIN\nCOPY A.TXT C.TXT\nEXIT\n", {}, {}, 100 * 1024);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("Write fault error writing B.BIN\r\n        0 File(s) copied\r\n"), std::string::npos)
        << result.output;
    EXPECT_FALSE(Exists("B.BIN"));
    // The session goes on, and a copy that fits is made whole.
    EXPECT_EQ(File("C.TXT"), "a line\r\n");
}

TEST_F(KorvandSession, ACopyThatCannotWriteEveryByteThroughALinkRemovesTheFileItWroteNeverTheLink) {
    Put("BIG.BIN", RandomBytes(300 * 1024, 17));
    std::filesystem::create_directory(dir_.path() + "/SUB");
    Put("SUB/OTHER.TXT", "the old contents");
    std::filesystem::create_symlink("SUB/OTHER.TXT", dir_.path() + "/LINK.TXT");
    // A link that leads off drive C:, to a file of another directory.
    const testing_support::ScratchDir elsewhere;
    elsewhere.WriteText("OUT.TXT", "outside");
    std::filesystem::create_symlink(elsewhere / "OUT.TXT", dir_.path() + "/OUTLINK.TXT");
    const auto result = Run("COPY BIG.BIN LINK.TXT\nCOPY BIG.BIN OUTLINK.TXT\nEXIT\n", {}, {}, 100 * 1024);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("Write fault error writing LINK.TXT\r\n        0 File(s) copied\r\n"),
              std::string::npos)
        << result.output;
    EXPECT_FALSE(Exists("SUB/OTHER.TXT"));
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.path() + "/LINK.TXT"));
    // Off drive C: the file has no DOS name to remove it by: the link and its file stay.
    EXPECT_NE(result.output.find("Write fault error writing OUTLINK.TXT\r\n        0 File(s) copied\r\n"),
              std::string::npos)
        << result.output;
    EXPECT_TRUE(std::filesystem::is_symlink(dir_.path() + "/OUTLINK.TXT"));
    EXPECT_TRUE(elsewhere.Exists("OUT.TXT"));
}

TEST_F(KorvandSession, AFileIsNeverCopiedOntoItself) {
    const std::string text = "kept as it was\r\n";
    Put("A.TXT", text);
    std::filesystem::create_symlink("A.TXT", dir_.path() + "/LINK.TXT");
    std::filesystem::create_hard_link(dir_.path() + "/A.TXT", dir_.path() + "/HARD.TXT");
    for (const char* names : {"A.TXT a.txt", ".\\A.TXT A.TXT", "C:\\A.TXT a.txt", "a.txt C:\\.\\A.TXT",
                              "LINK.TXT A.TXT", "A.TXT link.txt", "A.TXT HARD.TXT", "hard.txt LINK.TXT"}) {
        SCOPED_TRACE(names);
        const auto result = Run(std::string("COPY ") + names + "\nEXIT\n");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_NE(result.output.find("\r\nFile cannot be copied onto itself\r\n        0 File(s) copied\r\n"),
                  std::string::npos)
            << result.output;
        EXPECT_EQ(File("A.TXT"), text);
    }
}

TEST_F(KorvandSession, AFileTheHostFailsToReadIsAReadFaultForCopyAndTypeAndLeavesNoTarget) {
    // A file of the kernel's whose every read fails: a link to it stands on drive C:.
    const std::string failing = "/sys/class/net/lo/speed";
    const int fd = open(failing.c_str(), O_RDONLY);
    char byte = 0;
    const bool fails = fd >= 0 && read(fd, &byte, 1) < 0;
    if (fd >= 0) close(fd);
    if (!fails) GTEST_SKIP() << failing << " reads on this host";
    std::filesystem::create_symlink(failing, dir_.path() + "/SPEED.TXT");
    Put("B.TXT", "the old contents");
    Put("A.TXT", "a line\r\n");
    const auto result = Run("COPY SPEED.TXT B.TXT\nTYPE speed.txt\nCOPY A.TXT C.TXT\nEXIT\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("C:\\>COPY SPEED.TXT B.TXT\r\nRead fault error reading SPEED.TXT\r\n"
                                 "        0 File(s) copied\r\n"),
              std::string::npos)
        << result.output;
    EXPECT_FALSE(Exists("B.TXT"));
    EXPECT_NE(result.output.find("C:\\>TYPE speed.txt\r\nRead fault error reading SPEED.TXT\r\n\r\nC:\\>"),
              std::string::npos)
        << result.output;
    EXPECT_EQ(File("C.TXT"), "a line\r\n");
}

// A host file larger than a DOS file can be has no size a copy could take:
// the copy makes nothing and prints nothing, rather than a short or empty
// target reported as copied.
TEST_F(KorvandSession, ACopyOfAFileLargerThanADosFileCanBeIsAReadFaultAndMakesNothing) {
    Put("HUGE.DAT", "");
    ASSERT_EQ(truncate((dir_.path() + "/HUGE.DAT").c_str(), off_t{5} << 30), 0);  // sparse
    const auto result = Run("COPY HUGE.DAT X.DAT\nCOPY huge.dat PRN\nEXIT\n");
    EXPECT_EQ(result.exitCode, 0);
    for (const char* command : {"COPY HUGE.DAT X.DAT", "COPY huge.dat PRN"}) {
        EXPECT_NE(result.output.find(std::string("C:\\>") + command +
                                     "\r\nRead fault error reading HUGE.DAT\r\n        0 File(s) copied\r\n"),
                  std::string::npos)
            << result.output;
    }
    EXPECT_FALSE(Exists("X.DAT"));
    EXPECT_FALSE(Exists("PRINTER.OUT"));
}

TEST_F(KorvandSession, AReadFaultPartWayThroughACopyRemovesThePartWritten) {
    std::string text;
    for (int line = 0; text.size() < 200 * 1024; ++line) text += "line " + std::to_string(line) + "\r\n";
    Put("BIG.TXT", text);
    // Each command has its first read of the file only.
    const auto run = [&](const std::string& command) {
        const ReadsDeniedAfter denied(dir_.path() + "/BIG.TXT", 1);
        if (!denied.Marked()) return std::optional<testing_support::ProgramResult>();
        return std::optional(Run(command + "\nEXIT\n"));
    };
    const auto copied = run("COPY BIG.TXT B.TXT");
    if (!copied) GTEST_SKIP() << "a fanotify permission mark needs CAP_SYS_ADMIN";
    EXPECT_EQ(copied->exitCode, 0);
    EXPECT_NE(copied->output.find("C:\\>COPY BIG.TXT B.TXT\r\nRead fault error reading BIG.TXT\r\n"
                                  "        0 File(s) copied\r\n"),
              std::string::npos)
        << copied->output;
    EXPECT_FALSE(Exists("B.TXT"));
    // TYPE shows what it read, then the fault on a line of its own.
    const auto typed = run("TYPE BIG.TXT");
    const std::string command = "C:\\>TYPE BIG.TXT\r\n";
    const std::size_t from = typed->output.find(command) + command.size();
    const std::size_t fault = typed->output.find("Read fault error reading BIG.TXT\r\n", from);
    ASSERT_NE(fault, std::string::npos) << typed->output;
    std::string shown = typed->output.substr(from, fault - from);
    ASSERT_TRUE(shown.ends_with("\n")) << shown.substr(shown.size() - std::min<std::size_t>(shown.size(), 100));
    if (!text.starts_with(shown)) shown.resize(shown.size() - 2);  // the line end put before the fault
    EXPECT_TRUE(text.starts_with(shown));
    EXPECT_GT(shown.size(), 0U);
    EXPECT_LT(shown.size(), text.size());
}

TEST_F(KorvandSession, ACommandRefusedSaysWhyAndMakesNoFile) {
    Put("A.TXT", "a");
    std::filesystem::create_directory(dir_.path() + "/SUB");
    ASSERT_EQ(mkfifo((dir_.path() + "/PIPE.TXT").c_str(), 0644), 0);
    Put("LOCKED.TXT", "locked");
    std::filesystem::permissions(dir_.path() + "/LOCKED.TXT", std::filesystem::perms::none);
    Put(".hidf", "secret");
    struct Case {
        std::string command;
        std::string said;
    };
    std::vector<Case> cases = {
        {"TYPE SUB", "Access denied - SUB"},
        {"TYPE pipe.txt", "Access denied - PIPE.TXT"},
        {"COPY SUB X.TXT", "Access denied - SUB\r\n        0 File(s) copied"},
        {"TYPE D:A.TXT", "Invalid drive"},
        {"COPY D:\\A.TXT X.TXT", "Invalid drive\r\n        0 File(s) copied"},
        {"COPY A.TXT D:", "Invalid drive\r\n        0 File(s) copied"},
        {"DIR D:", "Invalid drive"},
        {"DIR d:\\*.*", "Invalid drive"},
        {"DIR A.TXT SUB", "Too many parameters"},
        {"TYPE MISSING.TXT", "File not found - MISSING.TXT"},
        {"COPY MISSING.TXT MISSING.TXT", "File not found - MISSING.TXT\r\n        0 File(s) copied"},
        // Three dots are no name of a directory, never the directory itself.
        {"TYPE ...\\A.TXT", "File not found - ...\\A.TXT"},
        {"COPY A.TXT ...", "File creation error - ...\r\n        0 File(s) copied"},
        {"COPY A.TXT SUB\\...\\X.TXT", "File creation error - SUB\\...\\X.TXT\r\n        0 File(s) copied"},
        // A hidden file (a host dot file) is not overwritten by a create.
        {"COPY A.TXT HIDF", "File creation error - HIDF\r\n        0 File(s) copied"},
    };
    // A file its owner may not read, unless the tests run with the right to read every file.
    if (access((dir_.path() + "/LOCKED.TXT").c_str(), R_OK) != 0) {
        cases.push_back({"TYPE LOCKED.TXT", "Access denied - LOCKED.TXT"});
        cases.push_back({"COPY LOCKED.TXT X.TXT", "Access denied - LOCKED.TXT\r\n        0 File(s) copied"});
    }
    std::string input;
    for (const Case& c : cases) input += c.command + "\n";
    const auto result = Run(input + "EXIT\n");
    EXPECT_EQ(result.exitCode, 0);
    for (const Case& c : cases) {
        EXPECT_NE(result.output.find("C:\\>" + c.command + "\r\n" + c.said + "\r\n\r\nC:\\>"), std::string::npos)
            << c.command << "\n"
            << result.output;
    }
    EXPECT_EQ(testing_support::EntryNames(dir_.path()),
              (std::vector<std::string>{".hidf", "A.TXT", "LOCKED.TXT", "PIPE.TXT", "SUB"}));
    EXPECT_EQ(File(".hidf"), "secret");
    EXPECT_EQ(testing_support::EntryNames(dir_.path() + "/SUB"), std::vector<std::string>{});
}

TEST_F(KorvandSession, ACopyToADirectoryMakesTheSourcesNameThere) {
    std::filesystem::create_directories(dir_.path() + "/SUB/DEEP");
    std::filesystem::create_directory(dir_.path() + "/.hidden");  // a hidden directory, HIDDEN
    Put("A.TXT", "a");
    Put("SUB/B.TXT", "b");
    Put("SUB/DEEP/C.TXT", "c");
    const struct {
        const char* command;
        const char* made;  // the host file that holds the copy
        const char* bytes;
    } cases[] = {
        {"COPY A.TXT SUB", "SUB/A.TXT", "a"},       {"COPY a.txt sub\\deep\\", "SUB/DEEP/A.TXT", "a"},
        {"COPY SUB\\B.TXT .", "B.TXT", "b"},        {"COPY SUB/DEEP/C.TXT SUB\\DEEP\\..", "SUB/C.TXT", "c"},
        {"COPY SUB\\DEEP\\C.TXT C:", "C.TXT", "c"}, {"COPY A.TXT HIDDEN", ".hidden/A.TXT", "a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const auto result = Run(std::string(c.command) + "\nEXIT\n");
        EXPECT_NE(result.output.find(std::string(c.command) + "\r\n        1 File(s) copied\r\n"), std::string::npos)
            << result.output;
        EXPECT_EQ(File(c.made), c.bytes);
    }
    // The directory a file is in is no other place for it.
    const auto result = Run("COPY SUB\\B.TXT SUB\nCOPY A.TXT C:\\\nEXIT\n");
    EXPECT_NE(result.output.find("COPY SUB\\B.TXT SUB\r\nFile cannot be copied onto itself\r\n"), std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("COPY A.TXT C:\\\r\nFile cannot be copied onto itself\r\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(File("SUB/B.TXT"), "b");
    EXPECT_EQ(File("A.TXT"), "a");
}

TEST_F(KorvandSession, ADeviceCopiedToItselfIsCopied) {
    const auto result = Run("COPY CON CON\nan echo\n\x1a\nCOPY NUL nul:\nEXIT\n");
    EXPECT_EQ(result.exitCode, 0);
    // The line is shown as it is typed, then as the copy writes it.
    EXPECT_NE(result.output.find("C:\\>COPY CON CON\r\nan echo\r\nan echo\r\n^Z\r\n        1 File(s) copied\r\n"),
              std::string::npos)
        << result.output;
    EXPECT_NE(result.output.find("C:\\>COPY NUL nul:\r\n        1 File(s) copied\r\n"), std::string::npos)
        << result.output;
}

TEST_F(KorvandSession, CommasSemicolonsAndEqualSignsSeparateWordsAsBlanksDo) {
    Put("A.TXT", "hello\r\n");
    const auto result = Run("COPY A.TXT,B.TXT\nTYPE;a.txt\nDIR=*.TXT\nCOPY A.TXT C,D\n,korvand\nEXIT\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("C:\\>COPY A.TXT,B.TXT\r\n        1 File(s) copied\r\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(File("B.TXT"), "hello\r\n");
    EXPECT_NE(result.output.find("C:\\>TYPE;a.txt\r\nhello\r\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("\r\nB        TXT         7 "), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("C:\\>COPY A.TXT C,D\r\nToo many parameters\r\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("C:\\>,korvand\r\nKORVAND already installed.\r\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(testing_support::EntryNames(dir_.path()), (std::vector<std::string>{"A.TXT", "B.TXT"}));
}

TEST_F(KorvandSession, ACopyOfAFileThatGrowsMeanwhileCopiesWhatItHeldAndEnds) {
    // Copying the spool file to the printer while spooling: each piece printed makes it grow.
    const std::string held = RandomBytes(20000, 15);
    Put("SPOOL01.TMP", held);
    constexpr long Guard = 1 << 20;  // a copy that followed the file ends here instead of filling the disk
    const auto result =
        Run(std::string(AltTab) + "COPY SPOOL01.TMP PRN\n" + AltTab + "EXIT\n", {"4096"}, {"KORVAND_PRINTER"}, Guard);
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_NE(result.output.find("COPY SPOOL01.TMP PRN\r\n        1 File(s) copied"), std::string::npos);
    EXPECT_TRUE(File("SPOOL01.TMP") == held + held);
}

TEST_F(KorvandSession, DirOfASubdirectoryNamesItAndShowsItsDotEntries) {
    std::filesystem::create_directory(dir_.path() + "/SUB");
    Put("SUB/B.TXT", "b");
    for (const char* pattern : {"SUB", "sub", "C:\\SUB", ".\\SUB\\*.*"}) {
        SCOPED_TRACE(pattern);
        const auto result = Run(std::string("DIR ") + pattern + "\nEXIT\n");
        const std::string listing = result.output.substr(result.output.find("DIR "));
        EXPECT_NE(listing.find("\r\n Directory of C:\\SUB\r\n\r\n"), std::string::npos) << listing;
        EXPECT_NE(listing.find("\r\n.            <DIR>  "), std::string::npos) << listing;
        EXPECT_NE(listing.find("\r\n..           <DIR>  "), std::string::npos) << listing;
        EXPECT_NE(listing.find("\r\nB        TXT         1 "), std::string::npos) << listing;
        EXPECT_NE(listing.find("        3 File(s) "), std::string::npos) << listing;
    }
}

TEST_F(KorvandSession, DirNamesTheDirectoryItListsWhateverFormThePatternHas) {
    std::filesystem::create_directory(dir_.path() + "/SUB");
    Put("A.TXT", "a");
    Put("SUB/B.TXT", "b");
    struct Case {
        const char* pattern;
        const char* directory;
        const char* entry;  // the start of a line the listing holds
    };
    for (const Case& c : {Case{".", "C:\\", "A        TXT"}, Case{"C:", "C:\\", "A        TXT"},
                          Case{"c:*.txt", "C:\\", "A        TXT"}, Case{"C:.", "C:\\", "SUB          <DIR>"},
                          Case{"\\", "C:\\", "A        TXT"}, Case{"SUB\\.", "C:\\SUB", "B        TXT"},
                          Case{"SUB\\..", "C:\\", "A        TXT"}, Case{"SUB/*.TXT", "C:\\SUB", "B        TXT"},
                          Case{"C:SUB", "C:\\SUB", "B        TXT"}}) {
        SCOPED_TRACE(c.pattern);
        const auto result = Run(std::string("DIR ") + c.pattern + "\nEXIT\n");
        const std::string listing = result.output.substr(result.output.find("DIR "));
        EXPECT_NE(listing.find(std::string("\r\n Directory of ") + c.directory + "\r\n\r\n"), std::string::npos)
            << listing;
        EXPECT_NE(listing.find(std::string("\r\n") + c.entry + " "), std::string::npos) << listing;
    }
    // A drive that is not ready lists nothing, under its own name.
    const auto result = Run("DIR A:\nEXIT\n");
    EXPECT_NE(result.output.find("\r\n Directory of A:\\\r\n\r\nFile not found\r\n"), std::string::npos)
        << result.output;
}

// A name without an extension stands for any extension, as at a DOS prompt;
// a final dot asks for the names without one.
// And a name that is only an extension stands for any name with it.
TEST_F(KorvandSession, DirOfANameWithoutAnExtensionListsItUnderEveryExtension) {
    std::filesystem::create_directory(dir_.path() + "/SUB");
    Put("A.TXT", "a");
    Put("ABC.DAT", "abc");
    Put("NOTE", "note");
    Put("SUB/A.BAK", "b");
    // The start of each entry's line: those of the current directory, then SUB's.
    const std::vector<std::string> root = {"A        TXT", "ABC      DAT", "NOTE      ", "SUB          <DIR>"};
    std::vector<std::string> entries = root;
    entries.push_back("A        BAK");
    struct Case {
        const char* pattern;
        std::vector<std::string> listed;
    };
    for (const Case& c :
         {Case{"*", root}, Case{"C:*", root}, Case{"A*", {"A        TXT", "ABC      DAT"}}, Case{"a", {"A        TXT"}},
          Case{"NOTE", {"NOTE      "}}, Case{"*.", {"NOTE      ", "SUB          <DIR>"}},
          Case{"SUB\\A", {"A        BAK"}}, Case{".txt", {"A        TXT"}}, Case{"SUB\\.BAK", {"A        BAK"}},
          Case{".A.TXT", {}}, Case{"..TXT", {}}}) {
        SCOPED_TRACE(c.pattern);
        const auto result = Run(std::string("DIR ") + c.pattern + "\nEXIT\n");
        const std::string listing = result.output.substr(result.output.find("DIR "));
        for (const std::string& entry : entries) {
            const bool expected = std::find(c.listed.begin(), c.listed.end(), entry) != c.listed.end();
            EXPECT_EQ(listing.find("\r\n" + entry) != std::string::npos, expected) << entry << "\n" << listing;
        }
        EXPECT_NE(listing.find(c.listed.empty() ? "\r\nFile not found\r\n"
                                                : "\r\n        " + std::to_string(c.listed.size()) + " File(s) "),
                  std::string::npos)
            << listing;
    }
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

// A pipe that another program set non-blocking, whose writer comes late:
// its keys are waited for, and its end is the end of input, as from any pipe.
TEST_F(KorvandSession, KeysFromAPipeLeftNonBlockingAreWaitedFor) {
    Put("A.TXT", "hello\r\n");
    for (const std::string input : {"TYPE A.TXT\nEXIT\n", "TYPE A.TXT\n"}) {
        SCOPED_TRACE(input);
        const auto fromAPipe = Run(input);
        testing_support::ProgramRun late = Session(input);
        late.inputComesLate = true;
        const auto result = testing_support::RunProgram(late);
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_NE(result.output.find("C:\\>TYPE A.TXT\r\nhello\r\n"), std::string::npos) << result.output;
        EXPECT_EQ(result.output, fromAPipe.output);
    }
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

TEST_F(KorvandSession, ALastLineWithoutItsLineEndIsTakenAsTyped) {
    const std::string text = "the last line printed\r\n";
    Put("A.TXT", text);
    {
        const auto result = Run("EXIT");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.output.find("Bad command"), std::string::npos) << result.output;
        const std::string end = "\r\nC:\\>EXIT\r\n";
        EXPECT_EQ(result.output.substr(result.output.size() - end.size()), end);
    }
    {
        const auto result = Run("COPY A.TXT PRN");
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_NE(result.output.find("C:\\>COPY A.TXT PRN\r\n        1 File(s) copied\r\n"), std::string::npos)
            << result.output;
        EXPECT_EQ(File("PRINTER.OUT"), text);
        EXPECT_EQ(testing_support::EntryNames(dir_.path()), (std::vector<std::string>{"A.TXT", "PRINTER.OUT"}));
    }
}

TEST_F(KorvandSession, CopyConEndsAtCtrlZAtF6AndAtTheEndOfInput) {
    const struct {
        const char* name;
        std::string input;
        std::string file;
    } cases[] = {
        {"Ctrl+Z on a line of its own", "COPY CON F.TXT\nhello\n\x1a\nEXIT\n", "hello\r\n"},
        {"Ctrl+Z after the text of a line", "COPY CON F.TXT\nhello\nworld\x1a\nEXIT\n", "hello\r\nworld"},
        {"F6, which types Ctrl+Z", "COPY CON F.TXT\nhello\n\033[17~\nEXIT\n", "hello\r\n"},
        {"the end of input", "COPY CON F.TXT\nhello\n", "hello\r\n"},
        {"the end of input in a line", "COPY CON F.TXT\nhello", "hello\r\n"},
        {"lines edited as at the prompt", "COPY CON F.TXT\nhellp\x7fo\nxyz\033\033bye\n\x1a\n", "hello\r\nbye\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto result = Run(c.input);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_NE(result.output.find("^Z\r\n        1 File(s) copied\r\n"), std::string::npos) << result.output;
        EXPECT_EQ(File("F.TXT"), c.file);
    }
}

TEST_F(KorvandSession, AControlCharacterTypedIsShownWithACaretAndRubbedOutWhole) {
    Put("A.TXT", "hello\r\n");
    const auto result = Run("TYPE A.TXT\x01\x7f\nEXIT\n");
    EXPECT_NE(result.output.find("C:\\>TYPE A.TXT^A\b \b\b \b\r\nhello\r\n"), std::string::npos) << result.output;
}

TEST_F(KorvandSession, ATabTypedOrTypedOutIsBlanksToTheNextTabStopAsInATerminal) {
    Put("T.TXT", "a\tb\r\n\tc\r\n");
    const auto result = Run("TYPE\tT.TXT\nEXIT\n");
    EXPECT_NE(result.output.find("C:\\>TYPE        T.TXT\r\na       b\r\n        c\r\n"), std::string::npos)
        << result.output;
}

TEST_F(KorvandSession, ACharacterFromU00A0OnIsTypedAsItIsAndNamesItsOwnFileAndOneUnreadIsAQuestionMark) {
    Put("A.TXT", "copied\r\n");
    Put("X.TXT", "another file\r\n");
    // é (U+00E9) is code page 437's 82h, which the file name holds; the host
    // name of that DOS name is the same bytes.
    const auto result = Run("COPY A.TXT \xc3\xa9X.TXT\nEXIT\n");
    EXPECT_EQ(result.exitCode, 0) << result.errors;
    EXPECT_NE(result.output.find("C:\\>COPY A.TXT \x82X.TXT\r\n        1 File(s) copied\r\n"), std::string::npos)
        << result.output;
    EXPECT_EQ(File("\x82X.TXT"), "copied\r\n");
    EXPECT_EQ(File("X.TXT"), "another file\r\n");
    EXPECT_EQ(result.output.find('\a'), std::string::npos) << "Alt with the keypad toggled spooling";

    // A euro sign, which code page 437 lacks, is "?", and so is a byte that
    // is not UTF-8 (a Latin-1 é): no file is made, X.TXT least of all.
    for (const std::string unread : {"\xe2\x82\xac", "\xe9"}) {
        const auto refused = Run("COPY A.TXT " + unread + "X.TXT\nEXIT\n");
        EXPECT_NE(refused.output.find("C:\\>COPY A.TXT ?X.TXT\r\nFile creation error - ?X.TXT\r\n"), std::string::npos)
            << refused.output;
        EXPECT_EQ(File("X.TXT"), "another file\r\n");
    }
}

// A pipe carries the PC's own bytes out and UTF-8 keys in, whatever the
// locale: a script gives the same bytes and gets the same ones everywhere.
TEST_F(KorvandSession, APipeKeepsCodePage437OutAndUtf8InWhateverTheLocale) {
    Put("BOX.TXT", "\xc9\xcd\xbb caf\x82\r\n");
    Put("A.TXT", "copied\r\n");
    testing_support::CtypeLocale latin1;
    std::vector<std::vector<std::string>> locales = {{"LC_ALL=C"}, {"LC_ALL=C.UTF-8"}};
    if (latin1.MakeLatin1()) {
        locales.push_back(
            {std::string("LC_ALL=") + testing_support::CtypeLocale::Latin1, "LOCPATH=" + latin1.Directory()});
    }
    for (const std::vector<std::string>& locale : locales) {
        SCOPED_TRACE(locale.front());
        std::remove((dir_.path() + "/\x82X.TXT").c_str());
        const auto result = Run("TYPE BOX.TXT\nCOPY A.TXT \xc3\xa9X.TXT\nEXIT\n", {}, locale);
        EXPECT_EQ(result.exitCode, 0) << result.errors;
        EXPECT_NE(result.output.find("\r\n\xc9\xcd\xbb caf\x82\r\n"), std::string::npos) << result.output;
        EXPECT_NE(result.output.find("C:\\>COPY A.TXT \x82X.TXT\r\n        1 File(s) copied\r\n"), std::string::npos)
            << result.output;
        EXPECT_EQ(File("\x82X.TXT"), "copied\r\n");
    }
}

TEST_F(KorvandSession, EscTwiceIsOneEscAndTheKeyAfterItIsItself) {
    const std::string text = "printed, not spooled\r\n";
    Put("A.TXT", text);
    // Esc, then Tab typed: spooling stays off.
    const auto result = Run("\033\033\t\nCOPY A.TXT PRN\nEXIT\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.output.find('\a'), std::string::npos) << result.output;
    EXPECT_EQ(File("PRINTER.OUT"), text);
    EXPECT_FALSE(Exists("SPOOL01.TMP"));
}

TEST_F(KorvandSession, AltTabAsADefaultXtermSendsItTogglesSpooling) {
    const std::string text = "spooled\r\n";
    Put("A.TXT", text);
    const std::string altTab = "\xc2\x89";  // U+0089 in UTF-8: 8-bit meta with Tab
    const auto result = Run(altTab + "COPY A.TXT PRN\n" + altTab + "EXIT\n");
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(File("SPOOL01.TMP"), text);
    EXPECT_FALSE(Exists("PRINTER.OUT"));
}

TEST_F(KorvandSession, EscCancelsTheLineTypedSoFar) {
    Put("A.TXT", "first\r\n");
    Put("B.TXT", "second\r\n");
    // From a pipe the Esc key is ESC twice.
    const auto result = Run("TYPE A.TXT\033\033TYPE B.TXT\nDIR\033\033EXIT\n");
    EXPECT_EQ(result.exitCode, 0);
    // A backslash and a new line, and the line is forgotten: no ^[ lands in a command.
    EXPECT_NE(result.output.find("C:\\>TYPE A.TXT\\\r\nTYPE B.TXT\r\nsecond\r\n"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("C:\\>DIR\\\r\nEXIT\r\n"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("first"), std::string::npos) << result.output;
    EXPECT_EQ(result.output.find("Bad command"), std::string::npos) << result.output;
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

// The contents of the files the stand-in printer command wrote, one a job, sorted.
std::vector<std::string> Jobs(const std::string& directory) {
    std::vector<std::string> jobs;
    for (const auto& entry : std::filesystem::directory_iterator(directory)) {
        if (entry.path().filename().string().starts_with("JOB.")) jobs.push_back(ReadHostFile(entry.path().string()));
    }
    std::sort(jobs.begin(), jobs.end());
    return jobs;
}

struct JobCase {
    const char* name;
    const char* idle;  // KORVAND_PRINTER_IDLE, or nullptr for none
    int pauseKeys;     // keys typed between the two prints, 0.11 s of the PC's time each
    std::vector<std::string> jobs;
    const char* errors;
};

TEST_F(KorvandSession, APrintJobEndsWhenThePrinterHasHadNoByteForTheIdleTimeOfThePcsClock) {
    Put("A.TXT", "first print\r\n");
    Put("B.TXT", "second print\r\n");
    // Each job into a file of its own.
    Put("printer.sh", "cat > \"$(mktemp JOB.XXXXXX)\"\n");
    // Typing the second COPY takes 15 keys, 1.6 s of the PC's time.
    const JobCase cases[] = {
        {"2 s, the next COPY typed at once: one job", "2", 0, {"first print\r\nsecond print\r\n"}, ""},
        {"2 s, then a pause: two jobs", "2", 5, {"first print\r\n", "second print\r\n"}, ""},
        {"a fraction of a second", "0.5", 0, {"first print\r\n", "second print\r\n"}, ""},
        {"the default, 5 s: one job after 4.4 s", nullptr, 25, {"first print\r\nsecond print\r\n"}, ""},
        {"the default, 5 s: two jobs after 5.5 s", nullptr, 35, {"first print\r\n", "second print\r\n"}, ""},
        {"0: only the session's end ends a job", "0", 200, {"first print\r\nsecond print\r\n"}, ""},
        {"not a number: the default",
         "5s",
         35,
         {"first print\r\n", "second print\r\n"},
         "korvand: KORVAND_PRINTER_IDLE=5s is not a number of seconds from 0 to 86400; 5 is used\n"},
        {"out of range: the default",
         "-1",
         25,
         {"first print\r\nsecond print\r\n"},
         "korvand: KORVAND_PRINTER_IDLE=-1 is not a number of seconds from 0 to 86400; 5 is used\n"},
    };
    for (const JobCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : std::filesystem::directory_iterator(dir_.path())) {
            if (entry.path().filename().string().starts_with("JOB.")) std::filesystem::remove(entry.path());
        }
        std::vector<std::string> environment{"KORVAND_PRINTER=sh printer.sh"};
        if (c.idle != nullptr) environment.push_back(std::string("KORVAND_PRINTER_IDLE=") + c.idle);
        const auto result = testing_support::RunProgram(Session(
            "COPY A.TXT PRN\n" + std::string(static_cast<std::size_t>(c.pauseKeys), '\n') + "COPY B.TXT PRN\nEXIT\n",
            environment));
        EXPECT_EQ(result.exitCode, 0);
        EXPECT_EQ(result.errors, c.errors);
        EXPECT_EQ(Jobs(dir_.path()), c.jobs);
        EXPECT_FALSE(Exists("PRINTER.OUT"));
    }
}

struct FailureCase {
    const char* name;
    const char* command;  // KORVAND_PRINTER, or nullptr for PRINTER.OUT
    std::function<void(const std::string& directory)> setUp;
    int fileBlocks;        // a file size limit set by the shell's ulimit -f, in blocks of 512 bytes; 0: none
    const char* lastLine;  // of standard error, the only one of the session's
};

TEST_F(KorvandSession, EveryFailureOfThePrinterIsOneLineWithTheBytesNotDeliveredAndExitCode1) {
    const std::string big = RandomBytes(100000, 21);
    Put("BIG.BIN", big);
    const auto none = [](const std::string&) {};
    const FailureCase cases[] = {
        {"a command that ends at once", "false", none, 0,
         "korvand: printer command \"false\" failed with exit code 1: 100000 printed bytes not delivered\n"},
        {"a command that reads everything, then fails", "cat > /dev/null; exit 3", none, 0,
         "korvand: printer command \"cat > /dev/null; exit 3\" failed with exit code 3: 100000 printed bytes not "
         "delivered\n"},
        {"a command that is not there", "./no-such-printer", none, 0,
         "korvand: printer command \"./no-such-printer\" could not be started (exit code 127): 100000 printed bytes "
         "not delivered\n"},
        {"a command that stops reading and succeeds", "dd bs=1000 count=1 iflag=fullblock of=/dev/null 2>/dev/null",
         none, 0,
         "korvand: printer command \"dd bs=1000 count=1 iflag=fullblock of=/dev/null 2>/dev/null\" stopped reading: "
         "99000 printed bytes not delivered\n"},
        {"PRINTER.OUT a directory", nullptr,
         [](const std::string& d) { std::filesystem::create_directory(d + "/PRINTER.OUT"); }, 0,
         "korvand: cannot open PRINTER.OUT: Is a directory: 100000 printed bytes not delivered\n"},
        {"PRINTER.OUT a FIFO that nobody reads", nullptr,
         [](const std::string& d) { ASSERT_EQ(mkfifo((d + "/PRINTER.OUT").c_str(), 0600), 0); }, 0,
         "korvand: cannot open PRINTER.OUT: no program reads from the FIFO: 100000 printed bytes not delivered\n"},
        {"PRINTER.OUT on a full disk", nullptr,
         [](const std::string& d) { std::filesystem::create_symlink("/dev/full", d + "/PRINTER.OUT"); }, 0,
         "korvand: cannot write to PRINTER.OUT: No space left on device: 100000 printed bytes not delivered\n"},
        {"PRINTER.OUT over the file size limit", nullptr, none, 2,
         "korvand: cannot write to PRINTER.OUT: File too large: 98976 printed bytes not delivered\n"},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(dir_.path() + "/PRINTER.OUT");
        c.setUp(dir_.path());
        testing_support::ProgramRun run =
            Session("COPY BIG.BIN PRN\nEXIT\n",
                    c.command != nullptr ? std::vector<std::string>{std::string("KORVAND_PRINTER=") + c.command}
                                         : std::vector<std::string>{});
        if (c.fileBlocks != 0) {
            // As a user sets it, the signal of a file grown too large left to its default.
            run.args = {"-c", "ulimit -f " + std::to_string(c.fileBlocks) + "; exec " SUITE_BIN_DIR "/korvand"};
            run.program = "/bin/sh";
        }
        const auto result = testing_support::RunProgram(run);
        EXPECT_EQ(result.exitCode, 1);
        EXPECT_NE(result.output.find("        1 File(s) copied"), std::string::npos) << result.output;
        // A command's own complaint (the shell's "not found") may come first.
        const std::size_t ours = result.errors.find("korvand: ");
        EXPECT_EQ(ours == std::string::npos ? "" : result.errors.substr(ours), c.lastLine) << result.errors;
        if (c.fileBlocks != 0) {
            EXPECT_TRUE(File("PRINTER.OUT") == big.substr(0, 512u * static_cast<unsigned>(c.fileBlocks)));
        }
    }
}

TEST_F(KorvandSession, WhatThePrinterCommandWritesGoesToStandardErrorInWholeLinesNeverOntoTheScreen) {
    Put("A.TXT", "the job\r\n");
    const auto result = Run("COPY A.TXT PRN\nEXIT\n", {},
                            {"KORVAND_PRINTER=echo 'request id is Q-7 (1 file(s))'; cat > JOB.OUT; printf half >&2"});
    EXPECT_EQ(result.exitCode, 0);
    EXPECT_EQ(result.errors, "request id is Q-7 (1 file(s))\nhalf\n");
    EXPECT_EQ(result.output.find("request id"), std::string::npos) << result.output;
    EXPECT_EQ(File("JOB.OUT"), "the job\r\n");
}

// Ends the stand-in printer command that wrote its process id into PID.
struct StandIn {
    std::string directory;
    ~StandIn() {
        const std::string pid = ReadHostFile(directory + "/PID");
        if (!pid.empty()) kill(std::stoi(pid), SIGKILL);
    }
    bool WaitUntilStarted() const {
        for (int i = 0; i < 500 && !HostFileExists(directory + "/PID"); ++i) usleep(10000);
        return HostFileExists(directory + "/PID");
    }
};

// Waits until the process sleeps: korvand, its keys from a file, sleeps
// only while it waits for its printer command.
bool WaitUntilAsleep(pid_t pid) {
    for (int i = 0; i < 500; ++i) {
        const std::string stat = ReadHostFile("/proc/" + std::to_string(pid) + "/stat");
        const std::size_t state = stat.rfind(')') + 2;
        if (state < stat.size() && stat[state] == 'S') return true;
        usleep(10000);
    }
    return false;
}

struct StopCase {
    const char* name;
    const char* command;
    int signal;
    const char* errors;  // a pattern
    const char* job;     // what the command got, in JOB.OUT
};

TEST_F(KorvandSession, OneSignalEndsTheSessionAtOnceWhileItWaitsForAPrinterCommand) {
    const std::string big = RandomBytes(300 * 1024, 22);
    Put("BIG.BIN", big);
    Put("A.TXT", "the whole job\r\n");
    const char* stalled = "echo $$ > PID; exec sleep 30";
    const char* busyLine =
        "korvand: printer command \"echo \\$\\$ > PID; exec sleep 30\" was busy when the session ended: [1-9][0-9]* "
        "printed bytes not delivered\n";
    const StopCase cases[] = {
        {"SIGTERM while the command takes nothing more", stalled, SIGTERM, busyLine, nullptr},
        {"SIGHUP while the command takes nothing more", stalled, SIGHUP, busyLine, nullptr},
        {"SIGINT while the command takes nothing more", stalled, SIGINT, busyLine, nullptr},
        {"SIGUSR1 while the command takes nothing more", stalled, SIGUSR1, busyLine, nullptr},
        {"SIGXCPU while the command takes nothing more", stalled, SIGXCPU, busyLine, nullptr},
        {"SIGTERM at EXIT, the command took its job and lingers", "cat > JOB.OUT; echo $$ > PID; exec sleep 30",
         SIGTERM, "", "the whole job\r\n"},
    };
    for (const StopCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(dir_.path() + "/PID");
        const StandIn standIn{dir_.path()};
        testing_support::StartedProgram korvand(
            Session(c.job == nullptr ? "COPY BIG.BIN PRN\nEXIT\n" : "COPY A.TXT PRN\nEXIT\n",
                    {std::string("KORVAND_PRINTER=") + c.command}));
        ASSERT_TRUE(standIn.WaitUntilStarted());
        ASSERT_TRUE(WaitUntilAsleep(korvand.Pid()));
        const auto signalled = std::chrono::steady_clock::now();
        korvand.Signal(c.signal);
        const auto result = korvand.Finish();
        EXPECT_LT(std::chrono::steady_clock::now() - signalled, std::chrono::seconds(5)) << "the session went on";
        EXPECT_EQ(result.exitCode, 128 + c.signal);
        EXPECT_TRUE(std::regex_match(result.errors, std::regex(c.errors))) << result.errors;
        if (c.job != nullptr) {
            EXPECT_EQ(File("JOB.OUT"), c.job);
        } else {
            // The printer went off line under the DOS write that waited, and
            // the copy stopped at its next DOS call, as Ctrl+C stops it.
            EXPECT_TRUE(result.output.ends_with("C:\\>COPY BIG.BIN PRN\r\n^C\r\n")) << result.output;
        }
    }
}

// A signal the session was started with ignored (SIGHUP under nohup) does
// not end it: it still waits for its printer command, and the next signal
// it handles ends it.
TEST_F(KorvandSession, SignalsIgnoredWhenTheSessionStartsStayIgnored) {
    Put("BIG.BIN", RandomBytes(300 * 1024, 24));
    const StandIn standIn{dir_.path()};
    testing_support::ProgramRun run =
        Session("COPY BIG.BIN PRN\nEXIT\n", {"KORVAND_PRINTER=echo $$ > PID; exec sleep 30"});
    run.program = "/bin/sh";
    run.args = {"-c", "trap '' HUP USR1 ALRM; exec " SUITE_BIN_DIR "/korvand"};
    testing_support::StartedProgram korvand(run);
    ASSERT_TRUE(standIn.WaitUntilStarted());
    ASSERT_TRUE(WaitUntilAsleep(korvand.Pid()));
    for (const int ignored : {SIGHUP, SIGUSR1, SIGALRM}) korvand.Signal(ignored);
    usleep(200000);
    EXPECT_TRUE(WaitUntilAsleep(korvand.Pid())) << "the session ended";
    korvand.Signal(SIGTERM);
    const auto result = korvand.Finish();
    EXPECT_EQ(result.exitCode, 128 + SIGTERM);
    EXPECT_TRUE(result.output.ends_with("C:\\>COPY BIG.BIN PRN\r\n^C\r\n")) << result.output;
}

TEST_F(KorvandSession, ASignalWhileTheLastFlushWaitsForTheSpoolFileLetsItFinish) {
    Put("A.TXT", "spooled, then EXIT\r\n");
    Put("SPOOL01.TMP", "");
    // Another session's lock on the spool file holds up the flush at the end.
    const int other = open((dir_.path() + "/SPOOL01.TMP").c_str(), O_RDWR);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    testing_support::StartedProgram korvand(Session(std::string(AltTab) + "COPY A.TXT PRN\nEXIT\n"));
    const bool asleep = WaitUntilAsleep(korvand.Pid());
    korvand.Signal(SIGTERM);
    flock(other, LOCK_UN);
    close(other);
    ASSERT_TRUE(asleep);
    const auto result = korvand.Finish();
    EXPECT_EQ(result.exitCode, 128 + SIGTERM);
    EXPECT_EQ(result.errors, "");
    EXPECT_EQ(File("SPOOL01.TMP"), "spooled, then EXIT\r\n");
}

struct MemoryCase {
    const char* name;
    std::vector<std::string> environment;
};

TEST_F(KorvandSession, ALargePrintNeedsNoMoreMemoryThanASmallOne) {
#ifdef __SANITIZE_ADDRESS__
    GTEST_SKIP() << "AddressSanitizer keeps freed memory in quarantine, so the resident set says nothing of what "
                    "the program holds";
#endif
    constexpr std::uintmax_t Large = 12u << 20;
    constexpr long MarginKiB = 4096;
    Put("SMALL.BIN", RandomBytes(64 * 1024, 23));
    WriteHostFile(dir_.path() + "/LARGE.BIN", "");
    std::filesystem::resize_file(dir_.path() + "/LARGE.BIN", Large);  // sparse: no disk needed
    std::filesystem::create_symlink("/dev/null", dir_.path() + "/PRINTER.OUT");
    const MemoryCase cases[] = {
        {"PRINTER.OUT", {}},
        {"a printer command", {"KORVAND_PRINTER=cat > /dev/null"}},
    };
    for (const MemoryCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto small = testing_support::RunProgram(Session("COPY SMALL.BIN PRN\nEXIT\n", c.environment));
        const auto large = testing_support::RunProgram(Session("COPY LARGE.BIN PRN\nEXIT\n", c.environment));
        EXPECT_EQ(small.exitCode, 0);
        EXPECT_EQ(large.exitCode, 0);
        EXPECT_LT(large.peakMemoryKiB, small.peakMemoryKiB + MarginKiB)
            << "12 MiB printed took " << large.peakMemoryKiB - small.peakMemoryKiB << " KiB more";
    }
}

}  // namespace
