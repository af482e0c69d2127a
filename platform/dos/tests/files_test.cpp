#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/tests/host_directory.h"
#include "testing/child_process.h"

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

TEST_F(HostDirectory, FilesThatAreNoRegularFilesAreRefusedWithoutWaiting) {
    ASSERT_EQ(mkfifo(Host("pipe.tpl").c_str(), 0644), 0);
    ASSERT_EQ(symlink("/dev/null", Host("device.tpl").c_str()), 0);
    // A child, so that an open that waits for a partner ends the test instead of hanging it.
    testing_support::ChildResult child = testing_support::RunInChild([] {
        alarm(10);
        int failures = 0;
        for (const char* name : {"PIPE.TPL", "DEVICE.TPL"}) {
            for (dos::OpenMode mode : {dos::OpenMode::ReadOnly, dos::OpenMode::WriteOnly, dos::OpenMode::ReadWrite}) {
                dos::RecordFile f;
                if (dos::Reset(f, name, 1, mode) != dos::ErrAccessDenied) ++failures;
            }
            dos::RecordFile f;
            if (dos::Rewrite(f, name, 1) != dos::ErrAccessDenied) ++failures;
        }
        return failures;
    });
    EXPECT_EQ(child.exitCode, 0);
    struct stat st {};
    ASSERT_EQ(stat(Host("pipe.tpl").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

TEST_F(HostDirectory, ATemporaryFileThatCannotBeCreatedForWantOfRoomIsDiskFull) {
    ASSERT_EQ(mkdir(Host("small").c_str(), 0755), 0);
    testing_support::ChildResult child = testing_support::RunInChild([this] {
        // A file system of its own with no inode left for a new file.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", Host("small").c_str(), "tmpfs", 0, "nr_inodes=1") != 0) {
            return 77;
        }
        dos::RecordFile f;
        return dos::RewriteTemporary(f, "SMALL\\LIB.TPL", 1);
    });
    if (child.exitCode == 77) GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_EQ(child.exitCode, dos::ErrDiskFull);
}

// The rename is not on disk until the directory is flushed: a directory that
// cannot be flushed (here one that cannot be opened for reading) makes the
// commit fail like a failed write.
TEST_F(HostDirectory, ADirectoryThatCannotBeFlushedFailsTheCommit) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens any directory";
    ASSERT_EQ(mkdir(Host("locked").c_str(), 0700), 0);
    dos::RecordFile f;
    ASSERT_EQ(dos::RewriteTemporary(f, "LOCKED\\X.DAT", 1), 0);
    ASSERT_EQ(dos::BlockWrite(f, "data", 4), 0);
    ASSERT_EQ(chmod(Host("locked").c_str(), 0300), 0);
    EXPECT_EQ(dos::CommitReplace(f), rts::DiskWriteError);
    chmod(Host("locked").c_str(), 0700);
}

}  // namespace
