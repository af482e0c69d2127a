/*
 * Checks that two DOS names count as one file exactly when both reach the same existing host file,
 * whatever their spelling or links.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include "platform/dos/dos.h"
#include "platform/dos/tests/host_directory.h"

namespace {

using dos_test::HostDirectory;

TEST_F(HostDirectory, SameFileByWhateverNameOrLinkReachesIt) {
    // The relative target is read from the link's own directory, so it leads to units/setenv.tpu
    // there.
    ASSERT_EQ(symlink("units/setenv.tpu", Host("soft.tpu").c_str()), 0);
    ASSERT_EQ(link(Host("units/setenv.tpu").c_str(), Host("hard.tpu").c_str()), 0);
    struct Case {
        const char* name;
        const char* other;
        bool same;
    };
    // HARD.TPU needs more than comparing resolved paths: a hard link is an equal second name, with
    // nothing to follow back to setenv.tpu.
    const Case cases[] = {
        {"UNITS\\SETENV.TPU", "units\\setenv.tpu", true},
        {"UNITS\\SETENV.TPU", ".\\UNITS\\..\\UNITS\\SETENV.TPU", true},
        {"UNITS\\SETENV.TPU", "SOFT.TPU", true},
        {"UNITS\\SETENV.TPU", "HARD.TPU", true},
        {"UNITS\\SETENV.TPU", "UNITS\\OTHER.TPU", false},
        {"NOSUCH.TPU", "NOSUCH.TPU", false},  // only files that exist
        {"UNITS\\SETENV.TPU", "NODIR\\SETENV.TPU", false},
    };
    for (const Case& c : cases) EXPECT_EQ(dos::SameFile(c.name, c.other), c.same) << c.name << " " << c.other;
}

}  // namespace
