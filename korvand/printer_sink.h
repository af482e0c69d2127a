#pragma once
// Where the PC's printer output goes on the host: appended to a file, or
// piped to a host command given by the user.
#include <cstdio>
#include <string>

namespace korvand {

inline constexpr char PrinterFileName[] = "PRINTER.OUT";
inline constexpr char PrinterCommandVariable[] = "KORVAND_PRINTER";

class PrinterSink {
public:
    // command empty: append to the file.
    PrinterSink(std::string file, std::string command);
    ~PrinterSink();
    PrinterSink(const PrinterSink&) = delete;
    PrinterSink& operator=(const PrinterSink&) = delete;

    void Put(unsigned char byte) { pending_ += static_cast<char>(byte); }
    // Hands what was printed to the file or the command; false (with a
    // message on standard error, once) when it could not take it.
    bool Flush();
    // Flushes and closes; the command then prints the job.
    bool Close();

private:
    bool Open();
    std::string file_;
    std::string command_;
    std::string pending_;
    int fd_ = -1;
    std::FILE* pipe_ = nullptr;
    bool failed_ = false;
};

}  // namespace korvand
