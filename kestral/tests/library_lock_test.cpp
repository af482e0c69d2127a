// Runs that change one library at the same time: each waits for the other,
// then works on what it wrote, so no unit is lost whatever the interleaving.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "kestral/tests/kestral_run.h"

namespace kestral_test {
namespace {

// The unit names of a listing, in order.
std::vector<std::string> ListedUnits(const std::string& dir, const std::string& lib) {
    ProgramResult r = RunKestral(dir, {lib});
    std::vector<std::string> names;
    std::size_t start = r.errors.find("Uses\r\n");
    for (std::size_t at = start + 6; start != std::string::npos && at < r.errors.size();) {
        std::size_t end = r.errors.find("\r\n", at);
        names.push_back(r.errors.substr(at, r.errors.find(' ', at) - at));
        at = end + 2;
    }
    return names;
}

TEST(LibraryLock, ConcurrentAddsAndDeletesLoseNoUnit) {
    ScratchDir dir;
    // A library of a few megabytes, so that loading and writing it take a while.
    std::vector<Bytes> units;
    std::vector<std::string> expected;
    for (int n = 0; n < 40; ++n) {
        std::string name = "BIG" + std::to_string(n);
        units.push_back(BuildUnit({.name = name, .codeSize = 60000, .content = static_cast<std::uint8_t>(n)}));
        if (n % 8 != 0) expected.push_back(name);
    }
    dir.Write("LIB.TPL", Join(units));
    // Through a link too: the same library under another name in another directory.
    dir.Write("other/.keep", {});
    ASSERT_EQ(symlink((dir / "LIB.TPL").c_str(), (dir / "other/LINKED.TPL").c_str()), 0);

    std::vector<std::vector<std::string>> runs;
    for (int n = 0; n < 16; ++n) {
        std::string name = "ADD" + std::to_string(n);
        dir.Write(name + ".TPU", BuildUnit({.name = name, .codeSize = 100}));
        expected.push_back(name);
        std::string lib = n % 2 == 0 ? "LIB" : "other/LINKED";
        runs.push_back({lib, "/+", dir / (name + ".TPU")});
    }
    for (int n = 0; n < 40; n += 8) runs.push_back({"LIB", "/-", "BIG" + std::to_string(n)});

    std::vector<int> exitCodes(runs.size(), -1);
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < runs.size(); ++i) {
        threads.emplace_back([&, i] { exitCodes[i] = RunKestral(dir.path(), runs[i]).exitCode; });
    }
    for (std::thread& t : threads) t.join();

    EXPECT_EQ(exitCodes, std::vector<int>(runs.size(), 0));
    std::vector<std::string> listed = ListedUnits(dir.path(), "LIB");
    std::sort(listed.begin(), listed.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(listed, expected);
    // Nothing left behind: no temporary file, the link still a link.
    std::vector<std::string> names{"LIB.TPL", "other"};
    for (int n = 0; n < 16; ++n) names.push_back("ADD" + std::to_string(n) + ".TPU");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.Names(), names);
    struct stat st {};
    ASSERT_EQ(lstat((dir / "other/LINKED.TPL").c_str(), &st), 0);
    EXPECT_TRUE(S_ISLNK(st.st_mode));
}

// A long name typed the Linux way whose cut form is another file's: the run
// holds the directory of the file the name itself reaches, a link followed.
TEST(LibraryLock, ALongNameHoldsTheLibraryItReaches) {
    ScratchDir dir;
    Bytes lib = Join({BuildUnit({.name = "A"}), BuildUnit({.name = "B"})});
    dir.Write("store/REAL.TPL", lib);
    dir.Write("names/librarycopy1.tpl", lib);
    ASSERT_EQ(symlink("../store/REAL.TPL", (dir / "names/librarycopy2.tpl").c_str()), 0);

    int store = open((dir / "store").c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(store, 0);
    ASSERT_EQ(flock(store, LOCK_EX), 0);  // as another run on store/REAL holds it
    std::atomic<bool> done = false;
    std::thread run([&] {
        EXPECT_EQ(RunKestral(dir.path(), {"names/librarycopy2", "/-", "A"}).exitCode, 0);
        done = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_FALSE(done);
    close(store);
    run.join();
    EXPECT_EQ(dir.Read("store/REAL.TPL"), BuildUnit({.name = "B"}));
}

}  // namespace
}  // namespace kestral_test
