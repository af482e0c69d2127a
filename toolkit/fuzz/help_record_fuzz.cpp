// Decodes arbitrary bytes as help records: every line stays within its 70
// characters and a record encodes back to the same significant bytes.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "toolkit/help_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    toolkit::HelpRecordBytes bytes{};
    std::memcpy(bytes.data(), data, size < bytes.size() ? size : bytes.size());
    toolkit::HelpRecord record = toolkit::DecodeHelpRecord(bytes);
    for (const auto& line : record.Lines) {
        if (line.length() > static_cast<std::size_t>(toolkit::HelpLineWidth)) std::abort();
    }
    toolkit::HelpRecord again = toolkit::DecodeHelpRecord(toolkit::EncodeHelpRecord(record));
    if (again.Next != record.Next) std::abort();
    for (int i = 0; i < toolkit::HelpLinesPerRecord; ++i) {
        if (again.Lines[i].view() != record.Lines[i].view()) std::abort();
    }
    return 0;
}
