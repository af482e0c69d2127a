#pragma once
// Where the PC's printer output goes on the host, in print jobs: appended to
// the file PRINTER.OUT, or handed to a host command given by the user (such
// as lp).
//
// A job begins with the first byte printed after the last job ended, and ends
// when the printer has had no byte for a while of the PC's time, or with the
// session. A job is one opening of the file, or one run of the command
// through /bin/sh -c in a process group of its own (a Ctrl+C typed in the
// terminal reaches the session only), its input a pipe closed at the job's
// end; the command is waited for in the background, its standard output and
// error read by the session and shown as whole lines.
//
// Bytes are handed on as they come, through a buffer of a fixed size: when it
// is full and the command (or a FIFO's reader) takes no more, the printer is
// busy. Every failure is one line saying what failed and how many printed
// bytes were not delivered; the bytes of a failed job are counted and dropped.
#include <sys/types.h>

#include <csignal>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/pc/bios.h"

namespace korvand {

inline constexpr char PrinterFileName[] = "PRINTER.OUT";
inline constexpr char PrinterCommandVariable[] = "KORVAND_PRINTER";
inline constexpr char PrinterIdleVariable[] = "KORVAND_PRINTER_IDLE";

struct PrinterSettings {
    std::string file;  // used when there is no command
    std::string command;
    // PC clocks without a printed byte that end a job; 0: only the session's end does.
    std::uint64_t idleClocks = 0;
};

// KORVAND_PRINTER and KORVAND_PRINTER_IDLE (seconds, 0 to 86400, default 5;
// any other value is said on standard error and the default used).
PrinterSettings PrinterSettingsFromEnvironment();

class PrinterSink {
public:
    // Lines for the user: the commands' own output and the failures.
    using Say = std::function<void(std::string_view lines)>;

    // Once `stop` is set the printer is offline, and no wait goes on.
    PrinterSink(PrinterSettings settings, const volatile std::sig_atomic_t& stop, Say say);
    ~PrinterSink();
    PrinterSink(const PrinterSink&) = delete;
    PrinterSink& operator=(const PrinterSink&) = delete;

    // A byte that reached the printer at the PC's clock `now`; the printer is
    // not busy.
    void Put(std::uint8_t byte, std::uint64_t now);
    pc::PrinterState State();
    // What the PC's printer does with each byte: Put when the printer is
    // ready, and its State after.
    pc::PrintOutcome Offer(std::uint8_t byte, std::uint64_t now);
    // While the PC idles: hands on what it can, ends the job once the idle
    // time has passed, shows what the commands wrote, reaps those that ended.
    void Poll(std::uint64_t now);
    // Waits until the printer is no longer busy, or the stop.
    void WaitForRoom();
    // Ends the job and waits for every command; after the stop, says what
    // was not delivered and waits no more. False when a job failed.
    bool Close();

private:
    struct Job {
        pid_t pid = -1;           // the command, until it is reaped
        int input = -1;           // the command's input or the file; -1 when closed or never opened
        int output = -1;          // the command's standard output and error
        std::string line;         // what the command wrote since its last line end
        std::uint64_t bytes = 0;  // printed in the job
        std::uint64_t lost = 0;   // of them, not delivered
        std::string failure;      // what failed first; empty while nothing did
    };

    std::string Target() const;
    // Offer for a byte that starts a job, fills the buffer or finds it full.
    [[gnu::noinline]] pc::PrintOutcome OfferAtEdge(std::uint8_t byte, std::uint64_t now);
    void StartJob();
    void StartCommand(Job& job);
    void OpenFile(Job& job);
    void HandOn();
    void Lose(Job& job, std::string failure, std::uint64_t bytes);
    void EndJob();
    // Shows the lines the command wrote; `last`, once it has ended: the
    // unfinished one too, and closes the pipe.
    void ReadOutput(Job& job, bool last = false);
    void Collect();
    void Report(const std::string& failure, std::uint64_t bytes);
    void Await(const std::function<bool()>& waiting);

    PrinterSettings settings_;
    const volatile std::sig_atomic_t& stop_;
    Say say_;
    std::vector<char> buffer_;
    std::size_t held_ = 0;  // bytes in the buffer
    std::uint64_t lastByte_ = 0;
    std::optional<Job> job_;   // the job being printed
    std::vector<Job> ending_;  // jobs whose commands have not ended yet
    bool failed_ = false;
};

}  // namespace korvand
