/*
 * Starts the kestral program through the shared process runner and builds the exact text a run
 * must print, CRLF line ends included, for whole-string comparison.
 */
#include "kestral/tests/kestral_run.h"

namespace kestral_test {

ProgramResult RunKestral(const std::string& dir, const std::vector<std::string>& args, long fileSizeLimit) {
    return testing_support::RunProgram(
        {.program = "kestral", .args = args, .directory = dir, .fileSizeLimit = fileSizeLimit});
}

std::string Expected(const std::vector<std::string>& lines) {
    std::string text = "TPU Librarian.  Version 2.0\r\n\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    return text;
}

}  // namespace kestral_test
