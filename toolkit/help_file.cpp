/*
 * Converts help records to and from fixed-size byte blocks and reads or writes them in a record
 * file. A help file must be opened before ReadHelpRecord seeks in it by record number. Opening and
 * writing return their errors to the caller, while a failed read ends in a run error.
 */
#include "toolkit/help_file.h"

#include <algorithm>
#include <limits>

#include "platform/rts/exit.h"

namespace toolkit {
namespace {

constexpr std::size_t LineOffset(int line) { return 2 + static_cast<std::size_t>(line) * (1 + HelpLineWidth); }

}  // namespace

HelpRecordBytes EncodeHelpRecord(const HelpRecord& record) {
    // Zeroed so that the unused tail of each line has a fixed content.
    HelpRecordBytes bytes{};
    bytes[0] = static_cast<std::uint8_t>(record.Next & 0xFF);
    bytes[1] = static_cast<std::uint8_t>(record.Next >> 8);
    for (int i = 0; i < HelpLinesPerRecord; ++i) {
        std::string_view text = record.Lines[i].view();
        std::size_t at = LineOffset(i);
        bytes[at] = static_cast<std::uint8_t>(text.size());
        std::copy(text.begin(), text.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at + 1));
    }
    return bytes;
}

HelpRecord DecodeHelpRecord(const HelpRecordBytes& bytes) {
    HelpRecord record;
    record.Next = static_cast<std::uint16_t>(bytes[0] | (bytes[1] << 8));
    for (int i = 0; i < HelpLinesPerRecord; ++i) {
        std::size_t at = LineOffset(i);
        // A length byte of 200 is cut to the line width, so decoding cannot run into the next line
        // or past the block.
        std::size_t length = std::min<std::size_t>(bytes[at], HelpLineWidth);
        record.Lines[i] = std::string_view(reinterpret_cast<const char*>(bytes.data() + at + 1), length);
    }
    return record;
}

dos::DosError OpenHelpFileForReading(HelpFile& help, std::string_view dosName) {
    if (dos::DosError error = dos::Reset(help.file, dosName, HelpRecordSize, dos::OpenMode::ReadOnly);
        error != dos::DosError::None) {
        return error;
    }
    std::uint32_t records = 0;
    if (dos::DosError error = dos::FileSize(help.file, records); error != dos::DosError::None) {
        help.file = dos::RecordFile{};
        return error;
    }
    // Capped, because a plain cast would turn 65536 records into 0.
    help.RecordCount = static_cast<std::uint16_t>(
        std::min<std::uint32_t>(records, std::numeric_limits<std::uint16_t>::max()));
    return dos::DosError::None;
}

void CloseHelpFile(HelpFile& help) {
    help.file = dos::RecordFile{};
    help.RecordCount = 0;
}

// Must stay out of line: the return address then lies in the caller, which is the place the run
// error reports.
__attribute__((noinline)) HelpRecord ReadHelpRecord(HelpFile& help, std::uint16_t n) {
    HelpRecordBytes bytes{};
    dos::DosError error = dos::Seek(help.file, n);
    if (error == dos::DosError::None) error = dos::BlockRead(help.file, bytes.data(), 1);
    if (error != dos::DosError::None) rts::RunErrorAt(dos::RunErrorOf(error), __builtin_return_address(0));
    return DecodeHelpRecord(bytes);
}

dos::DosError WriteHelpFile(std::string_view dosName, const std::vector<HelpRecord>& records) {
    dos::RecordFile file;
    if (dos::DosError error = dos::RewriteTemporary(file, dosName, HelpRecordSize); error != dos::DosError::None)
        return error;
    for (const HelpRecord& record : records) {
        HelpRecordBytes bytes = EncodeHelpRecord(record);
        if (dos::DosError error = dos::BlockWrite(file, bytes.data(), 1); error != dos::DosError::None) return error;
    }
    // Reached only when every record has been written; an earlier failure returns without the
    // commit.
    return dos::CommitReplace(file);
}

}  // namespace toolkit
