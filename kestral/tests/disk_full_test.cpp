// A rewrite that fails for want of room leaves the old library whole: once
// with a file size limit, once on a file system that is really full.
#include <sched.h>
#include <sys/mount.h>
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "kestral/tests/kestral_run.h"
#include "testing/child_process.h"

namespace kestral_test {
namespace {

constexpr int SkipCode = 77;

// A library of about 64 KiB and a unit of about 20 KiB to add to it.
struct FullDiskCase {
    Bytes library;
    Bytes added = BuildUnit({.name = "X", .codeSize = 20000});

    FullDiskCase() {
        std::vector<Bytes> units;
        for (char name = 'A'; name <= 'H'; ++name) {
            units.push_back(BuildUnit({.name = std::string(1, name), .codeSize = 8000,
                                       .content = static_cast<std::uint8_t>(name)}));
        }
        library = Join(units);
    }
    void WriteInto(const ScratchDir& dir) const {
        dir.Write("LIB.TPL", library);
        dir.Write("X.TPU", added);
    }
    // Adds X, which cannot be written: the old library stays, no temporary file is left.
    void Check(const ScratchDir& dir, long fileSizeLimit) const {
        ProgramResult r = RunKestral(dir.path(), {"LIB", "/+", "X"}, fileSizeLimit);
        EXPECT_EQ(r.errors, Expected({"Adding unit:     X.TPU", "Writing LIB.TPL", "Error writing to file"}));
        EXPECT_EQ(r.exitCode, 1);
        EXPECT_EQ(dir.Read("LIB.TPL"), library);
        EXPECT_EQ(dir.Names(), (std::vector<std::string>{"LIB.TPL", "X.TPU"}));
    }
};

TEST(DiskFull, AFileSizeLimitLeavesTheOldLibraryWhole) {
    rlimit current{};
    if (getrlimit(RLIMIT_FSIZE, &current) != 0 || current.rlim_max < 128 * 1024) {
        GTEST_SKIP() << "no file size limit can be set here";
    }
    FullDiskCase fullDisk;
    ScratchDir dir;
    fullDisk.WriteInto(dir);
    fullDisk.Check(dir, static_cast<long>(fullDisk.library.size() + 4096));

    // The same run with room to spare writes the new library.
    ProgramResult r = RunKestral(dir.path(), {"LIB", "/+", "X"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(dir.Read("LIB.TPL"), Join({fullDisk.library, fullDisk.added}));
}

TEST(DiskFull, AFullFileSystemLeavesTheOldLibraryWhole) {
    ScratchDir dir;
    // In a child with a mount namespace of its own, a small file system over the directory.
    testing_support::ChildResult child = testing_support::RunInChild([&] {
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "size=128k") != 0) {
            return SkipCode;
        }
        FullDiskCase fullDisk;
        fullDisk.WriteInto(dir);
        fullDisk.Check(dir, 0);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (child.exitCode == SkipCode) GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_EQ(child.exitCode, 0) << child.output;
}

TEST(DiskFull, NoInodeLeftForTheTemporaryFileIsDiskFullNotAccessDenied) {
    ScratchDir dir;
    testing_support::ChildResult child = testing_support::RunInChild([&] {
        // Inodes for the directory and the two files only.
        if (unshare(CLONE_NEWNS) != 0 || mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir.path().c_str(), "tmpfs", 0, "nr_inodes=3") != 0) {
            return SkipCode;
        }
        FullDiskCase fullDisk;
        fullDisk.WriteInto(dir);
        ProgramResult r = RunKestral(dir.path(), {"LIB", "/+", "X"});
        const std::string lines = Expected({"Adding unit:     X.TPU", "Writing LIB.TPL"}) + "Runtime error 39 at ";
        EXPECT_EQ(r.errors.substr(0, lines.size()), lines);
        EXPECT_EQ(r.exitCode, 39);
        EXPECT_EQ(dir.Read("LIB.TPL"), fullDisk.library);
        return ::testing::Test::HasFailure() ? 1 : 0;
    });
    if (child.exitCode == SkipCode) GTEST_SKIP() << "no small file system can be mounted here";
    EXPECT_EQ(child.exitCode, 0) << child.output;
}

}  // namespace
}  // namespace kestral_test
