#pragma once
// The help file: a plain sequence of 286-byte records, record n holding the
// page of help number n. Record 0 is a header record, not a page.
#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/dos/dos.h"
#include "platform/rts/short_string.h"

namespace toolkit {

inline constexpr int HelpLinesPerRecord = 4;
inline constexpr int HelpLineWidth = 70;
inline constexpr std::uint32_t HelpRecordSize = 2 + HelpLinesPerRecord * (1 + HelpLineWidth);
inline constexpr std::string_view HelpFileName = "kelvo.hlp";

using HelpLine = rts::ShortString<HelpLineWidth>;

struct HelpRecord {
    std::uint16_t Next = 0;  // help number of the page that continues this one, 0 for none
    std::array<HelpLine, HelpLinesPerRecord> Lines;
};

using HelpRecordBytes = std::array<std::uint8_t, HelpRecordSize>;

// The bytes of a record: Next little-endian, then each line as a length byte
// and 70 character bytes; the bytes behind a line's text are zero.
HelpRecordBytes EncodeHelpRecord(const HelpRecord& record);
// The record of its bytes. A length byte above 70 is read as 70, so a damaged
// record never yields bytes from outside it.
HelpRecord DecodeHelpRecord(const HelpRecordBytes& bytes);

// A help file open for reading.
struct HelpFile {
    dos::RecordFile file;
    std::uint16_t RecordCount = 0;  // whole records; a trailing partial one is not counted
    bool IsOpen() const { return file.fd >= 0; }
};

// Opens the file and counts its records.
[[nodiscard]] dos::DosError OpenHelpFileForReading(HelpFile& help, std::string_view dosName);
void CloseHelpFile(HelpFile& help);
// Reads record n. A failed read, including a record beyond the end of the
// file, is the common run-time stop.
HelpRecord ReadHelpRecord(HelpFile& help, std::uint16_t n);

// Writes the records in order from record 0 into a temporary file beside
// dosName and renames it over dosName, so a failed write never leaves a partly
// written help file behind.
[[nodiscard]] dos::DosError WriteHelpFile(std::string_view dosName, const std::vector<HelpRecord>& records);

}  // namespace toolkit
