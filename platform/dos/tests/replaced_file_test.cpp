#include "platform/dos/internal/replaced_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include "platform/dos/dos.h"
#include "platform/dos/tests/host_directory.h"
#include "testing/child_process.h"
#include "testing/scratch_dir.h"

namespace {

using dos_test::HostDirectory;

// Writes text through a temporary file committed in place of the DOS name.
dos::DosError Replace(std::string_view dosName, std::string_view text) {
    dos::RecordFile f;
    if (dos::DosError error = dos::RewriteTemporary(f, dosName, 1); error != dos::DosError::None) return error;
    if (dos::DosError error = dos::BlockWrite(f, text.data(), static_cast<std::uint32_t>(text.size()));
        error != dos::DosError::None) {
        return error;
    }
    return dos::CommitReplace(f);
}

TEST(ReplacedFile, SetIdBitsNeverSurviveAChangeOfOwner) {
    struct Case {
        mode_t oldMode;
        bool sameOwner;
        bool sameGroup;
        mode_t mode;
    };
    const Case cases[] = {
        {0100644, true, true, 0644}, {06755, true, true, 06755},  {06755, false, true, 0755},
        {06755, true, false, 04755}, {06755, false, false, 0755}, {01777, false, false, 01777},
        {02640, true, false, 0640},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(dos::replaced::ModeInPlaceOf(c.oldMode, c.sameOwner, c.sameGroup), c.mode)
            << std::oct << c.oldMode << " " << c.sameOwner << c.sameGroup;
    }
}

TEST_F(HostDirectory, AReplacedFileBehindALinkIsWrittenWhereTheLinkPoints) {
    Make("units/real.tpl", "old");
    ASSERT_EQ(symlink("units/real.tpl", Host("lib.tpl").c_str()), 0);           // relative
    ASSERT_EQ(symlink(Host("lib.tpl").c_str(), Host("chain.tpl").c_str()), 0);  // absolute, to a link
    ASSERT_EQ(symlink("units/new.tpl", Host("dangling.tpl").c_str()), 0);
    ASSERT_EQ(Replace("LIB.TPL", "first"), dos::DosError::None);
    ASSERT_EQ(Replace("CHAIN.TPL", "second"), dos::DosError::None);
    ASSERT_EQ(Replace("DANGLING.TPL", "third"), dos::DosError::None);
    for (const char* link : {"lib.tpl", "chain.tpl", "dangling.tpl"}) {
        struct stat st {};
        ASSERT_EQ(lstat(Host(link).c_str(), &st), 0);
        EXPECT_TRUE(S_ISLNK(st.st_mode)) << link << " is a link still";
    }
    EXPECT_EQ(ReadText(Host("units/real.tpl")), "second");
    EXPECT_EQ(ReadText(Host("units/new.tpl")), "third");
    // No temporary file stays beside the links or their targets.
    int hidden = 0;
    for (const std::string& dir : {root_, Host("units")}) {
        for (const std::string& name : testing_support::EntryNames(dir)) hidden += name[0] == '.';
    }
    EXPECT_EQ(hidden, 1);
}

// A file the user may not write (a read-only one) cannot be truncated, so it
// is not replaced either: it stays as it was and no temporary file is left.
TEST_F(HostDirectory, AFileTheUserMayNotWriteIsNotReplaced) {
    Make("locked.tpl", "old");
    ASSERT_EQ(chmod(Host("locked.tpl").c_str(), 0444), 0);
    ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
    testing_support::ChildResult child = testing_support::RunInChild([] {
        const uid_t nobody = 65534;  // root may write any file
        if (geteuid() == 0 && (setgid(nobody) != 0 || setuid(nobody) != 0)) return 255;
        return static_cast<int>(Replace("LOCKED.TPL", "new"));
    });
    EXPECT_EQ(child.exitCode, static_cast<int>(dos::DosError::AccessDenied));
    EXPECT_EQ(ReadText(Host("locked.tpl")), "old");
    for (const std::string& name : testing_support::EntryNames(root_)) EXPECT_NE(name[0], '.') << name;
}

// Only a regular file is replaced, as only one is opened: a directory, a FIFO
// or a device, named or reached through a link, stays what it was, as does a
// link that leads to itself.
TEST_F(HostDirectory, WhatIsNotARegularFileIsNeverReplaced) {
    ASSERT_EQ(mkfifo(Host("pipe.hlp").c_str(), 0644), 0);
    ASSERT_EQ(mkdir(Host("dir.hlp").c_str(), 0755), 0);
    ASSERT_EQ(symlink("pipe.hlp", Host("topipe.hlp").c_str()), 0);
    ASSERT_EQ(symlink("dir.hlp", Host("todir.hlp").c_str()), 0);
    ASSERT_EQ(symlink("loop.hlp", Host("loop.hlp").c_str()), 0);
    struct Case {
        const char* dos;
        const char* behind;
        mode_t type;
    };
    for (const Case& c : {Case{"PIPE.HLP", "pipe.hlp", S_IFIFO}, Case{"DIR.HLP", "dir.hlp", S_IFDIR},
                          Case{"TOPIPE.HLP", "pipe.hlp", S_IFIFO}, Case{"TODIR.HLP", "dir.hlp", S_IFDIR},
                          Case{"LOOP.HLP", "loop.hlp", S_IFLNK}}) {
        EXPECT_EQ(Replace(c.dos, "new"), dos::DosError::AccessDenied) << c.dos;
        struct stat st {};
        ASSERT_EQ(lstat(Host(c.behind).c_str(), &st), 0) << c.dos;
        EXPECT_EQ(st.st_mode & S_IFMT, c.type) << c.dos;
    }
    for (const std::string& name : testing_support::EntryNames(root_)) EXPECT_NE(name[0], '.') << name;
}

TEST_F(HostDirectory, AReplacedFileKeepsItsOwnerGroupAndPermissions) {
    if (geteuid() != 0) GTEST_SKIP() << "giving a file to another owner needs root";
    const uid_t nobody = 65534;
    Make("owned.tpl", "old");
    ASSERT_EQ(chown(Host("owned.tpl").c_str(), nobody, nobody), 0);
    ASSERT_EQ(chmod(Host("owned.tpl").c_str(), 06750), 0);
    ASSERT_EQ(Replace("OWNED.TPL", "new"), dos::DosError::None);
    struct stat st {};
    ASSERT_EQ(stat(Host("owned.tpl").c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, nobody);
    EXPECT_EQ(st.st_gid, nobody);
    EXPECT_EQ(st.st_mode & 07777, 06750u);  // the owner kept, so the set-id bits too

    // Rewritten by a user without privilege, whose writes clear set-id bits:
    // as its owner, the owner and group are kept and so are those bits; as a
    // user who cannot keep root as the owner, the file becomes that user's,
    // without them.
    struct Case {
        const char* host;
        const char* dos;
        uid_t oldOwner;
        mode_t oldMode;
        mode_t mode;
    };
    const Case cases[] = {
        {"own.tpl", "OWN.TPL", nobody, 06750, 06750},
        {"rootfile.tpl", "ROOTFILE.TPL", 0, 06777, 0777},
    };
    ASSERT_EQ(chmod(root_.c_str(), 0777), 0);
    for (const Case& c : cases) {
        Make(c.host, "old");
        ASSERT_EQ(chown(Host(c.host).c_str(), c.oldOwner, c.oldOwner), 0);
        ASSERT_EQ(chmod(Host(c.host).c_str(), c.oldMode), 0);
        testing_support::ChildResult child = testing_support::RunInChild([&] {
            if (setgid(nobody) != 0 || setuid(nobody) != 0) return 2;
            return static_cast<int>(Replace(c.dos, "new"));
        });
        ASSERT_EQ(child.exitCode, 0) << c.host;
        ASSERT_EQ(stat(Host(c.host).c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, nobody) << c.host;
        EXPECT_EQ(st.st_mode & 07777, c.mode) << c.host;
    }
}

}  // namespace
