#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/tests/host_directory.h"

namespace {

using dos_test::HostDirectory;

TEST_F(HostDirectory, RecordFilesReadWriteAndReportDosErrors) {
    dos::RecordFile f;
    EXPECT_EQ(dos::Reset(f, "NOSUCH.DAT", 4), dos::ErrFileNotFound);
    EXPECT_EQ(dos::Reset(f, "NODIR\\X.DAT", 4), dos::ErrPathNotFound);
    EXPECT_EQ(dos::Reset(f, "UNITS", 4), dos::ErrAccessDenied);
    EXPECT_EQ(dos::Reset(f, "", 4), dos::ErrFileNotFound);
    EXPECT_EQ(dos::BlockRead(f, nullptr, 1), rts::FileNotOpenError);

    ASSERT_EQ(dos::Rewrite(f, "data.bin", 4), 0);
    ASSERT_EQ(dos::BlockWrite(f, "abcdefghij", 2), 0);
    ASSERT_EQ(dos::BlockWrite(f, "XYZW", 1, nullptr), 0);
    ASSERT_EQ(dos::Close(f), 0);
    ASSERT_EQ(truncate(Host("data.bin").c_str(), 10), 0);

    ASSERT_EQ(dos::Reset(f, "DATA.BIN", 4, dos::OpenMode::ReadOnly), 0);
    std::uint32_t records = 0;
    ASSERT_EQ(dos::FileSize(f, records), 0);
    EXPECT_EQ(records, 2u);  // the partial third record is not counted
    char buffer[12] = {};
    ASSERT_EQ(dos::Seek(f, 1), 0);
    ASSERT_EQ(dos::BlockRead(f, buffer, 1), 0);
    EXPECT_EQ(std::string(buffer, 4), "efgh");
    EXPECT_EQ(dos::BlockRead(f, buffer, 1), rts::DiskReadError);
    std::uint32_t done = 9;
    ASSERT_EQ(dos::Seek(f, 0), 0);
    ASSERT_EQ(dos::BlockRead(f, buffer, 3, &done), 0);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(dos::Close(f), 0);
    EXPECT_EQ(dos::Erase("data.bin"), 0);
    EXPECT_EQ(dos::Erase("data.bin"), dos::ErrFileNotFound);
}

TEST_F(HostDirectory, TemporaryFileReplacesTheTargetOnlyWhenCommitted) {
    Make("lib.tpl", "old");
    chmod(Host("lib.tpl").c_str(), 0640);
    dos::RecordFile f;
    ASSERT_EQ(dos::RewriteTemporary(f, "LIB.TPL", 1), 0);
    ASSERT_EQ(dos::BlockWrite(f, "new!", 4), 0);
    dos::Discard(f);
    std::ifstream in(Host("lib.tpl"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");

    ASSERT_EQ(dos::RewriteTemporary(f, "LIB.TPL", 1), 0);
    ASSERT_EQ(dos::BlockWrite(f, "new!", 4), 0);
    ASSERT_EQ(dos::CommitReplace(f), 0);
    std::ifstream again(Host("lib.tpl"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "new!");
    struct stat st {};
    ASSERT_EQ(stat(Host("lib.tpl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::vector<std::string> left;
    dos::SearchRec rec;
    for (int e = dos::FindFirst("*.*", dos::AttrAnyFile, rec); e == 0; e = dos::FindNext(rec)) {
        left.push_back(rec.Name);
    }
    EXPECT_EQ(left, (std::vector<std::string>{".", "..", "LIB.TPL", "LONGDIRE", "README", "UNITS"}));
}

}  // namespace
