#include "korvand/printer_sink.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/dos/dos.h"
#include "platform/pc/timer.h"
#include "platform/rts/write_all.h"

namespace korvand {
namespace {

constexpr std::size_t BufferBytes = 16384;
// Both are named in the message about a value that is not one of seconds.
constexpr std::uint64_t DefaultIdleSeconds = 5;
constexpr std::uint64_t MaxIdleSeconds = 86400;
// A line of a command's output longer than this is shown in pieces.
constexpr std::size_t MaxLineBytes = 1024;
// A wait for the printer or a command looks at the stop flag at least this often.
constexpr int WaitSliceMs = 100;

// A decimal number of seconds, digits with an optional fraction, as clocks
// of the PC's timer, rounded to the nearest clock; fraction digits past the
// ninth are below a clock and only checked.
std::optional<std::uint64_t> IdleClocks(std::string_view text) {
    constexpr std::size_t MaxFractionDigits = 9;
    std::uint64_t whole = 0, fraction = 0, scale = 1;
    std::size_t at = 0, digits = 0;
    for (; at < text.size() && std::isdigit(static_cast<unsigned char>(text[at])); ++at, ++digits) {
        whole = whole * 10 + static_cast<std::uint64_t>(text[at] - '0');
        if (whole > MaxIdleSeconds) return std::nullopt;
    }
    if (at < text.size() && text[at] == '.') {
        for (std::size_t kept = 0; ++at < text.size() && std::isdigit(static_cast<unsigned char>(text[at]));
             ++digits, ++kept) {
            if (kept >= MaxFractionDigits) continue;
            fraction = fraction * 10 + static_cast<std::uint64_t>(text[at] - '0');
            scale *= 10;
        }
    }
    if (digits == 0 || at != text.size() || (whole == MaxIdleSeconds && fraction != 0)) return std::nullopt;
    return whole * pc::TimerInputHz + (fraction * pc::TimerInputHz + scale / 2) / scale;
}

// The bytes in a pipe that its reader has not taken.
std::uint64_t Unread(int pipe) {
    int bytes = 0;
    return ioctl(pipe, FIONREAD, &bytes) == 0 ? static_cast<std::uint64_t>(bytes) : 0;
}

void SetNonBlocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

void CloseIfOpen(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

// Runs the command through the shell in a process group of its own, the
// pipes as its standard streams, the signals the session ignores back to
// their defaults. Gives 0 or the error number.
int Spawn(const std::string& command, int input, int output, pid_t& pid) {
    posix_spawn_file_actions_t streams;
    posix_spawn_file_actions_init(&streams);
    posix_spawn_file_actions_adddup2(&streams, input, STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&streams, output, STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&streams, output, STDERR_FILENO);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGPIPE);
    sigaddset(&defaults, SIGXFSZ);
    posix_spawnattr_setsigdefault(&attributes, &defaults);
    posix_spawnattr_setpgroup(&attributes, 0);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGDEF);
    std::string shell = "sh", option = "-c", text = command;
    char* arguments[] = {shell.data(), option.data(), text.data(), nullptr};
    const int error = posix_spawn(&pid, "/bin/sh", &streams, &attributes, arguments, environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&streams);
    return error;
}

}  // namespace

PrinterSettings PrinterSettingsFromEnvironment() {
    const char* command = std::getenv(PrinterCommandVariable);
    const char* idle = std::getenv(PrinterIdleVariable);
    std::optional<std::uint64_t> clocks = idle != nullptr ? IdleClocks(idle) : DefaultIdleSeconds * pc::TimerInputHz;
    if (!clocks) {
        std::fprintf(stderr, "korvand: KORVAND_PRINTER_IDLE=%s is not a number of seconds from 0 to 86400; 5 is used\n",
                     idle);
        clocks = DefaultIdleSeconds * pc::TimerInputHz;
    }
    return {.file = PrinterFileName, .command = command != nullptr ? command : "", .idleClocks = *clocks};
}

PrinterSink::PrinterSink(PrinterSettings settings, const volatile std::sig_atomic_t& stop, Say say)
    : settings_(std::move(settings)), stop_(stop), say_(std::move(say)), buffer_(BufferBytes) {}

PrinterSink::~PrinterSink() { Close(); }

std::string PrinterSink::Target() const {
    return settings_.command.empty() ? settings_.file : "printer command \"" + settings_.command + "\"";
}

void PrinterSink::Put(std::uint8_t byte, std::uint64_t now) {
    if (!job_) StartJob();
    lastByte_ = now;
    ++job_->bytes;
    if (job_->input < 0) {
        ++job_->lost;
        return;
    }
    buffer_[held_++] = static_cast<char>(byte);
    if (held_ == buffer_.size()) HandOn();
}

pc::PrinterState PrinterSink::State() {
    if (stop_ != 0) return pc::PrinterState::Offline;
    if (held_ == buffer_.size()) HandOn();
    return held_ == buffer_.size() ? pc::PrinterState::Busy : pc::PrinterState::Ready;
}

pc::PrintOutcome PrinterSink::Offer(std::uint8_t byte, std::uint64_t now) {
    // The path of nearly every byte: a job that delivers, with room left
    // after this byte, so the printer stays ready without asking State.
    if (stop_ == 0 && job_ && job_->input >= 0 && held_ + 1 < buffer_.size()) [[likely]] {
        Put(byte, now);
        return {.taken = true, .state = pc::PrinterState::Ready};
    }
    return OfferAtEdge(byte, now);
}

pc::PrintOutcome PrinterSink::OfferAtEdge(std::uint8_t byte, std::uint64_t now) {
    return pc::OfferWhenReady([this] { return State(); }, [&] { Put(byte, now); });
}

void PrinterSink::Poll(std::uint64_t now) {
    HandOn();
    if (job_ && held_ == 0 && settings_.idleClocks != 0 && now - lastByte_ >= settings_.idleClocks) EndJob();
    Collect();
}

void PrinterSink::WaitForRoom() {
    Await([this] { return held_ == buffer_.size(); });
}

bool PrinterSink::Close() {
    Await([this] { return held_ > 0; });
    HandOn();
    if (held_ > 0) {
        Lose(*job_, Target() + " was busy when the session ended", held_);
        held_ = 0;
    }
    if (job_) EndJob();
    Await([this] { return !ending_.empty(); });
    // After the stop the commands that still run go on without the session.
    for (Job& job : ending_) {
        ReadOutput(job, true);
        if (!job.failure.empty()) Report(job.failure, job.lost);
    }
    ending_.clear();
    return !failed_;
}

void PrinterSink::StartJob() {
    job_.emplace(Job{});
    if (settings_.command.empty()) {
        OpenFile(*job_);
    } else {
        StartCommand(*job_);
    }
}

void PrinterSink::OpenFile(Job& job) {
    // Non-blocking, so a FIFO that nobody reads fails at once instead of
    // holding the session at the open.
    job.input = open(settings_.file.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_NONBLOCK | O_CLOEXEC, 0666);
    if (job.input >= 0) return;
    const int error = errno;
    Lose(job,
         "cannot open " + settings_.file + ": " +
             (error == ENXIO ? "no program reads from the FIFO" : std::strerror(error)),
         0);
}

void PrinterSink::StartCommand(Job& job) {
    int input[2] = {-1, -1}, output[2] = {-1, -1};
    int error = pipe2(input, O_CLOEXEC) == 0 && pipe2(output, O_CLOEXEC) == 0 ? 0 : errno;
    if (error == 0) error = Spawn(settings_.command, input[0], output[1], job.pid);
    CloseIfOpen(input[0]);
    CloseIfOpen(output[1]);
    job.input = input[1];
    job.output = output[0];
    if (error != 0) {
        job.pid = -1;
        CloseIfOpen(job.output);
        Lose(job, Target() + " could not be started: " + std::strerror(error), 0);
        return;
    }
    SetNonBlocking(job.input);
    SetNonBlocking(job.output);
}

void PrinterSink::HandOn() {
    if (held_ == 0) return;
    // The printer file takes what is held whole, at its end: another session
    // printing to it waits, and one that holds it long keeps the printer busy.
    dos::WriteLock lock;
    if (settings_.command.empty() && job_->input >= 0) {
        const dos::DosError locked = lock.Hold(job_->input);
        if (locked == dos::DosError::AccessDenied) return;
        if (locked != dos::DosError::None) {
            // No descriptor left for the lock (or no file behind the handle):
            // no wait would mend that, so the job fails.
            const int reason = locked == dos::DosError::TooManyOpenFiles ? EMFILE : EBADF;
            Lose(*job_, "cannot write to " + Target() + ": " + std::strerror(reason), held_);
            held_ = 0;
            return;
        }
    }
    std::size_t done = rts::WriteWithoutWaiting(job_->input, std::string_view(buffer_.data(), held_));
    // A write that would wait leaves the rest: the printer is busy.
    if (done < held_ && errno != EAGAIN) {
        const int error = errno;
        // What is still in the pipe is lost with the reader too.
        const std::uint64_t unread = error == EPIPE ? Unread(job_->input) : 0;
        const std::string failure = error == EPIPE && !settings_.command.empty()
                                        ? Target() + " stopped reading"
                                        : "cannot write to " + Target() + ": " + std::strerror(error);
        Lose(*job_, failure, held_ - done + unread);
        done = held_;
    }
    std::memmove(buffer_.data(), buffer_.data() + done, held_ - done);
    held_ -= done;
}

void PrinterSink::Lose(Job& job, std::string failure, std::uint64_t bytes) {
    if (job.failure.empty()) job.failure = std::move(failure);
    job.lost += bytes;
    CloseIfOpen(job.input);
}

void PrinterSink::EndJob() {
    Job job = std::move(*job_);
    job_.reset();
    CloseIfOpen(job.input);
    if (job.pid > 0) {
        ending_.push_back(std::move(job));
    } else if (!job.failure.empty()) {
        Report(job.failure, job.lost);
    }
}

void PrinterSink::ReadOutput(Job& job, bool last) {
    std::string lines;
    char piece[4096];
    ssize_t n = 0;
    while (job.output >= 0 && (n = read(job.output, piece, sizeof piece)) != 0) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) break;  // nothing more for now
        for (const char c : std::string_view(piece, static_cast<std::size_t>(n))) {
            job.line += c;
            if (c != '\n' && job.line.size() < MaxLineBytes) continue;
            if (c != '\n') job.line += '\n';
            lines += job.line;
            job.line.clear();
        }
    }
    if (last || n == 0) {
        if (!job.line.empty()) lines += job.line + "\n";
        job.line.clear();
        CloseIfOpen(job.output);
    }
    if (!lines.empty()) say_(lines);
}

void PrinterSink::Collect() {
    if (job_) ReadOutput(*job_);
    for (auto job = ending_.begin(); job != ending_.end();) {
        int status = 0;
        const pid_t reaped = waitpid(job->pid, &status, WNOHANG);
        if (reaped == 0) {
            ReadOutput(*job);
            ++job;
            continue;
        }
        ReadOutput(*job, true);
        if (reaped == job->pid && WIFEXITED(status) && WEXITSTATUS(status) != 0) {
            const int code = WEXITSTATUS(status);
            // The shell's codes for a command it cannot find or run.
            Report(Target() + (code == 126 || code == 127
                                   ? " could not be started (exit code " + std::to_string(code) + ")"
                                   : " failed with exit code " + std::to_string(code)),
                   job->bytes);
        } else if (reaped == job->pid && WIFSIGNALED(status)) {
            Report(Target() + " was ended by signal " + std::to_string(WTERMSIG(status)), job->bytes);
        } else if (!job->failure.empty()) {
            Report(job->failure, job->lost);
        }
        job = ending_.erase(job);
    }
}

void PrinterSink::Report(const std::string& failure, std::uint64_t bytes) {
    say_("korvand: " + failure + ": " + std::to_string(bytes) + " printed bytes not delivered\n");
    failed_ = true;
}

void PrinterSink::Await(const std::function<bool()>& waiting) {
    while (stop_ == 0 && waiting()) {
        std::vector<pollfd> fds;
        if (held_ > 0) fds.push_back({job_->input, POLLOUT, 0});
        if (job_ && job_->output >= 0) fds.push_back({job_->output, POLLIN, 0});
        for (const Job& job : ending_) {
            if (job.output >= 0) fds.push_back({job.output, POLLIN, 0});
        }
        poll(fds.data(), fds.size(), WaitSliceMs);
        HandOn();
        Collect();
    }
}

}  // namespace korvand
