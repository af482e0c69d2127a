/*
 * Checks the help file format at two levels: the bytes of a single record in memory, then whole
 * files written, opened and read in a scratch directory. Encoding and decoding are tested against
 * fixed offsets, so a change of layout shows up even if both sides change together. Records are
 * numbered from 0, and a file must be opened before records are read from it.
 */
#include "toolkit/help_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "testing/child_process.h"
#include "testing/scratch_dir.h"

namespace {

using toolkit::HelpRecord;
using toolkit::HelpRecordBytes;

HelpRecord Page(std::uint16_t next, std::string_view a, std::string_view b = "", std::string_view c = "",
                std::string_view d = "") {
    HelpRecord r;
    r.Next = next;
    r.Lines = {toolkit::HelpLine(a), toolkit::HelpLine(b), toolkit::HelpLine(c), toolkit::HelpLine(d)};
    return r;
}

TEST(HelpRecordFormat, FieldsLieAtTheirOffsets) {
    // A record is 2 bytes of Next and four lines of 1 length byte and 70 characters: 2 + 4 * 71 =
    // 286. Line lengths therefore lie at 2, 73, 144 and 215.
    HelpRecordBytes bytes = toolkit::EncodeHelpRecord(Page(0x0102, "70", "4", "5", std::string(70, 'x')));
    EXPECT_EQ(bytes.size(), 286u);
    EXPECT_EQ(bytes[0], 0x02);  // Next, little-endian
    EXPECT_EQ(bytes[1], 0x01);
    EXPECT_EQ(bytes[2], 2);
    EXPECT_EQ(bytes[3], '7');
    EXPECT_EQ(bytes[4], '0');
    EXPECT_EQ(bytes[73], 1);
    EXPECT_EQ(bytes[74], '4');
    EXPECT_EQ(bytes[144], 1);
    EXPECT_EQ(bytes[145], '5');
    EXPECT_EQ(bytes[215], 70);
    EXPECT_EQ(bytes[285], 'x');
    HelpRecord back = toolkit::DecodeHelpRecord(bytes);
    EXPECT_EQ(back.Next, 0x0102);
    EXPECT_EQ(back.Lines[3].view(), std::string(70, 'x'));
}

TEST(HelpRecordFormat, BytesBehindALineAreIgnoredAndALengthOver70ReadsAs70) {
    HelpRecordBytes bytes = toolkit::EncodeHelpRecord(Page(0, "abc"));
    bytes[6] = 'Z';  // behind "abc"
    bytes[73] = 200;  // damaged length of line 2
    for (int i = 74; i < 144; ++i) bytes[i] = 'q';
    HelpRecord r = toolkit::DecodeHelpRecord(bytes);
    EXPECT_EQ(r.Lines[0].view(), "abc");
    EXPECT_EQ(r.Lines[1].view(), std::string(70, 'q'));  // never past the line's 70 bytes
}

class HelpFileOnDisk : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(chdir(dir_.path().c_str()), 0); }
    // Leaves the scratch directory before dir_ is destroyed, which happens after TearDown.
    void TearDown() override { ASSERT_EQ(chdir("/"), 0); }
    testing_support::ScratchDir dir_{'h'};
};

TEST_F(HelpFileOnDisk, WrittenRecordsReadBackAndAPartialRecordIsNotCounted) {
    std::vector<HelpRecord> records = {Page(0, "70", "4", "5"), Page(2, "first"), Page(0, "second")};
    ASSERT_EQ(toolkit::WriteHelpFile("kelvo.hlp", records), dos::DosError::None);
    toolkit::HelpFile help;
    // Opened in capitals though written in small letters: the name has to match regardless of
    // case.
    ASSERT_EQ(toolkit::OpenHelpFileForReading(help, "KELVO.HLP"), dos::DosError::None);
    EXPECT_EQ(help.RecordCount, 3);
    EXPECT_EQ(toolkit::ReadHelpRecord(help, 1).Next, 2);
    EXPECT_EQ(toolkit::ReadHelpRecord(help, 2).Lines[0].view(), "second");
    toolkit::CloseHelpFile(help);

    // The file grows from 3 * 286 = 858 to 859 bytes, which is still three whole records.
    std::ofstream("kelvo.hlp", std::ios::app) << 'x';
    ASSERT_EQ(toolkit::OpenHelpFileForReading(help, "kelvo.hlp"), dos::DosError::None);
    EXPECT_EQ(help.RecordCount, 3);
    toolkit::CloseHelpFile(help);
    EXPECT_EQ(toolkit::OpenHelpFileForReading(help, "nosuch.hlp"), dos::DosError::FileNotFound);
}

TEST_F(HelpFileOnDisk, ReadingBeyondTheFileIsTheRunTimeStop) {
    ASSERT_EQ(toolkit::WriteHelpFile("kelvo.hlp", {Page(0, "70"), Page(0, "only")}), dos::DosError::None);
    auto result = testing_support::RunInChild([] {
        toolkit::HelpFile help;
        if (toolkit::OpenHelpFileForReading(help, "kelvo.hlp") != dos::DosError::None) return 1;
        // The file holds records 0 and 1. The read is expected to end the process, hence the
        // child; exit code 1 would mean the open failed, 0 that the read returned.
        toolkit::ReadHelpRecord(help, 5);
        return 0;
    });
    EXPECT_EQ(result.exitCode, rts::DiskReadError);
    EXPECT_EQ(result.output.rfind("Runtime error 100 at ", 0), 0u) << result.output;
}

}  // namespace
