// Writers of one host file in two processes, and in one.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "platform/dos/dos.h"
#include "platform/dos/tests/host_directory.h"
#include "testing/child_process.h"

namespace {

using dos_test::HostDirectory;

// Whether another process could take the file's lock now.
bool FreeForOthers(const std::string& hostPath) {
    // The child opens the file anew because a flock lock belongs to an open file description: a
    // fresh one conflicts even with a lock the parent holds. LOCK_NB answers at once, and a lock
    // taken here goes when the child exits. A file that cannot be opened also counts as not free.
    return testing_support::RunInChild([&] {
               const int fd = open(hostPath.c_str(), O_RDONLY);
               return fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0 ? 0 : 1;
           }).exitCode == 0;
}

TEST_F(HostDirectory, AWriterInAnotherProcessWaitsAndThenFindsTheTrueEnd) {
    int holding[2];
    ASSERT_EQ(pipe(holding), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // The first writer: says when it holds the file, writes a while later.
        dos::RecordFile first;
        // The byte goes out only after Rewrite has succeeded, so the parent opens the file no
        // earlier than that.
        const bool ok = dos::Rewrite(first, "LOG.TXT", 1) == dos::DosError::None && write(holding[1], "h", 1) == 1;
        // Well below the five seconds a writer waits, so the parent's Reset keeps retrying instead
        // of giving up with AccessDenied.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        const bool written = ok && dos::BlockWrite(first, "first", 5) == dos::DosError::None;
        _exit(written && dos::Close(first) == dos::DosError::None ? 0 : 1);
    }
    // If the parent kept this end open, the read below would block for good when the child exits
    // without sending its byte.
    close(holding[1]);
    char held = 0;
    ASSERT_EQ(read(holding[0], &held, 1), 1);
    close(holding[0]);
    dos::RecordFile second;
    std::uint64_t end = 0;
    EXPECT_EQ(dos::Reset(second, "LOG.TXT", 1, dos::OpenMode::WriteOnly), dos::DosError::None);
    EXPECT_EQ(dos::FileBytes(second, end), dos::DosError::None);
    EXPECT_EQ(end, 5u) << "the second writer did not wait for the first";
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_EQ(status, 0);
}

TEST_F(HostDirectory, AProcessHoldsOneLockForAllItsWritersOfAFile) {
    Make("log.txt", "x");
    dos::RecordFile a, b, reader;
    ASSERT_EQ(dos::Reset(a, "LOG.TXT", 1, dos::OpenMode::ReadWrite), dos::DosError::None);
    // Both spellings lead to one device and inode, so the holder count goes from 1 to 2 and flock
    // is not called again.
    ASSERT_EQ(dos::Reset(b, "log.txt", 1, dos::OpenMode::WriteOnly), dos::DosError::None) << "it waited for itself";
    EXPECT_FALSE(FreeForOthers(Host("log.txt")));
    ASSERT_EQ(dos::Close(a), dos::DosError::None);
    EXPECT_FALSE(FreeForOthers(Host("log.txt"))) << "given back with the first writer of two";
    ASSERT_EQ(dos::Reset(reader, "LOG.TXT", 1, dos::OpenMode::ReadOnly), dos::DosError::None);
    ASSERT_EQ(dos::Close(b), dos::DosError::None);
    EXPECT_TRUE(FreeForOthers(Host("log.txt"))) << "a reader holds no lock";
}

TEST_F(HostDirectory, ANewFileIsCreatedOnlyWhereThereIsNone) {
    dos::RecordFile f;
    ASSERT_EQ(dos::CreateNew(f, "NEW.TXT", 1), dos::DosError::None);
    ASSERT_EQ(dos::BlockWrite(f, "kept", 4), dos::DosError::None);
    ASSERT_EQ(dos::Close(f), dos::DosError::None);
    // Refused despite the other letter case; the size read below shows that the refusal left the
    // four bytes in place.
    EXPECT_EQ(dos::CreateNew(f, "new.txt", 1), dos::DosError::AccessDenied);
    std::uint64_t bytes = 0;
    ASSERT_EQ(dos::Reset(f, "NEW.TXT", 1, dos::OpenMode::ReadOnly), dos::DosError::None);
    ASSERT_EQ(dos::FileBytes(f, bytes), dos::DosError::None);
    EXPECT_EQ(bytes, 4u);
}

}  // namespace
