#include "korvand/printer_sink.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>

#include "platform/rts/write_all.h"

namespace korvand {

PrinterSink::PrinterSink(std::string file, std::string command) : file_(std::move(file)), command_(std::move(command)) {}

PrinterSink::~PrinterSink() { Close(); }

bool PrinterSink::Open() {
    if (fd_ >= 0 || pipe_ != nullptr) return true;
    if (!command_.empty()) {
        // A printer command that ends early must not end the session.
        std::signal(SIGPIPE, SIG_IGN);
        pipe_ = popen(command_.c_str(), "w");
        if (pipe_ == nullptr) std::fprintf(stderr, "korvand: cannot start printer command %s: %s\n", command_.c_str(), std::strerror(errno));
        return pipe_ != nullptr;
    }
    fd_ = open(file_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0666);
    if (fd_ < 0) std::fprintf(stderr, "korvand: cannot open %s: %s\n", file_.c_str(), std::strerror(errno));
    return fd_ >= 0;
}

bool PrinterSink::Flush() {
    if (pending_.empty()) return true;
    if (failed_) return false;
    bool ok = Open();
    if (ok && pipe_ != nullptr) {
        ok = std::fwrite(pending_.data(), 1, pending_.size(), pipe_) == pending_.size() && std::fflush(pipe_) == 0;
    } else if (ok) {
        ok = rts::WriteAll(fd_, pending_) == pending_.size();
    }
    if (!ok) {
        std::fprintf(stderr, "korvand: printer output could not be written: %s\n", std::strerror(errno));
        failed_ = true;
        return false;
    }
    pending_.clear();
    return true;
}

bool PrinterSink::Close() {
    bool ok = Flush();
    if (pipe_ != nullptr) {
        ok = pclose(pipe_) == 0 && ok;
        pipe_ = nullptr;
    }
    if (fd_ >= 0) {
        ok = close(fd_) == 0 && ok;
        fd_ = -1;
    }
    return ok;
}

}  // namespace korvand
