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
    EXPECT_EQ(dos::Reset(f, "NOSUCH.DAT", 4), dos::DosError::FileNotFound);
    EXPECT_EQ(dos::Reset(f, "NODIR\\X.DAT", 4), dos::DosError::PathNotFound);
    EXPECT_EQ(dos::Reset(f, "UNITS", 4), dos::DosError::AccessDenied);
    EXPECT_EQ(dos::Reset(f, "", 4), dos::DosError::FileNotFound);
    EXPECT_EQ(dos::BlockRead(f, nullptr, 1), dos::DosError::FileNotOpen);

    ASSERT_EQ(dos::Rewrite(f, "data.bin", 4), dos::DosError::None);
    ASSERT_EQ(dos::BlockWrite(f, "abcdefghij", 2), dos::DosError::None);
    ASSERT_EQ(dos::BlockWrite(f, "XYZW", 1, nullptr), dos::DosError::None);
    ASSERT_EQ(dos::Close(f), dos::DosError::None);
    ASSERT_EQ(truncate(Host("data.bin").c_str(), 10), 0);

    ASSERT_EQ(dos::Reset(f, "DATA.BIN", 4, dos::OpenMode::ReadOnly), dos::DosError::None);
    std::uint32_t records = 0;
    ASSERT_EQ(dos::FileSize(f, records), dos::DosError::None);
    EXPECT_EQ(records, 2u);  // the partial third record is not counted
    char buffer[12] = {};
    ASSERT_EQ(dos::Seek(f, 1), dos::DosError::None);
    ASSERT_EQ(dos::BlockRead(f, buffer, 1), dos::DosError::None);
    EXPECT_EQ(std::string(buffer, 4), "efgh");
    EXPECT_EQ(dos::BlockRead(f, buffer, 1), dos::DosError::DiskRead);
    std::uint32_t done = 9;
    ASSERT_EQ(dos::Seek(f, 0), dos::DosError::None);
    ASSERT_EQ(dos::BlockRead(f, buffer, 3, &done), dos::DosError::None);
    EXPECT_EQ(done, 2u);
    EXPECT_EQ(dos::Close(f), dos::DosError::None);
    EXPECT_EQ(dos::Erase("data.bin"), dos::DosError::None);
    EXPECT_EQ(dos::Erase("data.bin"), dos::DosError::FileNotFound);
}

TEST_F(HostDirectory, TemporaryFileReplacesTheTargetOnlyWhenCommitted) {
    Make("lib.tpl", "old");
    chmod(Host("lib.tpl").c_str(), 0640);
    dos::RecordFile f;
    ASSERT_EQ(dos::RewriteTemporary(f, "LIB.TPL", 1), dos::DosError::None);
    ASSERT_EQ(dos::BlockWrite(f, "new!", 4), dos::DosError::None);
    dos::Discard(f);
    std::ifstream in(Host("lib.tpl"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "old");

    ASSERT_EQ(dos::RewriteTemporary(f, "LIB.TPL", 1), dos::DosError::None);
    ASSERT_EQ(dos::BlockWrite(f, "new!", 4), dos::DosError::None);
    ASSERT_EQ(dos::CommitReplace(f), dos::DosError::None);
    std::ifstream again(Host("lib.tpl"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(again), {}), "new!");
    struct stat st {};
    ASSERT_EQ(stat(Host("lib.tpl").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    std::vector<std::string> left;
    dos::SearchRec rec;
    for (dos::DosError e = dos::FindFirst("*.*", dos::AttrAnyFile, rec); e == dos::DosError::None;
         e = dos::FindNext(rec)) {
        left.push_back(rec.Name);
    }
    EXPECT_EQ(left, (std::vector<std::string>{".", "..", "LIB.TPL", "LONGDIRE", "README", "UNITS"}));
}

// A host dot file is hidden on DOS: it opens as any file, but a create does
// not truncate it, so .profile, seen as PROFILE, is never overwritten unseen;
// nor does a create make the missing file a hidden link points to.
TEST_F(HostDirectory, ACreateLeavesAHiddenFileAsItWas) {
    Make(".profile", "settings");
    dos::RecordFile f;
    EXPECT_EQ(dos::Rewrite(f, "PROFILE", 1), dos::DosError::AccessDenied);
    EXPECT_EQ(ReadText(Host(".profile")), "settings");
    ASSERT_EQ(dos::Reset(f, "PROFILE", 1, dos::OpenMode::ReadOnly), dos::DosError::None);
    EXPECT_EQ(dos::Close(f), dos::DosError::None);
    ASSERT_EQ(symlink("missing.cfg", Host(".config").c_str()), 0);
    EXPECT_EQ(dos::Rewrite(f, "CONFIG", 1), dos::DosError::AccessDenied);
    EXPECT_NE(access(Host("missing.cfg").c_str(), F_OK), 0);
}

// A rewrite through a temporary file refuses a hidden file as a create does
// where the name reaching it is the DOS name fitted from it, and replaces it
// where the name is its own: as typed in the DOS name, or as the user typed
// it the Linux way beside the DOS form that was made of it. A link of an
// ordinary name is no hidden file, wherever it points.
TEST_F(HostDirectory, ATemporaryFileReplacesAHiddenFileOnlyWhereItIsNamedByItsOwnName) {
    ASSERT_EQ(symlink(".store.hlp", Host("link.hlp").c_str()), 0);
    struct Case {
        const char* dosTarget;
        const char* typedName;
        const char* written;  // the host file the rewrite reaches
        dos::DosError result;
    };
    const Case cases[] = {
        {"KELVO.HLP", "", ".kelvo.hlp", dos::DosError::AccessDenied},
        {".\\kelvo.hlp", "", ".kelvo.hlp", dos::DosError::AccessDenied},
        {"KELVO.HLP", "kelvo.hlp", ".kelvo.hlp", dos::DosError::AccessDenied},
        {"KELVO.HLP", ".kelvo.hlp", ".kelvo.hlp", dos::DosError::None},
        {".\\KELVO.HLP", ".KELVO.hlp", ".kelvo.hlp", dos::DosError::None},
        {".KELVO.HLP", "", ".kelvo.hlp", dos::DosError::None},
        {"C:.\\.kelvo.hlp", "", ".kelvo.hlp", dos::DosError::None},
        {"STORE.HLP", "", ".store.hlp", dos::DosError::AccessDenied},
        {"LINK.HLP", "", ".store.hlp", dos::DosError::None},
    };
    for (const Case& c : cases) {
        Make(".kelvo.hlp", "old");
        Make(".store.hlp", "old");
        dos::RecordFile f;
        EXPECT_EQ(dos::RewriteTemporary(f, c.dosTarget, 1, c.typedName), c.result) << c.dosTarget << " " << c.typedName;
        if (c.result == dos::DosError::None) {
            ASSERT_EQ(dos::BlockWrite(f, "new", 3), dos::DosError::None);
            ASSERT_EQ(dos::CommitReplace(f), dos::DosError::None);
        }
        EXPECT_EQ(ReadText(Host(c.written)), c.result == dos::DosError::None ? "new" : "old") << c.dosTarget;
        EXPECT_EQ(testing_support::EntryNames(root_),
                  (std::vector<std::string>{".kelvo.hlp", ".store.hlp", "link.hlp", "long directory name", "readme",
                                            "units"}))
            << c.dosTarget;
    }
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
                if (dos::Reset(f, name, 1, mode) != dos::DosError::AccessDenied) ++failures;
            }
            dos::RecordFile f;
            if (dos::Rewrite(f, name, 1) != dos::DosError::AccessDenied) ++failures;
        }
        return failures;
    });
    EXPECT_EQ(child.exitCode, 0);
    struct stat st {};
    ASSERT_EQ(stat(Host("pipe.tpl").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
}

// A rewrite through a temporary file would put a regular file in the place
// of whatever the name reaches: it refuses anything else, and never commits
// here, so no refusal missed could replace a device.
TEST_F(HostDirectory, ATemporaryFileReplacesNothingThatIsNoRegularFile) {
    ASSERT_EQ(mkfifo(Host("pipe.hlp").c_str(), 0644), 0);
    ASSERT_EQ(symlink("pipe.hlp", Host("topipe.hlp").c_str()), 0);
    ASSERT_EQ(symlink("loop.hlp", Host("loop.hlp").c_str()), 0);
    ASSERT_EQ(symlink("units", Host("todir.hlp").c_str()), 0);
    for (const char* name : {"PIPE.HLP", "TOPIPE.HLP", "LOOP.HLP", "TODIR.HLP", "UNITS"}) {
        dos::RecordFile f;
        EXPECT_EQ(dos::RewriteTemporary(f, name, 1), dos::DosError::AccessDenied) << name;
        dos::Discard(f);
    }
    struct stat st {};
    ASSERT_EQ(lstat(Host("pipe.hlp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    ASSERT_EQ(lstat(Host("loop.hlp").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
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
        return static_cast<int>(dos::RewriteTemporary(f, "SMALL\\LIB.TPL", 1));
    });
    if (child.exitCode == 77) GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_EQ(child.exitCode, static_cast<int>(dos::DosError::DiskFull));
}

// The rename is not on disk until the directory is flushed: a directory that
// cannot be flushed (here one that cannot be opened for reading) makes the
// commit fail like a failed write.
TEST_F(HostDirectory, ADirectoryThatCannotBeFlushedFailsTheCommit) {
    if (geteuid() == 0) GTEST_SKIP() << "root opens any directory";
    ASSERT_EQ(mkdir(Host("locked").c_str(), 0700), 0);
    dos::RecordFile f;
    ASSERT_EQ(dos::RewriteTemporary(f, "LOCKED\\X.DAT", 1), dos::DosError::None);
    ASSERT_EQ(dos::BlockWrite(f, "data", 4), dos::DosError::None);
    ASSERT_EQ(chmod(Host("locked").c_str(), 0300), 0);
    EXPECT_EQ(dos::CommitReplace(f), dos::DosError::DiskWrite);
    chmod(Host("locked").c_str(), 0700);
}

}  // namespace
