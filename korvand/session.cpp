#include "korvand/session.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <new>
#include <optional>
#include <string_view>

#include "console/terminal_charset.h"
#include "console/terminal_mode.h"
#include "korvand/host_keys.h"
#include "korvand/printer_sink.h"
#include "korvand/shell.h"
#include "korvand/stop_signals.h"
#include "korvand/terminal_glyphs.h"
#include "platform/pc/bios.h"
#include "platform/pc/scan_codes.h"
#include "platform/rts/ending_signals.h"
#include "platform/rts/process_limits.h"
#include "platform/rts/waiting_read.h"
#include "platform/rts/write_all.h"

namespace korvand {
namespace {

using Clock = std::chrono::steady_clock;

// From a pipe, a key every two ticks of simulated time (about 0.11 s).
constexpr std::uint64_t TypingClocks = 2 * std::uint64_t{pc::BiosTickDivisor};
// Ends of input given before the session is taken to be stuck.
constexpr int MaxEndsOfInput = 16;
constexpr int FaultExitCode = 70;
constexpr int NoMemoryExitCode = 71;
// The simulated clock is put back in step when it is this far from the wall clock.
constexpr auto MaxDrift = std::chrono::milliseconds(500);

// Standard error written as far as it goes: when it fails nothing more can be said.
void SayOnStandardError(std::string_view text) { static_cast<void>(rts::WriteAll(STDERR_FILENO, text)); }

// Standard output: raw bytes into a pipe; in a terminal, code page 437 in
// the terminal's character set (see terminal_glyphs.h).
class HostOutput {
public:
    HostOutput(bool terminal, bool utf8)
        : terminal_(terminal), sharesTerminal_(terminal && isatty(STDERR_FILENO)), resumes_(console::KeyModeResumes()) {
        if (terminal_) glyphs_.emplace(utf8);
    }
    void Put(std::uint8_t ch) {
        const std::size_t start = buffer_.size();
        if (glyphs_) {
            buffer_ += glyphs_->Of(ch);
        } else {
            buffer_ += static_cast<char>(ch);
        }
        if (ch == '\n') {
            line_.clear();
        } else if (terminal_ && ch != 7 && line_.size() < MaxLineKept) {
            line_.append(buffer_, start);  // the bell rang once: shown again, the line stays silent
        }
        if (buffer_.size() >= 16384) Flush();
    }
    // Writes what is held. After a stop the shell has written on the
    // terminal (fg and the command's name), so the unfinished line, the
    // prompt and what was typed, is then shown again where the cursor is.
    void Flush() {
        Write(buffer_);
        buffer_.clear();
        if (terminal_ && console::KeyModeResumes() != resumes_) {
            resumes_ = console::KeyModeResumes();
            if (!line_.empty() && line_.size() < MaxLineKept) Write("\r" + line_);
        }
    }
    // Lines of the session's own, on standard error. Shown in the terminal
    // of the PC's screen, they never break into a line of the screen: they
    // come on lines of their own, and the unfinished line is shown again
    // below them.
    void Interject(std::string_view lines) {
        Flush();
        if (!sharesTerminal_) {
            SayOnStandardError(lines);
            return;
        }
        std::string text = line_.empty() ? "" : "\r\n";
        for (const char c : lines) {
            if (c == '\n') text += '\r';  // whatever the terminal's output mode
            text += c;
        }
        SayOnStandardError(text);
        if (line_.size() < MaxLineKept) Write(line_);
    }

private:
    // The most of an unfinished line that is kept to be shown again.
    static constexpr std::size_t MaxLineKept = 1024;

    void Write(std::string_view bytes) {
        // Nobody reads it any more once a write fails: the session goes on without.
        if (!broken_ && rts::WriteAll(STDOUT_FILENO, bytes) != bytes.size()) broken_ = true;
    }

    bool terminal_;
    std::optional<TerminalGlyphs> glyphs_;  // in a terminal: what each byte is shown as
    bool sharesTerminal_;                   // standard error shows in the same terminal
    bool broken_ = false;
    std::string buffer_;
    std::string line_;  // the screen's unfinished line as the terminal got it
    int resumes_;       // the key mode's resumes after a stop when the line was last shown
};

// The keys of the session and the pace of its clock.
class HostKeys {
public:
    // utf8: the terminal's keys come in UTF-8, else in the locale's character set.
    HostKeys(bool terminal, bool utf8)
        : terminal_(terminal), decoder_(terminal && !utf8 ? KeyBytes::Locale : KeyBytes::Utf8) {
        if (terminal_) console::StartKeyMode();
    }
    ~HostKeys() { console::EndKeyMode(); }
    HostKeys(const HostKeys&) = delete;
    HostKeys& operator=(const HostKeys&) = delete;

    // Called when the PC halts until its next event.
    void OnIdle(pc::Machine& m, pc::WaitReason reason, std::uint64_t nextEvent) {
        const bool waitsForKey = reason == pc::WaitReason::Key && !m.keyboard.Pending();
        if (terminal_) {
            KeepPace(m, nextEvent, waitsForKey);
        } else if (waitsForKey) {
            TypeNextFromPipe(m);
        }
    }

private:
    bool ReadInput(int timeoutMs) {
        pollfd fd{STDIN_FILENO, POLLIN, 0};
        const int ready = poll(&fd, 1, timeoutMs);
        if (ready <= 0) return false;
        char bytes[4096];
        const ssize_t n = read(STDIN_FILENO, bytes, sizeof bytes);
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) return false;
        if (n <= 0) {
            ended_ = true;
            Take(decoder_.Flush());
            return true;
        }
        Take(decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n))));
        return true;
    }

    void Take(const std::vector<pc::KeyStroke>& keys) { queue_.insert(queue_.end(), keys.begin(), keys.end()); }

    // At the end of input, or on a signal to stop: Ctrl+Z and Enter, which
    // the command prompt takes as the end of the session. A last line
    // without its line end from a pipe is taken as typed first (Enter); on a
    // signal, or when the terminal hung up, the line typed so far is
    // cancelled instead (Esc): nobody pressed Enter on it.
    void TypeEndOfInput() {
        if (++endsGiven_ > MaxEndsOfInput) throw pc::Fault("the session waits for keys after the end of its input");
        if (lineOpen_) queue_.push_back({StopSignal() != 0 || terminal_ ? keys::ScanEsc : keys::ScanEnter});
        queue_.push_back(*pc::KeyForCharacter(pc::EndOfFileChar));
        queue_.push_back({keys::ScanEnter});
    }

    void Send(pc::Machine& m, const pc::KeyStroke& key, std::uint64_t at) {
        pc::SendKeyStroke(m.keyboard, key, at);
        lineOpen_ = key.scan != keys::ScanEnter;
    }

    void TypeNextFromPipe(pc::Machine& m) {
        {
            // Held off from each check for a stop signal until the wait after
            // it starts, so that one coming between ends that wait at once.
            const rts::EndingSignalsHeld held;
            while (queue_.empty() && !ended_ && StopSignal() == 0) {
                char bytes[4096];
                // A pipe left non-blocking is waited on as a blocking one.
                const ssize_t n = rts::ReadWaiting(STDIN_FILENO, bytes, sizeof bytes, &held.Before());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    ended_ = true;
                    Take(decoder_.Flush());
                } else {
                    Take(decoder_.Feed(std::string_view(bytes, static_cast<std::size_t>(n))));
                }
            }
        }
        if (StopSignal() != 0 && !stopping_) {
            stopping_ = true;
            queue_.clear();
        }
        if (queue_.empty()) TypeEndOfInput();
        Send(m, queue_.front(), m.Clock() + TypingClocks);
        queue_.pop_front();
    }

    void KeepPace(pc::Machine& m, std::uint64_t nextEvent, bool waitsForKey) {
        const auto now = Clock::now();
        auto wallOf = [&](std::uint64_t clock) {
            const double seconds = static_cast<double>(clock - simAnchor_) / pc::TimerInputHz;
            return wallAnchor_ + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
        };
        if (!anchored_ || nextEvent < simAnchor_ || wallOf(nextEvent) > now + MaxDrift || wallOf(nextEvent) < now - MaxDrift) {
            anchored_ = true;
            simAnchor_ = m.Clock();
            wallAnchor_ = now;
        }
        const auto deadline = wallOf(nextEvent);
        while (NextToSend(m) == queue_.end()) {
            if (StopSignal() != 0 && !stopping_) {
                // Keys that still wait for room are dropped: no command typed
                // ahead runs once the session is told to stop.
                stopping_ = true;
                queue_.clear();
                TypeEndOfInput();
                break;
            }
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
            // A terminal that hung up gives the end of input when the PC
            // waits for a key, as a pipe does; any other wait, such as one
            // for a busy printer, goes on at the wall clock's pace.
            if (ended_) {
                if (waitsForKey) {
                    TypeEndOfInput();
                } else if (left > 0) {
                    poll(nullptr, 0, static_cast<int>(left));
                }
                break;
            }
            if (left <= 0) break;
            // An ESC waits for the key after it however long that takes: Esc
            // then Tab, typed by hand, is Alt+Tab; Esc twice is the Esc key.
            ReadInput(static_cast<int>(left));
        }
        if (const auto next = NextToSend(m); next != queue_.end()) {
            Send(m, *next, m.Clock());
            queue_.erase(next);
        }
    }

    // The key the PC's keyboard takes next: one at a time, as its buffer has
    // room, so that keys typed ahead or pasted while a command runs wait
    // rather than overflow the buffer and are lost. A key with Alt held, as a
    // resident program's hot key is, goes ahead of keys that wait for room,
    // as it does on a PC whose buffer is full.
    std::deque<pc::KeyStroke>::iterator NextToSend(const pc::Machine& m) {
        if (queue_.empty() || m.keyboard.Pending()) return queue_.end();
        if (pc::KeyBufferRoom(m) > 0) return queue_.begin();
        return std::find_if(queue_.begin(), queue_.end(), [](const pc::KeyStroke& key) {
            return (key.shifts & keys::ShiftAlt) != 0 && key.keypadCode == 0;
        });
    }

    bool terminal_;
    HostKeyDecoder decoder_;
    std::deque<pc::KeyStroke> queue_;
    bool ended_ = false;
    bool stopping_ = false;
    int endsGiven_ = 0;
    bool lineOpen_ = false;  // keys were given since the last Enter
    bool anchored_ = false;
    std::uint64_t simAnchor_ = 0;
    Clock::time_point wallAnchor_;
};

// The PC's printer on the host: the sink, with the PC's clock for its jobs.
void ConnectPrinter(pc::BiosHost& host, const pc::Machine& m, PrinterSink& printer) {
    host.printer = [&printer, &m](std::uint8_t ch) { return printer.Offer(ch, m.Clock()); };
    host.printerState = [&printer] { return printer.State(); };
}

// A signal to stop is Ctrl+C for the PC: the running command stops at its next DOS call.
bool StopRequested() { return StopSignal() != 0; }

std::string ArgumentTail(const std::vector<std::string>& arguments) {
    std::string tail;
    for (const std::string& a : arguments) tail += " " + a;
    return tail;
}

// The host refused memory, as under a tight limit of the address space.
int SayNoMemory() {
    std::fprintf(stderr, "korvand: the host has not enough memory for the simulated PC\n");
    return NoMemoryExitCode;
}

// Runs the session to its end; std::bad_alloc leaves when the host refuses
// memory for the simulated PC before the session begins.
int SessionExitCode(const std::vector<std::string>& arguments) {
    // What reaches a terminal is written in its locale's set, so that no byte
    // of a typed file is a command to it; keys are read from the terminal
    // only where the screen is it too. A pipe carries UTF-8 keys and the PC's
    // own bytes whatever the locale.
    const bool toTerminal = isatty(STDOUT_FILENO);
    const bool terminal = toTerminal && isatty(STDIN_FILENO);
    const bool utf8 = !toTerminal || console::UseTerminalLocale();
    InstallStopSignals();
    HostOutput output(toTerminal, utf8);
    PrinterSink printer(PrinterSettingsFromEnvironment(), StopSignal(),
                        [&output](std::string_view lines) { output.Interject(lines); });
    HostKeys keys(terminal, utf8);

    pc::Machine m;
    pc::BiosHost host;
    host.teletype = [&output](std::uint8_t ch) { output.Put(ch); };
    ConnectPrinter(host, m, printer);
    pc::InstallBios(m, host);
    pc::DosKernel dos(m);
    dos.breakPending = StopRequested;
    m.onIdle = [&](pc::Machine& machine, pc::WaitReason reason, std::uint64_t next) {
        output.Flush();
        printer.Poll(machine.Clock());
        // From a pipe the PC's time runs ahead of the wall clock, so a busy
        // printer is waited for on the host; in a terminal the wait keeps pace.
        if (reason == pc::WaitReason::Printer && !terminal) printer.WaitForRoom();
        keys.OnIdle(machine, reason, next);
    };
    int code = 0;
    try {
        code = dos.Exec(ShellImage(ArgumentTail(arguments)), "").code;
    } catch (const pc::Fault& fault) {
        output.Flush();
        std::fprintf(stderr, "korvand: the simulated PC stopped: %s\n", fault.what());
        code = FaultExitCode;
    } catch (const std::bad_alloc&) {
        output.Flush();
        code = SayNoMemory();
    }
    output.Flush();
    const bool printed = printer.Close();
    console::EndKeyMode();
    if (const int signal = StopSignal(); signal != 0) {
        code = 128 + signal;
    } else if (!printed && code == 0) {
        code = 1;
    }
    return code;
}

}  // namespace

int RunSession(const std::vector<std::string>& arguments) {
    // Memory the host refuses at any point ends the session in its own words,
    // what was spooled written out, rather than through the stop for heap
    // overflow, which is the simulated programs' own.
    const rts::AllocationFailuresThrow allocationFailures;
    try {
        return SessionExitCode(arguments);
    } catch (const std::bad_alloc&) {
        return SayNoMemory();
    }
}

}  // namespace korvand
