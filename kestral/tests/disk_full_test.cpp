// A rewrite that fails for want of room leaves the old library whole.
#include <sys/resource.h>

#include <gtest/gtest.h>

#include "kestral/tests/program_run.h"

namespace kestral_test {
namespace {

TEST(DiskFull, TheOldLibraryStaysWhole) {
    rlimit current{};
    if (getrlimit(RLIMIT_FSIZE, &current) != 0 || current.rlim_max < 64 * 1024) {
        GTEST_SKIP() << "no file size limit can be set here";
    }
    ScratchDir dir;
    std::vector<Bytes> units;
    for (char name = 'A'; name <= 'H'; ++name) {
        units.push_back(BuildUnit({.name = std::string(1, name), .codeSize = 8000,
                                   .content = static_cast<std::uint8_t>(name)}));
    }
    Bytes library = Join(units);
    dir.Write("LIB.TPL", library);
    dir.Write("X.TPU", BuildUnit({.name = "X", .codeSize = 20000}));

    // Room for the library as it is, not for it with X added.
    ProgramResult r = RunKestral(dir.path(), {"LIB", "/+", "X"}, static_cast<long>(library.size() + 4096));
    EXPECT_EQ(r.errors, Expected({"Adding unit:     X.TPU", "Writing LIB.TPL", "Error writing to file"}));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(dir.Read("LIB.TPL"), library);
    EXPECT_EQ(dir.Names(), (std::vector<std::string>{"LIB.TPL", "X.TPU"})) << "the temporary file is removed";

    // The same run with room to spare writes the new library.
    r = RunKestral(dir.path(), {"LIB", "/+", "X"});
    EXPECT_EQ(r.exitCode, 0);
    EXPECT_EQ(dir.Read("LIB.TPL").size(), library.size() + dir.Read("X.TPU").size());
}

}  // namespace
}  // namespace kestral_test
