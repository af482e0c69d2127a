#include "console/internal/line_mode.h"

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <optional>

#include "platform/rts/exit.h"
#include "platform/rts/waiting_read.h"
#include "platform/rts/write_all.h"

namespace console {
namespace {

class LineBackend final : public Backend {
public:
    // Output that cannot be written is the run-time stop for a write failure,
    // found at once rather than when a buffer is handed on at the end.
    void Written(std::string_view text) override {
        std::fflush(stdout);  // anything written through the C library goes first
        if (rts::WriteAll(STDOUT_FILENO, text) != text.size()) rts::RunError(rts::DiskWriteError);
    }

    Key ReadKey() override {
        auto byte = ReadByte();
        if (!byte) rts::RunError(rts::DiskReadError);
        return Key{*byte, 0};
    }

    bool KeyWaiting() override {
        std::fflush(stdout);
        pollfd input{STDIN_FILENO, POLLIN, 0};
        return poll(&input, 1, 0) > 0;
    }

    bool ReadLine(std::string& line) override {
        line.clear();
        for (;;) {
            auto byte = ReadByte();
            if (!byte) return !line.empty();
            if (*byte == '\n') break;
            line += static_cast<char>(*byte);
        }
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    }

    void Pause(int ms) override {
        std::fflush(stdout);
        SleepMs(ms);
    }

private:
    // One byte of standard input, unbuffered so nothing is read ahead of a
    // program that hands its input on; nothing at the end of input. A
    // standard input left non-blocking is waited on. Input that cannot be
    // read is the run-time stop for a read failure.
    static std::optional<std::uint8_t> ReadByte() {
        std::fflush(stdout);
        unsigned char byte;
        for (;;) {
            ssize_t n = rts::ReadWaiting(STDIN_FILENO, &byte, 1);
            if (n == 1) return byte;
            if (n < 0 && errno == EINTR) continue;
            if (n < 0) rts::RunError(rts::DiskReadError);
            return std::nullopt;
        }
    }
};

}  // namespace

std::unique_ptr<Backend> MakeLineBackend() { return std::make_unique<LineBackend>(); }

}  // namespace console
